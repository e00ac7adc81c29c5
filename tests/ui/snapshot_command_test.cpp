#include "file_names.h"
#include "kiss_writer.h"
#include "snapshot.h"
#include "snapshot_command.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDevice>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace vesk {
namespace {

constexpr QRgb background = qRgb(240, 240, 240);
constexpr QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 160, 0);

QWidget* box(QWidget* parent, QRgb color, int left) {
    auto* widget = new QWidget(parent);
    widget->setGeometry(left, 10, 20, 20);
    QPalette palette;
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(SnapshotPaths, NameFromTheLogWithinTheFileNameOnly) {
    const struct {
        const char* folder;
        const char* log;
        const char* bitmap;
        const char* png;
    } cases[] = {
        {"/prog/", "/logs/2017-05-26.kss", "/prog/2017-05-26.bmp", "/prog/2017-05-26.png"},
        {"/shots", "/logs/2017-05-26.kss", "/shots2017-05-26.bmp", "/shots2017-05-26.png"},
        {"/prog/", "/logs/kss_a.kss", "/prog/bmp_a.bmp", "/prog/bmp_a.png"},
        {"/kss/", "/kss/pass.kss", "/kss/pass.bmp", "/kss/pass.png"},
        {"/logs/", "/logs/A.KSS", "/logs/A.KSS.bmp", "/logs/A.KSS.png"},
        {"/logs/", "/logs/pass.txt", "/logs/pass.txt.bmp", "/logs/pass.txt.png"},
        {"/prog/", "/logs.d/pass", "/prog/pass.bmp", "/prog/pass.png"},
        {"/prog/", "/logs/a kss.kss", "/prog/a bmp.bmp", "/prog/a bmp.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const QString bitmap =
            snapshotBitmapPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.log));
        EXPECT_EQ(bitmap, QString::fromUtf8(c.bitmap));
        EXPECT_EQ(snapshotPngPath(bitmap), QString::fromUtf8(c.png));
    }
}

TEST(SnapshotPaths, ConverterArgumentsKeepThePathWholeAndAFileName) {
    for (const char* path : {"/my shots/a;rm x.bmp", "-D.bmp"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(converterArguments(path),
                  (QStringList{"-out", "png", "-transpcolor", "240", "240", "240", "-colors", "256",
                               "-quiet", "-D", "--", path}));
    }
}

TEST(FindConverter, BesideTheProgramFirstThenOnThePath) {
    QTemporaryDir program, onPath, empty;
    const auto executable = [](const QString& path) {
        return writeAll(path, "#!/bin/sh\n") &&
               QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    };
    ASSERT_TRUE(executable(program.filePath("nconvert")));
    ASSERT_TRUE(executable(onPath.filePath("nconvert")));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", onPath.path().toLocal8Bit());
    const QString beside = findConverter(program.path());
    const QString fromPath = findConverter(empty.path());
    qputenv("PATH", empty.path().toLocal8Bit());
    const QString none = findConverter(empty.path());
    qputenv("PATH", oldPath);
    EXPECT_EQ(beside, program.filePath("nconvert"));
    EXPECT_EQ(fromPath, onPath.filePath("nconvert"));
    EXPECT_TRUE(none.isEmpty());
}

// A window inside with the two controls (red and blue) and a chart (green) on the window's
// background; a log file that nothing may touch.
class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_inside.resize(120, 50);
        QPalette palette;
        palette.setColor(QPalette::Window, background);
        m_inside.setPalette(palette);
        m_inside.setAutoFillBackground(true);
        m_check1 = box(&m_inside, red, 10);
        m_command1 = box(&m_inside, blue, 40);
        box(&m_inside, green, 70);
        m_inside.show();

        m_log = m_dir.filePath("2017-05-26.kss");
        const auto log = vesk::testing::syntheticLog(1, 2);
        m_logBytes = QByteArray(reinterpret_cast<const char*>(log.data()),
                                static_cast<qsizetype>(log.size()));
        ASSERT_TRUE(writeAll(m_log, m_logBytes));
        m_state.currentFile = m_log.toStdString();
        m_state.imageFolder = (m_dir.path() + "/").toStdString();
        m_state.logsRead = {m_state.currentFile};
    }
    void TearDown() override { EXPECT_EQ(readAll(m_log), m_logBytes) << "the log was modified"; }

    SnapshotScene scene(QString program = "nconvert", const RunState* state = nullptr) {
        SnapshotScene scene;
        scene.state = state ? state : &m_state;
        scene.inside = &m_inside;
        scene.check1 = m_check1;
        scene.command1 = m_command1;
        scene.converterProgram = std::move(program);
        scene.setStatus = [this](const QString& text, StatusKind kind) {
            m_status << text;
            m_kinds.push_back(kind);
        };
        return scene;
    }
    WindowSeams seams(ProcessStarter starter) {
        WindowSeams seams;
        seams.showWarning = [this](QWidget*, const QString& title, const QString& text) {
            m_messages << title + ": " + text;
        };
        seams.startProcess = std::move(starter);
        return seams;
    }
    void expectControlsShown() const {
        EXPECT_FALSE(m_check1->isHidden());
        EXPECT_FALSE(m_command1->isHidden());
    }

    QTemporaryDir m_dir;
    QWidget m_inside;
    QWidget* m_check1 = nullptr;
    QWidget* m_command1 = nullptr;
    QString m_log;
    QByteArray m_logBytes;
    RunState m_state;
    QStringList m_status, m_messages;
    std::vector<StatusKind> m_kinds;
};

