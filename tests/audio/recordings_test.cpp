// Recordings made with the real parts: gen_packets makes the audio of beacon frames (1200 bit/s
// AFSK, 9600 bit/s G3RUH), sox joins, adds noise and converts, and the installed atest and sox
// decode it. The beacons, their values and their times are those of the log the frames came
// from, whose times are the start plus where each frame ends in the audio.

#include "log_reader.h"
#include "recording_decoder.h"
#include "recording_maker.h"
#include "temp_folder.h"

#include <cmath>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::Bytes;
using testing::Recording;

constexpr std::int64_t start = 1'614'573'020'250; // 2021-03-01 04:30:20.250 UTC

/// Beacons of varied channel bytes, each its own, among them the KISS FEND and FESC, a NUL
/// and a line end.
std::vector<Bytes> beacons(int count) {
    std::vector<Bytes> frames;
    for (int k = 0; k < count; ++k) {
        const auto b = [k](int c) {
            return static_cast<std::uint8_t>(k * 37 + c * 11);
        };
        frames.push_back(testing::airBeacon(
            {static_cast<std::uint8_t>(k), b(1), b(2), b(3), 0xC0, 0xDB, 0x00, 0x0A, b(8)}));
    }
    return frames;
}

std::int64_t millisOf(const BeaconList::Beacon& b) {
    return *b.time().seconds() * 1000 + b.time().millisecond();
}

class Recordings : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = testing::missingParts(m_programs))
            GTEST_SKIP() << *missing;
    }

    /// Decodes `file` with the start given; the store, or nothing when it throws.
    DecodeState decode(const std::filesystem::path& file, int baud,
                       std::optional<std::int64_t> startMillis = start) {
        DecodeState state;
        m_converted = false;
        // The system's programs, with an eye on whether sox converted the recording.
        OutsidePrograms watched = m_programs;
        watched.run = [this](const ProgramRun& run, std::stop_token stop) {
            m_converted =
                m_converted || (run.program.endsWith("/sox") && run.arguments.contains("-t"));
            return m_programs.run(run, stop);
        };
        decodeRecording({file, startMillis, baud}, state, {}, watched, m_report);
        return state;
    }

    /// The decoded beacons against the log they came from: each is a beacon sent, whole, with
    /// the same values, dated within 10 ms of the start plus where its frame ends; and at
    /// least `share` of those sent are there.
    void expectAsTheLogGives(const DecodeState& decoded, const Recording& recording, double share,
                             int toleranceMillis = 10) {
        DecodeState sent;
        const Bytes log = testing::sourceLog(recording, start);
        testing::decodeLogBytes(log, sent);
        ASSERT_EQ(sent.beacons.beaconCount(), static_cast<int>(recording.frames.size()));
        const int found = decoded.beacons.beaconCount();
        EXPECT_GE(found, std::ceil(share * sent.beacons.beaconCount()))
            << found << " of " << sent.beacons.beaconCount();
        EXPECT_LE(found, sent.beacons.beaconCount());
        int last = 0;
        for (int k = 1; k <= found; ++k) {
            SCOPED_TRACE(k);
            const auto b = decoded.beacons.beacon(k);
            // Frame k's mode byte is its number among those sent.
            const int s = b.channelByte(0) + 1;
            ASSERT_LE(s, sent.beacons.beaconCount());
            EXPECT_GT(s, last) << "in the order sent";
            last = s;
            const auto expected = sent.beacons.beacon(s);
            EXPECT_EQ(b.callsigns(), expected.callsigns());
            EXPECT_EQ(b.frameCheck(), expected.frameCheck()) << "the whole frame";
            for (int c = 0; c < channelCount; ++c)
                EXPECT_EQ(b.value(c), expected.value(c)) << "channel " << c;
            EXPECT_LE(std::abs(millisOf(b) - millisOf(expected)), toleranceMillis)
                << millisOf(b) - millisOf(expected) << " ms off";
            EXPECT_EQ(b.timeSource(), TimeSource::RecordingStart);
        }
        EXPECT_EQ(m_report.frames(), static_cast<std::size_t>(found));
        EXPECT_EQ(m_report.atest.framesRefused, 0u);
        EXPECT_EQ(m_report.atest.unexpectedLines, 0u) << m_report.notes().join('\n').toStdString();
        EXPECT_EQ(m_report.atestVersion, "1.6");
    }

    OutsidePrograms m_programs = systemPrograms();
    testing::TempFolder m_folder;
    RecordingReport m_report;
    bool m_converted = false; ///< by the last decode
};

