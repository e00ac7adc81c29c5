#pragma once

// Runs a test's code in a new process whose address space can hardly grow, to see how it meets
// an allocation or a thread start that fails. A new process, not a fork: the free heap a fork
// inherits from the tests before would serve allocations past any limit.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::testing {

/// What a call returns in the new process when another call is the one it runs.
inline constexpr int otherCall = -3;

/// Sanitizers reserve terabytes up front: no address-space limit can be set under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool memoryLimitWorks = false;
#else
inline constexpr bool memoryLimitWorks = true;
#endif

/// Runs the current test again in a new process; there, the `body` of the call named `name`
/// runs with an address space that may grow by `headroom` bytes at most, and its result is
/// the exit status. Returns that status, or -1 when the process did not exit normally (a
/// crash or an abort).
inline int exitStatusUnderMemoryLimit(const std::string& name, std::size_t headroom,
                                      const std::function<int()>& body) {
    constexpr const char* mark = "VESK_TEST_MEMORY_LIMIT";
    if (const char* running = std::getenv(mark)) { // the new process
        if (name != running)
            return otherCall;
        ::mallopt(M_MMAP_THRESHOLD, 64 << 10); // large blocks get mappings of their own
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + headroom;
        const rlimit rl{limit, limit};
        std::fflush(nullptr);
        ::_exit(pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0 ? 99 : body());
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(mark, name.c_str(), 1);
        ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vesk::testing
