#include "cli.h"
#include "malloc_arenas.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    vesk::shareMallocArenas();
    // A closed standard stream would be handed to the next file opened, and output meant for
    // it would land in that file: hold each with /dev/null, and fail without a standard output.
    bool closed[3] = {};
    for (int fd = 0; fd < 3; ++fd)
        closed[fd] = ::fcntl(fd, F_GETFD) < 0;
    for (int fd = 0; fd < 3; ++fd)
        if (closed[fd] && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return 1;
    if (closed[STDOUT_FILENO]) {
        std::fputs("vesk-decoder-cli: cannot write the output: standard output is closed\n",
                   stderr);
        return 1;
    }
    // A reader that goes away (head) ends the output with EPIPE, which the tool takes as the
    // end of what is wanted, instead of being killed by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return vesk::runCli(arguments, std::cout, std::cerr);
}