TEST_F(Snapshot, PictureWithoutTheControlsThenTheConverter) {
    const QString bitmap = m_dir.filePath("2017-05-26.bmp");
    const QString png = m_dir.filePath("2017-05-26.png");
    const QString missing =
        "Error: nconvert not found beside vesk-decoder; the picture was kept as " + bitmap;
    const struct {
        const char* name;
        QString program;
        ProcessOutcome outcome;
        bool writesPng;
        QStringList status;
        QStringList messages;
    } cases[] = {
        {"converted",
         "nconvert",
         {true, true},
         true,
         {bitmap + " saved", png + " converted and saved"},
         {}},
        {"exit 0 without a PNG",
         "nconvert",
         {true, true},
         false,
         {bitmap + " saved", png + " not converted: nconvert failed; " + bitmap + " is kept"},
         {}},
        {"converter failed",
         "nconvert",
         {true, false},
         false,
         {bitmap + " saved", png + " not converted: nconvert failed; " + bitmap + " is kept"},
         {}},
        {"cannot start", "nconvert", {false, false}, false, {bitmap + " saved"}, {missing}},
        {"not found", "", {}, false, {bitmap + " saved"}, {missing}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(png);
        m_status.clear();
        m_messages.clear();
        QStringList started;
        takeSnapshot(scene(c.program),
                     seams([&](const QString& program, const QStringList& arguments,
                               std::function<void(ProcessOutcome)> done) {
                         // The controls are back and the bitmap reported before the start.
                         expectControlsShown();
                         EXPECT_EQ(m_status, QStringList{bitmap + " saved"});
                         started << program << arguments;
                         if (c.writesPng)
                             QImage(4, 4, QImage::Format_RGB32).save(png);
                         done(c.outcome);
                     }));
        EXPECT_EQ(m_status, c.status);
        // A result that is not the PNG looks like an error.
        const bool converted = c.status.last().endsWith(" converted and saved");
        EXPECT_EQ(m_kinds.back(),
                  converted || c.status.size() == 1 ? StatusKind::Normal : StatusKind::Error);
        m_kinds.clear();
        EXPECT_EQ(m_messages, c.messages);
        EXPECT_EQ(started, c.program.isEmpty()
                               ? QStringList{}
                               : QStringList{c.program} + converterArguments(bitmap));
        expectControlsShown();

        const QImage picture(bitmap, "BMP");
        ASSERT_EQ(picture.size(), m_inside.size());
        EXPECT_EQ(picture.pixel(20, 20), background) << "Check1 in the picture";
        EXPECT_EQ(picture.pixel(50, 20), background) << "Command1 in the picture";
        EXPECT_EQ(picture.pixel(80, 20), green);
        EXPECT_EQ(picture.pixel(110, 40), background);
    }
}

TEST_F(Snapshot, FailuresBeforeTheConverterAreReported) {
    const QString blocker = m_dir.filePath("plain-file");
    ASSERT_TRUE(writeAll(blocker, "not a folder"));
    const struct {
        const char* name;
        QString currentFile;
        QString imageFolder;
        QString status;
    } cases[] = {
        {"no log read yet", "", m_dir.path() + "/", "snapshot not taken: no input file"},
        {"missing folder", m_log, m_dir.filePath("missing/"),
         m_dir.filePath("missing/2017-05-26.bmp") + " not saved: the folder " +
             m_dir.filePath("missing") + " does not exist"},
        {"folder is a file", m_log, blocker + "/",
         blocker + "/2017-05-26.bmp not saved: the folder " + blocker + " does not exist"},
        {"bitmap name taken by a folder", m_log, m_dir.filePath("taken/"), {}},
    };
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("taken/2017-05-26.bmp"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_status.clear();
        m_kinds.clear();
        m_state.currentFile = c.currentFile.toStdString();
        m_state.imageFolder = c.imageFolder.toStdString();
        bool started = false;
        takeSnapshot(scene(), seams([&](const QString&, const QStringList&,
                                        std::function<void(ProcessOutcome)>) { started = true; }));
        ASSERT_EQ(m_status.size(), 1);
        EXPECT_EQ(m_kinds, std::vector{StatusKind::Error});
        if (c.status.isEmpty()) {
            EXPECT_TRUE(m_status[0].startsWith(m_dir.filePath("taken/2017-05-26.bmp not saved: ")))
                << m_status[0].toStdString();
        } else {
            EXPECT_EQ(m_status[0], c.status);
        }
        EXPECT_FALSE(started);
        EXPECT_TRUE(m_messages.isEmpty());
        expectControlsShown();
    }
}

TEST_F(Snapshot, NeitherTheBitmapNorThePngMayBeALogOfTheRun) {
    // Earlier logs of the run that the bitmap's or the PNG's name reaches, one through a link.
    const QString earlier = m_dir.filePath("earlier.txt");
    ASSERT_TRUE(writeAll(earlier, m_logBytes));
    const QString shots = m_dir.filePath("shots/");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("shots"));
    ASSERT_TRUE(QFile::link(earlier, shots + "2017-05-26.bmp"));
    const QString pngLog = m_dir.filePath("2017-05-26.png");
    ASSERT_TRUE(writeAll(pngLog, m_logBytes));
    const struct {
        const char* name;
        QString imageFolder, log, status;
    } cases[] = {
        {"bitmap links to a log", shots, earlier,
         shots + "2017-05-26.bmp not saved: it is the log " + earlier + " read by this run"},
        {"PNG is a log", m_dir.path() + "/", pngLog,
         pngLog + " not saved: it is the log " + pngLog + " read by this run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_status.clear();
        RunState state;
        state.currentFile = m_state.currentFile;
        state.imageFolder = c.imageFolder.toStdString();
        state.logsRead = {c.log.toStdString(), m_state.currentFile};
        takeSnapshot(scene("nconvert", &state), seams([](const QString&, const QStringList&,
                                                         std::function<void(ProcessOutcome)>) {
                         ADD_FAILURE() << "converter started";
                     }));
        ASSERT_EQ(m_status.size(), 1);
        EXPECT_EQ(m_status[0], c.status);
        EXPECT_EQ(readAll(c.log), m_logBytes);
        expectControlsShown();
    }
}

TEST_F(Snapshot, NamesThatAreNotUtf8KeepTheirBytes) {
    const std::string folder = m_dir.path().toStdString() + "/Sch\xe9/";
    const std::string log = m_dir.path().toStdString() + "/pass\xff\xfe.kss";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(m_state.currentFile, log);
    RunState state;
    state.currentFile = log;
    state.imageFolder = folder;
    QStringList arguments;
    takeSnapshot(scene("nconvert", &state),
                 seams([&](const QString&, const QStringList& given,
                           std::function<void(ProcessOutcome)>) { arguments = given; }));
    const std::string bitmap = folder + "pass\xff\xfe.bmp";
    EXPECT_TRUE(std::filesystem::is_regular_file(bitmap));
    ASSERT_EQ(m_status.size(), 1);
    EXPECT_EQ(nativeFileName(m_status[0]), bitmap + " saved");
    ASSERT_FALSE(arguments.isEmpty());
    EXPECT_EQ(nativeFileName(arguments.last()), bitmap);
}

TEST_F(Snapshot, ReadOnlyFolderIsReported) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    takeSnapshot(scene(),
                 seams([](const QString&, const QStringList&, std::function<void(ProcessOutcome)>) {
                     ADD_FAILURE() << "converter started";
                 }));
    QFile::setPermissions(m_dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(m_status.size(), 1);
    EXPECT_TRUE(m_status[0].startsWith(m_dir.filePath("2017-05-26.bmp not saved: ")));
    expectControlsShown();
}

// Through QProcess and the converter built beside the window.
TEST_F(Snapshot, RealConverterWritesATransparentPng) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("shots dir"));
    const QString upperLog = m_dir.filePath("A.KSS");
    ASSERT_TRUE(writeAll(upperLog, m_logBytes));
    const struct {
        const char* name;
        QString log;
        QString folder;
        QString bitmap;
        QString png;
    } cases[] = {
        {"folder with a space", m_log, m_dir.filePath("shots dir/"),
         m_dir.filePath("shots dir/2017-05-26.bmp"), m_dir.filePath("shots dir/2017-05-26.png")},
        {"upper-case log beside the shot", upperLog, m_dir.path() + "/",
         m_dir.filePath("A.KSS.bmp"), m_dir.filePath("A.KSS.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_status.clear();
        m_state.currentFile = c.log.toStdString();
        m_state.imageFolder = c.folder.toStdString();
        QObject context;
        QEventLoop loop;
        QTimer::singleShot(60000, &loop, &QEventLoop::quit); // guard against a hang only
        SnapshotScene s = scene(VESK_NCONVERT);
        s.setStatus = [&](const QString& text, StatusKind) {
            m_status << text;
            if (m_status.size() == 2)
                loop.quit();
        };
        takeSnapshot(s, seams(qprocessStarter(&context)));
        if (m_status.size() < 2)
            loop.exec();
        EXPECT_EQ(m_status, (QStringList{c.bitmap + " saved", c.png + " converted and saved"}));
        EXPECT_FALSE(QFile::exists(c.bitmap)) << "-D";
        const QImage png(c.png, "PNG");
        ASSERT_FALSE(png.isNull());
        EXPECT_LE(png.colorCount(), 256);
        EXPECT_EQ(png.pixel(110, 40), qRgba(240, 240, 240, 0));
        EXPECT_EQ(png.pixel(80, 20), green);
    }
    EXPECT_EQ(readAll(upperLog), m_logBytes);
}

TEST_F(Snapshot, ConverterThatCannotStartShowsTheMessage) {
    QObject context;
    QEventLoop loop;
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // guard against a hang only
    WindowSeams s = seams(qprocessStarter(&context));
    s.showWarning = [&](QWidget*, const QString& title, const QString& text) {
        m_messages << title + ": " + text;
        loop.quit();
    };
    takeSnapshot(scene(m_dir.filePath("missing/nconvert")), s);
    if (m_messages.isEmpty())
        loop.exec();
    EXPECT_EQ(m_messages,
              QStringList{"Error: " + converterMissingText(m_dir.filePath("2017-05-26.bmp"))});
    EXPECT_EQ(m_status, QStringList{m_dir.filePath("2017-05-26.bmp") + " saved"});
    EXPECT_TRUE(QFile::exists(m_dir.filePath("2017-05-26.bmp")));
}

} // namespace
} // namespace vesk
