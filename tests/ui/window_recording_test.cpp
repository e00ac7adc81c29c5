// File > Open Recording...: the window's side of recordings, with atest, sox and direwolf
// played by the test (the decode itself is tested with the real ones in tests/audio).

#include "fake_programs.h"
#include "log_opener.h"
#include "main_window.h"
#include "reception_time.h"
#include "status_line.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vesk {
namespace {

using testing::FakePrograms;
using testing::waitUntil;

class WindowRecording : public ::testing::Test {
protected:
    Form1& window() {
        if (!m_window) {
            WindowSeams seams;
            seams.chooseLogFiles = [](QWidget*, const QString&) {
                return std::optional<QStringList>();
            };
            seams.showMessage = [this](QWidget*, const QString&, const QString& text) {
                messages << text;
            };
            seams.showWarning = [this](QWidget*, const QString&, const QString& text) {
                messages << text;
            };
            seams.optionsFile = m_dir.filePath(QStringLiteral("window.ini"));
            seams.userConfigFolder = m_dir.filePath(QStringLiteral("config"));
            seams.recording.chooseRecording = [this](QWidget*, const QString& filter) {
                lastFilter = filter;
                return chosen;
            };
            seams.recording.askOptions = [this](QWidget*, const QString& recording,
                                                const QString& automatic,
                                                const RecordingChoice& offered) {
                asked << recording + " | " + automatic;
                offeredBaud = offered.baud;
                return choice;
            };
            seams.recording.programs = fake.programs();
            m_window = std::make_unique<Form1>(std::move(seams), m_dir.path());
            m_window->show();
        }
        return *m_window;
    }
    QString write(const QString& name, const testing::Bytes& bytes) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return file.fileName();
    }
    /// Chooses `path` with `answer` in the dialog, and waits for the decode to end.
    void open(const QString& path, std::optional<RecordingChoice> answer) {
        chosen = path;
        choice = std::move(answer);
        window().MenuFileOpenRecording->trigger();
        ASSERT_TRUE(waitUntil([&] { return !reading(); })) << "the decode did not end";
    }
    bool reading() {
        const auto* opener = window().findChild<LogOpener*>();
        return opener && opener->running();
    }

    QTemporaryDir m_dir;
    FakePrograms fake;
    std::optional<QString> chosen;
    std::optional<RecordingChoice> choice;
    QString lastFilter;
    QStringList asked, messages;
    int offeredBaud = 0;

private:
    std::unique_ptr<Form1> m_window;
};

TEST_F(WindowRecording, ComesAfterOpenKissfileAndShowsTheBeaconsOfARecordingAsAnOpensAre) {
    Form1& w = window();
    const QList<QAction*> items = w.MnuFile->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0], w.MenuFileOpen);
    EXPECT_EQ(items[1], w.MenuFileOpenRecording);
    EXPECT_EQ(items[2], w.MnuFileRecent->menuAction()) << "the others keep their order";
    EXPECT_EQ(w.MenuFileOpenRecording->text(), "O&pen Recording...");

    const QString wav = write("pass.wav", testing::silentWav(48000, 2.1));
    open(wav, RecordingChoice{"2021-03-01T04:30:20.5Z", 1200});
    EXPECT_TRUE(lastFilter.startsWith("Recordings (*.wav *.ogg"));
    EXPECT_EQ(asked, QStringList{"pass.wav | its modification time less its length"});
    const RunState& state = w.runState();
    ASSERT_EQ(state.beacons.beaconCount(), 2);
    EXPECT_EQ(state.beacons.beacon(1).stamp(), "2021-03-01 04:30:21"); // 20.5 s + 884 ms
    EXPECT_EQ(state.beacons.beacon(1).time().millisecond(), 384);
    EXPECT_EQ(timeSourceName(state.beacons.beacon(1).timeSource()), "audio-start");
    EXPECT_EQ(state.currentFile, wav.toStdString()) << "the exports go beside the recording";
    EXPECT_EQ(w.Text2->text(), "#1 / 2");
    EXPECT_TRUE(w.Text4->toolTip().startsWith(
        wav + ": 2 frames in 2.1 s of audio at 1200 bit/s, dated from 2021-03-01T04:30:20.500Z, "
              "the start given (audio-start); atest made 2 remarks on 1 frame"))
        << w.Text4->toolTip().toStdString();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(w.options().recent.empty()) << "nothing for File > Recent, which reads logs";

    // A SatNOGS name gives the start; the bit rate chosen is offered the next time.
    const QString named =
        write("satnogs_3964425_2021-03-01T04-30-20.wav", testing::silentWav(48000, 2.1));
    fake.runs.clear();
    open(named, RecordingChoice{QString(), 9600});
    EXPECT_EQ(asked.back(), "satnogs_3964425_2021-03-01T04-30-20.wav | the time in its name, "
                            "2021-03-01T04:30:20.000Z");
    EXPECT_EQ(offeredBaud, 1200);
    EXPECT_EQ(timeSourceName(w.runState().beacons.beacon(2).timeSource()), "audio-name");
    EXPECT_EQ(fake.runOf("atest")->arguments.mid(0, 2), (QStringList{"-B", "9600"}));
    open(named, std::nullopt);
    EXPECT_EQ(offeredBaud, 9600);
}

TEST_F(WindowRecording, SaysWhyARecordingIsNotDecoded) {
    const QString wav = write("pass.wav", testing::silentWav(48000, 2.1));
    // A start that is no time: said, and nothing decoded.
    open(wav, RecordingChoice{"yesterday", 1200});
    EXPECT_EQ(messages, QStringList{"'yesterday' is no UTC time: give the start as "
                                    "2021-03-01T04:30:20Z or 2021-03-01 04:30:20."});
    EXPECT_TRUE(fake.runs.empty());
    // A cancelled dialog: nothing.
    open(wav, std::nullopt);
    EXPECT_TRUE(fake.runs.empty());

    fake.installed.erase("atest");
    open(wav, RecordingChoice{QString(), 1200});
    Form1& w = window();
    EXPECT_EQ(w.Text4->toolTip(), wav + ": atest is not installed; it comes with Dire Wolf "
                                        "(Debian package direwolf)");
    EXPECT_EQ(w.runState().beacons.beaconCount(), 0);
}

TEST_F(WindowRecording, EscStopsAtestAndKeepsTheStoreShown) {
    const QString wav = write("pass.wav", testing::silentWav(48000, 2.1));
    open(wav, RecordingChoice{"2021-03-01T04:30:20Z", 1200});
    ASSERT_EQ(window().runState().beacons.beaconCount(), 2);
    std::atomic<bool> running = false, stopped = false;
    fake.atest = [&](const ProgramRun&, std::stop_token stop) {
        running = true;
        while (!stop.stop_requested()) // until the window asks, as the real one is killed
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stopped = true;
        ProgramOutcome o;
        o.end = ProgramOutcome::End::Stopped;
        return o;
    };
    chosen = wav;
    choice = RecordingChoice{"2022-01-01T00:00:00Z", 1200};
    window().MenuFileOpenRecording->trigger();
    ASSERT_TRUE(waitUntil([&] { return running.load(); }));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window().Text2, &esc);
    ASSERT_TRUE(waitUntil([&] { return !reading(); }));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(window().runState().beacons.beaconCount(), 2);
    EXPECT_EQ(window().runState().beacons.beacon(1).stamp(), "2021-03-01 04:30:20")
        << "the first decode's";
    EXPECT_EQ(window().Text4->text(), "open cancelled");
}

} // namespace
} // namespace vesk
