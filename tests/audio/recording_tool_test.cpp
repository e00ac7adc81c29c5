// The tool's --audio: its options, and a recording decoded with the installed atest and sox into
// every output, --record's log read back.

#include "cli.h"
#include "cli_analysis.h"
#include "recording_maker.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace vesk {
namespace {

using testing::Bytes;

class RecordingTool : public ::testing::Test {
protected:
    int run(std::vector<std::string> arguments) {
        m_out.str({});
        m_err.str({});
        return runCli(arguments, m_out, m_err,
                      {m_folder.path() / "config", m_folder.path() / "program"});
    }
    std::string path(const std::string& name) const { return (m_folder.path() / name).string(); }

    testing::TempFolder m_folder;
    std::ostringstream m_out, m_err;
};

TEST_F(RecordingTool, RefusesOptionsThatDoNotGoTogether) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--audio", "a.ogg", "b.kss"}, "--audio takes no logs: the recording is what is read"},
        {{"--audio", "-"}, "--audio needs a file: standard input is not read as audio"},
        {{"--audio"}, "--audio needs a file"},
        {{"--audio", "a.ogg", "--start", "2021-03-01T04:30"},
         "--start needs a UTC time such as 2021-03-01T04:30:20Z or 2021-03-01T04:30:20.250Z, not "
         "'2021-03-01T04:30'"},
        {{"--audio", "a.ogg", "--baud", "300"}, "--baud needs 1200 or 9600, not '300'"},
        {{"--start", "2021-03-01T04:30:20Z", "b.kss"},
         "--start and --baud are the recording's: they need --audio"},
        {{"--baud", "9600", "b.kss"}, "--start and --baud are the recording's: they need --audio"},
        {{"--audio", "a.ogg", "--follow", "b.kss"},
         "--audio and --kiss-tcp or --follow exclude each other"},
        {{"--record", "r.kss", "b.kss"}, "--record needs --kiss-tcp, --follow or --audio"},
        {{"--audio", "a.ogg", "--sids"},
         "--sids shares logs, not recordings: write the recording's frames with --audio FILE "
         "--record LOG, then share LOG"},
        {{"--audio", "a.ogg", "--beacon", "2"},
         "--beacon chooses the beacon of the report: it needs --tlm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(run(c.arguments), 2);
        EXPECT_EQ(m_err.str().substr(0, m_err.str().find('\n')),
                  std::string("vesk-decoder-cli: ") + c.error);
        EXPECT_EQ(m_out.str(), "");
    }
}

