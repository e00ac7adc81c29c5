#pragma once

// The environment of a test's run of the tool as a process.

#include <QProcessEnvironment>
#include <QString>
#include <filesystem>

namespace vesk::testing {

/// This process's environment with the tool's settings folder at `folder`/config
/// (XDG_CONFIG_HOME) and its data folder at `folder`/data (XDG_DATA_HOME), so that the user's
/// own settings and recordings stay out of the test. Neither folder is made here.
inline QProcessEnvironment toolEnvironment(const std::filesystem::path& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"),
               QString::fromStdString((folder / "config").string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((folder / "data").string()));
    return env;
}

} // namespace vesk::testing
