// The window program without a display it can reach: a clear message and exit status 1,
// never Qt's abort.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// A display number with no X server behind it.
QString unusedDisplay() {
    for (int n = 97; n < 200; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
    return {};
}

TEST(WindowStart, WithoutAReachableDisplaySaysSoAndExits) {
    const QString display = unusedDisplay();
    ASSERT_FALSE(display.isEmpty());
    const struct {
        const char* name;
        std::vector<std::pair<QString, QString>> variables;
        const char* says;
    } cases[] = {
        {"no display", {}, "no display found"},
        {"X display that is not there", {{"DISPLAY", display}}, "cannot be reached"},
        {"X platform without a display", {{"QT_QPA_PLATFORM", "xcb"}}, "cannot be reached"},
        {"Wayland socket that is not there",
         {{"WAYLAND_DISPLAY", "vesk-no-such-socket"}, {"QT_QPA_PLATFORM", "wayland"}},
         "cannot be reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir::tempPath());
        for (const auto& [name, value] : c.variables)
            environment.insert(name, value);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VESK_WINDOW_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(60000)); // a guard against a hang only
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("vesk-decoder: ")) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
        EXPECT_TRUE(err.contains("vesk-decoder-cli")) << err.toStdString();
    }
}

} // namespace
