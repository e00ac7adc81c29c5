#pragma once

#include <QStringList>

namespace vesk {

/// The image converter behind the `nconvert` program: `arguments` without the program name.
/// Returns the process exit status.
int runNconvert(const QStringList& arguments);

} // namespace vesk
