#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vesk {

/// The command-line tool: `arguments` without the program name. Returns the exit status
/// (0 success, 1 a log or file could not be read or written, 2 usage error).
int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

struct CliPlaces;
/// The same, looking for limits.ini and conf.ini in `places`.
int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           const CliPlaces& places);

} // namespace vesk
