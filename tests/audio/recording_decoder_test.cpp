// The recording decoder with its programs played by the test: what it asks of atest, sox and
// direwolf, and what it makes of their answers.

#include "fake_programs.h"
#include "kiss_writer.h"
#include "recording_decoder.h"
#include "recording_maker.h"
#include "temp_folder.h"

#include <QFile>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::FakePrograms;
using testing::silentWav;

class RecordingDecoder : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        return m_folder.write(name, bytes);
    }
    /// Decodes `file` started at `startMillis` (given), or throws as the decoder does.
    LogStats decode(const std::filesystem::path& file, std::optional<std::int64_t> startMillis = at,
                    int baud = 1200, const ReadOptions& options = {}) {
        return decodeRecording({file, startMillis, baud}, m_state, options, m_fake.programs(),
                               m_report);
    }
    /// The reason decode() fails with.
    std::string failure(const std::filesystem::path& file) {
        try {
            decode(file);
        } catch (const LogReadError& e) {
            EXPECT_EQ(e.path(), file.string());
            EXPECT_EQ(m_state.beacons.beaconCount(), 0);
            return e.reason();
        }
        ADD_FAILURE() << "decoded";
        return {};
    }

    static constexpr std::int64_t at = 1'614'573'020'000; // 2021-03-01 04:30:20 UTC
    testing::TempFolder m_folder;
    FakePrograms m_fake;
    DecodeState m_state;
    RecordingReport m_report;
};