TEST_F(Recordings, GiveTheBeaconsValuesAndTimesOfTheLogTheyCameFrom) {
    const struct {
        const char* name;
        int baud;
        double noise;    ///< white noise's amplitude, of full scale; 0 for none
        QStringList ogg; ///< sox's options for the OGG; none: the WAV itself
        double share;    ///< of the frames sent that must be found
    } cases[] = {
        {"1200 bit/s, WAV", 1200, 0, {}, 1.0},
        {"1200 bit/s, OGG", 1200, 0, {"-C", "3"}, 1.0},
        {"1200 bit/s, noise, OGG", 1200, 0.3, {"-C", "6"}, 0.75},
        {"9600 bit/s, WAV", 9600, 0, {}, 1.0},
        {"9600 bit/s, OGG", 9600, 0, {"-C", "6"}, 1.0},
        {"9600 bit/s, noise, OGG", 9600, 0.2, {"-C", "8"}, 0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording recording =
            testing::makeRecording(m_programs, m_folder.path(), beacons(12), c.baud);
        std::filesystem::path file =
            c.noise > 0 ? testing::withNoise(m_programs, recording, c.noise) : recording.wav;
        if (!c.ogg.isEmpty())
            file = testing::converted(m_programs, file, file.parent_path() / "pass.ogg", c.ogg);
        const DecodeState decoded = decode(file, c.baud);
        expectAsTheLogGives(decoded, recording, c.share);
        EXPECT_EQ(m_converted, !c.ogg.isEmpty());
        EXPECT_NEAR(m_report.seconds, recording.millis / 1000, 0.001);
    }
}

TEST_F(Recordings, ReadFlacMp3AndStereoThroughSox) {
    const Recording recording =
        testing::makeRecording(m_programs, m_folder.path(), beacons(4), 1200);
    const auto folder = m_folder.path();
    const struct {
        const char* name;
        std::filesystem::path file;
        bool converted;
        int toleranceMillis;
    } cases[] = {
        {"FLAC", testing::converted(m_programs, recording.wav, folder / "pass.flac"), true, 10},
        // An MP3's audio starts late by its encoder's delay (1105 samples, 23 ms at 48 kHz),
        // which sox's decoder keeps: the decoder reports what the audio holds.
        {"MP3", testing::converted(m_programs, recording.wav, folder / "pass.mp3", {"-C", "192"}),
         true, 30},
        // atest reads the left channel of a stereo WAV; sox keeps the first of a float one.
        {"stereo WAV",
         testing::converted(m_programs, recording.wav, folder / "stereo.wav", {"-c", "2"}), false,
         10},
        {"float stereo WAV",
         testing::converted(m_programs, recording.wav, folder / "float.wav",
                            {"-c", "2", "-e", "floating-point", "-b", "32"}),
         true, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeState decoded = decode(c.file, 1200);
        EXPECT_EQ(m_converted, c.converted);
        expectAsTheLogGives(decoded, recording, 1.0, c.toleranceMillis);
    }
}

TEST_F(Recordings, SayWhatBadInputHolds) {
    const Recording recording =
        testing::makeRecording(m_programs, m_folder.path(), beacons(6), 1200);
    const auto folder = m_folder.path();
    // Text, whatever its name says.
    const Bytes text(2000, 'x');
    const auto asWav = m_folder.write("text.wav", text);
    const auto asOgg = m_folder.write("text.ogg", text);
    for (const auto& [file, says] :
         {std::pair{asWav, "not audio sox can read: sox FAIL formats: can't open input file `" +
                               asWav.string() + "': WAVE: RIFF header not found"},
          std::pair{asOgg, "not audio sox can read: sox FAIL formats: can't open input file `" +
                               asOgg.string() + "': Input not an Ogg Vorbis audio stream"}}) {
        SCOPED_TRACE(file.string());
        try {
            decode(file, 1200);
            ADD_FAILURE() << "decoded";
        } catch (const LogReadError& e) {
            EXPECT_EQ(e.reason(), says);
        }
    }

    // A WAV cut in the fourth frame: the three before it, and a word that it is cut.
    const auto cut = folder / "cut.wav";
    {
        const auto bytes = static_cast<std::size_t>(
            44 + 2 * std::llround((recording.frameEndsMillis[3] - 100) * recording.rate / 1000));
        std::filesystem::copy_file(recording.wav, cut);
        std::filesystem::resize_file(cut, bytes);
    }
    DecodeState decoded = decode(cut, 1200);
    EXPECT_EQ(decoded.beacons.beaconCount(), 3);
    ASSERT_TRUE(m_report.secondsPromised);
    EXPECT_NEAR(*m_report.secondsPromised, recording.millis / 1000, 0.001);
    EXPECT_EQ(m_report.notes().size(), 3)
        << "with the remark on the NULs: " << m_report.notes().join('\n').toStdString();
    EXPECT_TRUE(m_report.notes().value(1).startsWith("it is cut short: its header promises"));

    // Silence, and an hour of noise (at 8 kHz, to keep the file small).
    const auto silence = folder / "silence.ogg";
    ASSERT_TRUE(testing::runPart(
        m_programs, "sox",
        {"-n", "-r", "48000", "-c", "1", testing::text(silence), "trim", "0", "60"}));
    decoded = decode(silence, 1200);
    EXPECT_EQ(decoded.beacons.beaconCount(), 0);
    EXPECT_EQ(m_report.notes(), QStringList{"no frames in 60.0 s of audio at 1200 bit/s"});
    const auto noise = folder / "noise.wav";
    ASSERT_TRUE(
        testing::runPart(m_programs, "sox",
                         {"-R", "-n", "-r", "8000", "-c", "1", "-b", "16", testing::text(noise),
                          "synth", "3600", "whitenoise", "vol", "0.5"}));
    decoded = decode(noise, 1200);
    EXPECT_EQ(decoded.beacons.beaconCount(), 0);
    EXPECT_TRUE(m_report.notes().value(0).endsWith(" in 3600.0 s of audio at 1200 bit/s"))
        << m_report.notes().join('\n').toStdString();
    EXPECT_FALSE(m_report.atest.troubled());
}

} // namespace
} // namespace vesk
