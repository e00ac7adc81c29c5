#include "nconvert_tool.h"

// Placeholder until the converter lands.
namespace vesk {
int runNconvert(const QStringList&) { return 1; }
} // namespace vesk