TEST_F(RecordingDecoder, MakesEachFrameAKissFrameDatedByTheStartPlusItsOffset) {
    const auto wav = write("pass.wav", silentWav(48000, 2.1));
    std::vector<Bytes> frames;
    ReadOptions options;
    options.onFrame = testing::collectFrames(frames);
    const LogStats stats = decode(wav, at + 7, 1200, options);
    const Bytes first = testing::airBeacon({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Bytes second = testing::airBeacon({0xC0, 0xDB, 0x0A, 0x7E, 0xFF, 0x00, 0x20, 0x41, 0x80});
    // What --record writes: each frame after a binary time frame of its time.
    EXPECT_EQ(m_report.log, testing::kissLog({testing::binaryTimeFrame(at + 7 + 884), first,
                                              testing::binaryTimeFrame(at + 7 + 1780), second}));
    EXPECT_EQ(frames.size(), 4u);
    EXPECT_EQ(stats.frames, 4u);
    EXPECT_EQ(stats.binaryTimestamps, 2u);
    EXPECT_EQ(stats.beacons, 2u);
    ASSERT_EQ(m_state.beacons.beaconCount(), 2);
    const auto beacon = m_state.beacons.beacon(2);
    EXPECT_EQ(beacon.stamp(), "2021-03-01 04:30:21");
    EXPECT_EQ(beacon.time().millisecond(), 787);
    EXPECT_EQ(beacon.timeSource(), TimeSource::RecordingStart);
    EXPECT_EQ(beacon.channelByte(0), 0xC0);
    ASSERT_EQ(m_state.beacons.logs().size(), 1u);
    EXPECT_EQ(m_state.beacons.logs()[0].path, wav.string());
    EXPECT_EQ(m_report.frames(), 2u);
    EXPECT_DOUBLE_EQ(m_report.seconds, 2.1);
    EXPECT_FALSE(m_report.troubled());
    EXPECT_EQ(m_report.notes().join('\n').toStdString(),
              "2 frames in 2.1 s of audio at 1200 bit/s, dated from 2021-03-01T04:30:20.007Z, the "
              "start given (audio-start)\n"
              "atest made 2 remarks on 1 frame, as its APRS checks do of what is no APRS (taken "
              "all the same): 'nul' character found in Information part.  This should never "
              "happen with APRS.");
}

TEST_F(RecordingDecoder, AsksAtestForTheBitRateAndHalvesARateOf44kHzOrMoreAt1200) {
    const struct {
        int rate, baud;
        QStringList options;
    } cases[] = {
        {48000, 1200, {"-B", "1200", "-D", "2", "-h"}},
        {44100, 1200, {"-B", "1200", "-D", "2", "-h"}},
        {96000, 1200, {"-B", "1200", "-D", "4", "-h"}},
        {22050, 1200, {"-B", "1200", "-h"}},
        {48000, 9600, {"-B", "9600", "-h"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        m_fake.runs.clear();
        const auto wav = write("-d.wav", silentWav(c.rate, 8.0));
        decode(wav, at, c.baud);
        const ProgramRun* atest = m_fake.runOf("atest");
        ASSERT_NE(atest, nullptr);
        EXPECT_EQ(atest->program, "/usr/bin/atest");
        EXPECT_EQ(atest->arguments.mid(0, c.options.size()), c.options);
        ASSERT_EQ(atest->arguments.size(), c.options.size() + 1);
        // A plain name in a folder of its own, never "-d" taken for an option.
        const QString file = atest->arguments.back();
        EXPECT_TRUE(file.startsWith('/')) << file.toStdString();
        EXPECT_TRUE(file.endsWith("/recording.wav")) << file.toStdString();
        EXPECT_FALSE(QFile::exists(file)) << "the link is removed afterwards";
        EXPECT_EQ(atest->limit, 32s) << "30 s and a quarter of the audio's length";
        EXPECT_EQ(m_fake.runOf("sox"), nullptr);
    }
}

TEST_F(RecordingDecoder, ConvertsWhatAtestCannotReadWithSoxIntoAFileRemovedAfterwards) {
    const auto ogg = write("pass.ogg", Bytes{'O', 'g', 'g', 'S', 0, 2});
    for (const QByteArray channels : {"1\n", "2\n"}) {
        SCOPED_TRACE(channels.toStdString());
        m_fake.runs.clear();
        m_fake.soxChannels = channels;
        m_state = DecodeState();
        decode(ogg);
        const ProgramRun* asked = m_fake.runOf("sox", "--i");
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->arguments.mid(0, 2), (QStringList{"--i", "-c"}));
        const ProgramRun* sox = m_fake.runOf("sox", "--no-show-progress");
        ASSERT_NE(sox, nullptr);
        EXPECT_EQ(sox->arguments[2], asked->arguments[2]);
        EXPECT_TRUE(sox->arguments[2].endsWith("/recording.ogg"))
            << "the extension tells the format";
        EXPECT_EQ(sox->arguments.mid(1, 1), QStringList{"-V1"});
        EXPECT_EQ(sox->arguments.mid(3, 6),
                  (QStringList{"-t", "wav", "-e", "signed-integer", "-b", "16"}));
        // The first channel of two, as atest takes of a stereo WAV; one is left as it is.
        const QStringList remix = channels == "2\n" ? QStringList{"remix", "1"} : QStringList();
        EXPECT_EQ(sox->arguments.mid(10), remix);
        const ProgramRun* atest = m_fake.runOf("atest");
        ASSERT_NE(atest, nullptr);
        EXPECT_EQ(atest->arguments.back(), sox->arguments[9]);
        EXPECT_FALSE(QFile::exists(sox->arguments[9]));
        EXPECT_EQ(m_state.beacons.beaconCount(), 2);
    }
}

TEST_F(RecordingDecoder, SaysWhatIsMissingOrWrongAndAppendsNothing) {
    const auto wav = write("pass.wav", silentWav(48000, 2.1));
    const auto ogg = write("pass.ogg", Bytes(100, 'x'));
    const auto timedOut = [](const ProgramRun&, std::stop_token) {
        ProgramOutcome o;
        o.end = ProgramOutcome::End::TimedOut;
        return o;
    };
    const auto fails = [](const ProgramRun&, std::stop_token) {
        ProgramOutcome o;
        o.end = ProgramOutcome::End::Exited;
        o.exitCode = 1;
        o.output = "\x1b[38;2;255;0;0mThis is not a .WAV format file.\n";
        return o;
    };
    const struct {
        const char* name;
        std::function<void(FakePrograms&)> set;
        std::filesystem::path file;
        std::string reason;
    } cases[] = {
        {"no atest", [](FakePrograms& f) { f.installed.erase("atest"); }, wav,
         "atest is not installed; it comes with Dire Wolf (Debian package direwolf)"},
        {"no sox for an OGG", [](FakePrograms& f) { f.installed.erase("sox"); }, ogg,
         "not a WAV file atest reads as it is, and sox, which would convert it, is not installed "
         "(Debian packages sox and libsox-fmt-mp3)"},
        {"audio sox cannot read",
         [this](FakePrograms& f) {
             f.sox = [this](const ProgramRun& run) {
                 ProgramOutcome o;
                 o.end = ProgramOutcome::End::Exited;
                 o.exitCode = 2;
                 o.errors = "/usr/bin/sox FAIL formats: can't open input file `" +
                            run.arguments[2].toUtf8() + "': Input not an Ogg Vorbis audio stream\n";
                 // (sox --i says the same, and is not heeded.)
                 return o;
             };
         },
         ogg,
         "not audio sox can read: sox FAIL formats: can't open input file `" + ogg.string() +
             "': Input not an Ogg Vorbis audio stream"},
        {"atest refuses the file", [&](FakePrograms& f) { f.atest = fails; }, wav,
         "atest ended with status 1: This is not a .WAV format file."},
        {"atest runs too long", [&](FakePrograms& f) { f.atest = timedOut; }, wav,
         "atest ran longer than 30 s and was stopped"},
        {"a folder", [](FakePrograms&) {}, m_folder.path(), "Is a directory"},
        {"no file", [](FakePrograms&) {}, m_folder.path() / "none.wav",
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake = FakePrograms();
        c.set(m_fake);
        EXPECT_EQ(failure(c.file), c.reason);
    }
}

TEST_F(RecordingDecoder, AStopEndsAtestAndLeavesTheStoreAsItWas) {
    const auto wav = write("pass.wav", silentWav(48000, 2.1));
    std::stop_source stop;
    bool asked = false;
    m_fake.atest = [&](const ProgramRun&, std::stop_token token) {
        stop.request_stop(); // the window's Esc, while atest runs
        asked = token.stop_requested();
        ProgramOutcome o;
        o.end = ProgramOutcome::End::Stopped;
        return o;
    };
    ReadOptions options;
    options.stop = stop.get_token();
    EXPECT_THROW(decode(wav, at, 1200, options), ReadCancelled);
    EXPECT_TRUE(asked) << "atest's run is given the stop";
    EXPECT_EQ(m_state.beacons.beaconCount(), 0);
    EXPECT_TRUE(m_state.beacons.logs().empty());
}

TEST_F(RecordingDecoder, ChecksAtestsVersionWithTheDirewolfBesideIt) {
    const auto wav = write("pass.wav", silentWav(48000, 2.1));
    const struct {
        const char* name;
        QByteArray says;
        bool direwolf;
        QString version;
        const char* note;
    } cases[] = {
        {"1.6", "Dire Wolf version 1.6\nIncludes optional support for:  gpsd\n", true, "1.6",
         nullptr},
        {"1.7", "Dire Wolf version 1.7\n", true, "1.7",
         "atest is Dire Wolf 1.7's; its output was read as 1.6's atest prints it"},
        {"a development build", "Dire Wolf DEVELOPMENT version 1.8 A (Jan  1 2024)\n", true, "1.8",
         "atest is Dire Wolf 1.8's; its output was read as 1.6's atest prints it"},
        {"no direwolf beside it", "", false, "",
         "atest's version is not known (there is no direwolf beside it to say it); its output was "
         "read as Dire Wolf 1.6's atest prints it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake = FakePrograms();
        m_fake.direwolfSays = c.says;
        if (!c.direwolf)
            m_fake.installed.erase("/usr/bin/direwolf");
        m_state = DecodeState();
        decode(wav);
        EXPECT_EQ(m_report.atestVersion, c.version);
        const ProgramRun* direwolf = m_fake.runOf("direwolf");
        EXPECT_EQ(direwolf != nullptr, c.direwolf);
        if (direwolf) {
            EXPECT_EQ(direwolf->arguments, QStringList{"-h"});
        }
        const QStringList notes = m_report.notes();
        EXPECT_EQ(notes.size(), c.note ? 3 : 2) << "with the remark on the NUL";
        if (c.note) {
            EXPECT_EQ(notes.value(1).toStdString(), c.note);
        }
        EXPECT_EQ(m_report.troubled(), c.note != nullptr);
        EXPECT_EQ(m_state.beacons.beaconCount(), 2) << "decoded all the same";
    }
}

TEST_F(RecordingDecoder, DatesByTheStartGivenElseItsNameElseItsModificationTime) {
    const Bytes audio = silentWav(48000, 2.1);
    const auto named = write("satnogs_3964425_2021-03-01T04-30-20.wav", audio);
    const auto plain = write("pass.wav", audio);
    // Modified at 2021-03-01 04:30:22.100: the recording began its 2.1 s before.
    std::filesystem::last_write_time(
        plain, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
                   std::chrono::milliseconds(at + 2100))));
    const struct {
        std::filesystem::path file;
        std::optional<std::int64_t> given;
        TimeSource source;
        std::int64_t start;
        const char* said;
    } cases[] = {
        {named, at + 5000, TimeSource::RecordingStart, at + 5000, "the start given (audio-start)"},
        {named, std::nullopt, TimeSource::RecordingName, at, "the time in its name (audio-name)"},
        {plain, std::nullopt, TimeSource::RecordingModified, at,
         "its modification time less its duration (audio-mtime)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        m_state = DecodeState();
        decode(c.file, c.given);
        EXPECT_EQ(m_report.startSource, c.source);
        EXPECT_EQ(m_report.startMillis, c.start);
        ASSERT_EQ(m_state.beacons.beaconCount(), 2);
        EXPECT_EQ(m_state.beacons.beacon(1).timeSource(), c.source);
        EXPECT_NE(m_report.notes().front().indexOf(c.said), -1)
            << m_report.notes().front().toStdString();
    }
}

TEST_F(RecordingDecoder, ReportsWhatAtestPrintedThatWasNotTaken) {
    const auto wav = write("pass.wav", silentWav(48000, 2.1));
    m_fake.atestOutput += "Something new\n";
    m_fake.atest = [this](const ProgramRun&, std::stop_token) {
        ProgramOutcome o;
        o.end = ProgramOutcome::End::Exited;
        o.exitCode = 0;
        o.output = QByteArray::fromStdString(m_fake.atestOutput);
        o.errors = "a warning\n";
        return o;
    };
    decode(wav);
    EXPECT_EQ(m_state.beacons.beaconCount(), 2);
    EXPECT_TRUE(m_report.troubled());
    EXPECT_EQ(m_report.notes().mid(1).join('\n').toStdString(),
              "atest's output: 0 frames not taken, 1 line unexpected: line 35: unexpected: "
              "Something new\n"
              "atest wrote to its standard error: a warning\n"
              "atest made 2 remarks on 1 frame, as its APRS checks do of what is no APRS (taken "
              "all the same): 'nul' character found in Information part.  This should never "
              "happen with APRS.");
}

TEST_F(RecordingDecoder, ShowsControlCharactersInAtestsTextEscaped) {
    const auto wav = write("pass.wav", silentWav(48000, 2.1));
    for (const int status : {0, 1}) {
        SCOPED_TRACE(status);
        m_state = DecodeState();
        m_fake.atest = [&](const ProgramRun&, std::stop_token) {
            ProgramOutcome o;
            o.end = ProgramOutcome::End::Exited;
            o.exitCode = status;
            o.output = QByteArray::fromStdString(m_fake.atestOutput);
            o.errors = "\x1b[31mbell\x07 and escape\x1b\n";
            return o;
        };
        const std::string shown = "bell\\x07 and escape\\x1b";
        if (status == 0) {
            decode(wav);
            const QStringList notes = m_report.notes();
            EXPECT_TRUE(notes.contains(
                QString::fromStdString("atest wrote to its standard error: " + shown)))
                << notes.join('\n').toStdString();
        } else {
            EXPECT_EQ(failure(wav), "atest ended with status 1: " + shown);
        }
    }
}

TEST_F(RecordingDecoder, SaysWhenAWavIsCutShortOrHoldsNoFrame) {
    Bytes cut = silentWav(48000, 2.0);
    cut.resize(cut.size() / 2);
    const auto wav = write("cut.wav", cut);
    m_fake.atestOutput = "Unexpected end of file.\n0 from x\n0 packets decoded in 0.001 seconds.  "
                         "1000.0 x realtime\n";
    decode(wav);
    EXPECT_EQ(m_state.beacons.beaconCount(), 0);
    ASSERT_EQ(m_state.beacons.logs().size(), 1u) << "read as a log without beacons";
    EXPECT_EQ(m_report.notes().join('\n').toStdString(),
              "no frames in 1.0 s of audio at 1200 bit/s\n"
              "it is cut short: its header promises 2.0 s, it holds 1.0 s");
}

} // namespace
} // namespace vesk
