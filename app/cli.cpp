#include "cli.h"

#include <ostream>

namespace vesk {
int runCli(const std::vector<std::string>&, std::ostream&, std::ostream&) { return 2; }
} // namespace vesk