TEST_F(RecordingTool, GivesEveryOutputOfARecordingAndRecordsALogThatReadsBackTheSame) {
    const OutsidePrograms programs = systemPrograms();
    if (const auto missing = testing::missingParts(programs))
        GTEST_SKIP() << *missing;
    std::vector<Bytes> frames;
    for (std::uint8_t k = 0; k < 5; ++k)
        frames.push_back(testing::airBeacon({k, 100, 101, 102, 103, 104, 105, 106, 17}));
    frames.push_back(testing::textFrame("2021-03-01 04:30:20")); // a frame that is no beacon
    frames.back().insert(frames.back().end(), 30, ' ');
    const testing::Recording recording =
        testing::makeRecording(programs, m_folder.path(), frames, 1200);
    const std::string ogg = path("satnogs_3964425_2021-03-01T04-30-20.ogg");
    testing::converted(programs, recording.wav, ogg);

    ASSERT_EQ(run({"--audio", ogg, "--record", path("pass.kss")}), 0) << m_err.str();
    const std::string dump = m_out.str();
    const std::string said = m_err.str();
    EXPECT_TRUE(said.starts_with("vesk-decoder-cli: " + ogg + ": 6 frames in " +
                                 QString::number(recording.millis / 1000, 'f', 1).toStdString() +
                                 " s of audio at 1200 bit/s, dated from 2021-03-01T04:30:20.000Z, "
                                 "the time in its name (audio-name)\n"))
        << said;
    EXPECT_TRUE(said.ends_with("\nvesk-decoder-cli: " + path("pass.kss") +
                               " has been written (6 frames)\n"))
        << said;
    EXPECT_NE(dump.find("\n5\t2021-03-01 04:30:2"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("\n6\t"), std::string::npos) << "the text frame is no beacon";

    // The recording of the recording: the same beacons at the same times, dated by its binary
    // time frames.
    ASSERT_EQ(run({path("pass.kss")}), 0) << m_err.str();
    EXPECT_EQ(m_out.str(), dump);
    ASSERT_EQ(run({"--frames", path("pass.kss")}), 0);
    const std::string logFrames = m_out.str();
    ASSERT_EQ(run({"--audio", ogg, "--frames"}), 0);
    EXPECT_EQ(m_out.str(), logFrames);

    ASSERT_EQ(run({"--audio", ogg, "--export", "-", "--format", "csv"}), 0);
    EXPECT_NE(m_out.str().find(",audio-name\r\n"), std::string::npos) << m_out.str();
    // A frame's place in the recording is known to the millisecond: the export keeps it.
    EXPECT_TRUE(std::regex_search(m_out.str(), std::regex("\n2021-03-01T04:30:2\\d\\.\\d{3}Z,")))
        << m_out.str();
    ASSERT_EQ(run({"--audio", ogg, "--summary"}), 0);
    EXPECT_NE(m_out.str().find("  beacons: 5\n"), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("  other frames: 1\n"), std::string::npos);
    ASSERT_EQ(run({"--audio", ogg, "--csv"}), 0) << m_err.str();
    EXPECT_TRUE(std::filesystem::exists(path("satnogs_3964425_2021-03-01T04-30-20.csv")))
        << "named after the recording, beside it";

    // A start given, to the millisecond, and 9600 bit/s asked of a 1200 bit/s recording.
    ASSERT_EQ(run({"--audio", ogg, "--start", "2021-03-01T05:00:00.5Z", "--baud", "9600"}), 0);
    EXPECT_EQ(m_err.str().substr(m_err.str().find(": no frames")),
              ": no frames in " + QString::number(recording.millis / 1000, 'f', 1).toStdString() +
                  " s of audio at 9600 bit/s\n");
}

TEST_F(RecordingTool, WritesNothingWhenTheRecordingOrItsLogCannotBeDone) {
    const OutsidePrograms programs = systemPrograms();
    if (const auto missing = testing::missingParts(programs))
        GTEST_SKIP() << *missing;
    const std::string text = m_folder.write("notes.ogg", Bytes(500, 'x')).string();
    EXPECT_EQ(run({"--audio", text, "--record", path("pass.kss"), "--csv"}), 1);
    EXPECT_EQ(m_err.str(),
              "vesk-decoder-cli: " + text +
                  ": not audio sox can read: sox FAIL formats: can't open input file `" + text +
                  "': Input not an Ogg Vorbis audio stream\n");
    EXPECT_EQ(m_out.str(), "");
    EXPECT_FALSE(std::filesystem::exists(path("pass.kss")));
    EXPECT_FALSE(std::filesystem::exists(path("notes.csv")));

    const testing::Recording recording = testing::makeRecording(
        programs, m_folder.path(), {testing::airBeacon({1, 2, 3, 4, 5, 6, 7, 8, 9})}, 1200);
    const std::string wav = recording.wav.string();
    const auto size = std::filesystem::file_size(wav);
    EXPECT_EQ(run({"--audio", wav, "--record", wav}), 1);
    EXPECT_EQ(m_err.str(), "vesk-decoder-cli: " + wav + " not written: it is the log " + wav +
                               " read by this run\n");
    EXPECT_EQ(std::filesystem::file_size(wav), size);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(run({"--audio", wav, "--record", path("none/pass.kss")}), 1);
    EXPECT_NE(m_err.str().find(path("none/pass.kss") + " not written: "), std::string::npos)
        << m_err.str();
}

} // namespace
} // namespace vesk
