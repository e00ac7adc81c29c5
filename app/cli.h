#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vesk {

/// The command-line tool: `arguments` without the program name. Returns the exit status
/// (0 success, 1 a log or file could not be read or written, 2 usage error).
int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace vesk
