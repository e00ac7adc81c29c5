// The reader of atest's output, held against what Dire Wolf 1.6's atest printed (the files in
// tests/data/atest) and against what the installed atest prints for the same audio.

#include "atest_output.h"
#include "recording_maker.h"
#include "temp_folder.h"

#include <QRegularExpression>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace vesk {
namespace {

using testing::airBeacon;
using testing::Bytes;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VESK_ATEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The frame atest prints: the beacon without its KISS command byte.
Bytes onAir(const Bytes& frame) {
    return {frame.begin() + 1, frame.end()};
}

const Bytes first = airBeacon({1, 2, 3, 4, 5, 6, 7, 8, 9});
const Bytes second = airBeacon({0xC0, 0xDB, 0x0A, 0x7E, 0xFF, 0x00, 0x20, 0x41, 0x80});

TEST(AtestOutput, TakesEveryFrameOfAtestsOwnOutput) {
    const struct {
        const char* file;
        std::vector<std::pair<std::int64_t, Bytes>> frames;
    } cases[] = {
        {"two-beacons-1200.txt", {{884, onAir(first)}, {1780, onAir(second)}}},
        {"one-beacon-9600.txt", {{373, onAir(second)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const AtestOutput out = readAtestOutput(fixture(c.file));
        ASSERT_EQ(out.frames.size(), c.frames.size());
        for (std::size_t k = 0; k < c.frames.size(); ++k) {
            EXPECT_EQ(out.frames[k].number, static_cast<int>(k + 1));
            EXPECT_EQ(out.frames[k].offsetMillis, c.frames[k].first);
            EXPECT_EQ(out.frames[k].bytes, c.frames[k].second);
        }
        EXPECT_EQ(out.decodedCount, static_cast<std::int64_t>(c.frames.size()));
        EXPECT_FALSE(out.troubled()) << ::testing::PrintToString(out.problems);
        EXPECT_FALSE(out.sampleRateTooLow);
        // The beacon whose information holds a NUL, which atest's APRS checks warn of.
        EXPECT_EQ(out.framesRemarked, 1u);
        EXPECT_EQ(out.remarks, 2u);
        EXPECT_EQ(
            out.firstRemark,
            "'nul' character found in Information part.  This should never happen with APRS.");
    }
}

/// The fixture's lines, edited, joined again.
std::string edited(const std::string& text,
                   const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    edit(lines);
    std::string out;
    for (const std::string& line : lines)
        out += line + '\n';
    return out;
}

/// The index of the first line holding `part`, after line `from`.
std::size_t lineWith(const std::vector<std::string>& lines, const std::string& part,
                     std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos)
            return i;
    ADD_FAILURE() << "no line holds " << part;
    return lines.size() - 1;
}

/// Replaces `from` by `to` in the first line holding `from` after the line holding `after`.
std::function<void(std::vector<std::string>&)> replace(std::string from, std::string to,
                                                       std::string after = "") {
    return [=](std::vector<std::string>& lines) {
        std::string& line =
            lines[lineWith(lines, from, after.empty() ? 0 : lineWith(lines, after))];
        line.replace(line.find(from), from.size(), to);
    };
}

std::function<void(std::vector<std::string>&)> erase(std::string part, std::string after = "") {
    return [=](std::vector<std::string>& lines) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(lineWith(
                                        lines, part, after.empty() ? 0 : lineWith(lines, after))));
    };
}

std::function<void(std::vector<std::string>&)> insertBefore(std::string part, std::string line) {
    return [=](std::vector<std::string>& lines) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lineWith(lines, part)), line);
    };
}

TEST(AtestOutput, CountsAndNamesWhatItDoesNotTake) {
    const struct {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
        std::size_t taken;
        std::uint64_t refused, unexpected;
        const char* problem; ///< part of the first problem named
    } cases[] = {
        {"a hex line lost", erase("  020:  48 49 ee c0"), 1, 1, 0,
         "hold 32 bytes, its length is 47"},
        {"a byte that its text column does not show", replace("52 53 54", "52 55 54", "DECODED[2]"),
         1, 1, 0, "frame 2 not taken: a line out of form"},
        {"another length", replace("length = 47", "length = 48", "DECODED[2]"), 1, 1, 0,
         "its length is 48"},
        {"a hex line at another offset", replace("  010:", "  020:"), 1, 1, 0,
         "frame 1 not taken: a line out of form"},
        {"upper-case hex", replace(" ee 01 02", " EE 01 02"), 1, 1, 0, "a line out of form"},
        {"a hex line longer than sixteen bytes", replace("HI...........\"3", "HI...........\"3.."),
         1, 1, 0, "a line out of form"},
        {"a frame numbered out of turn", replace("DECODED[2]", "DECODED[3]"), 1, 1, 0,
         "it is numbered 3"},
        {"an offset of 61 seconds", replace("0:01.780", "0:61.780"), 1, 1, 0,
         "its DECODED line is out of form"},
        {"no monitor line", erase("[0] VE5K>CQ:", "DECODED[2]"), 1, 1, 0, "no monitor line"},
        {"no dashes after the monitor line", erase("------", "DECODED[1]"), 1, 1, 0,
         "no ------ after its monitor line"},
        {"no length", replace(", length = 47", ", 47 bytes"), 1, 1, 0, "no length"},
        {"a line of no known form before the frames", insertBefore("Fix Bits", "Frobnicating..."),
         2, 0, 1, "unexpected: Frobnicating..."},
        {"a lone escape",
         insertBefore("Fix Bits", "\x1b"
                                  "X"),
         2, 0, 1, "unexpected"},
        {"a header line after the count",
         [](std::vector<std::string>& lines) { lines.push_back("Fix Bits level = 0"); }, 2, 0, 1,
         "unexpected: Fix Bits level = 0"},
        {"no count at the end", erase("packets decoded in"), 2, 0, 0, "no count of the frames"},
        {"a count of three", replace("2 packets decoded", "3 packets decoded"), 2, 0, 0,
         "it counts 3 frames decoded, it printed 2"},
    };
    const std::string original = fixture("two-beacons-1200.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AtestOutput out = readAtestOutput(edited(original, c.edit));
        EXPECT_EQ(out.frames.size(), c.taken);
        EXPECT_EQ(out.framesRefused, c.refused);
        EXPECT_EQ(out.unexpectedLines, c.unexpected);
        EXPECT_TRUE(out.troubled());
        ASSERT_FALSE(out.problems.empty());
        EXPECT_NE(out.problems.front().find(c.problem), std::string::npos) << out.problems.front();
        // A frame taken is whole: the first, never the second made up of parts.
        for (const AtestFrame& frame : out.frames)
            EXPECT_EQ(frame.bytes, onAir(frame.number == 1 ? first : second));
    }
}

TEST(AtestOutput, TakesLinesAfterAFrameForRemarksOnIt) {
    // atest's APRS checks say what they find of a frame after its block, even cut lines.
    const AtestOutput out = readAtestOutput(
        edited(fixture("two-beacons-1200.txt"), [](std::vector<std::string>& lines) {
            const std::size_t at = lineWith(lines, "DECODED[2]");
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                         {"APRS Message must begin with : 9 character addressee :",
                          "Invalid character \"Invalid character \"", "  000:  86"});
        }));
    EXPECT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.remarks, 5u);
    EXPECT_EQ(out.framesRemarked, 2u);
    EXPECT_EQ(out.firstRemark, "APRS Message must begin with : 9 character addressee :");
    EXPECT_FALSE(out.troubled());
}

TEST(AtestOutput, KeepsWhatAtestSaysOfTheAudio) {
    const std::string original = fixture("two-beacons-1200.txt");
    const AtestOutput cut =
        readAtestOutput(edited(original, insertBefore("2 from", "Unexpected end of file.")));
    EXPECT_EQ(cut.frames.size(), 2u);
    EXPECT_FALSE(cut.troubled()) << "the WAV's header says it is cut";
    const AtestOutput low = readAtestOutput(edited(
        fixture("one-beacon-9600.txt"),
        replace("Increasing the sample rate should improve decoder performance.",
                "There is little hope of success with such a low ratio.  Use a higher sample "
                "rate.")));
    EXPECT_TRUE(low.sampleRateTooLow);
    EXPECT_EQ(low.frames.size(), 1u);
    const AtestOutput nothing = readAtestOutput("");
    EXPECT_TRUE(nothing.frames.empty());
    EXPECT_EQ(nothing.decodedCount, -1);
    EXPECT_TRUE(nothing.troubled());
}

TEST(AtestOutput, NamesAtMostAFewProblems) {
    std::string text = fixture("two-beacons-1200.txt");
    for (int i = 0; i < 20; ++i)
        text += "odd line\n";
    const AtestOutput out = readAtestOutput(text);
    EXPECT_EQ(out.unexpectedLines, 20u);
    EXPECT_EQ(out.problems.size(), maxAtestProblems);
}

TEST(AtestOutput, DropsTheTerminalsColours) {
    EXPECT_EQ(withoutTerminalEscapes("\x1b[48;2;255;255;255m\x1b[0J\x1b[38;2;0;0;0mtext"), "text");
    EXPECT_EQ(withoutTerminalEscapes("a\x1b[38;2;0;192;0m b"), "a b");
    EXPECT_EQ(withoutTerminalEscapes("a\x1b"
                                     "b"),
              "a\x1b"
              "b");
    EXPECT_EQ(withoutTerminalEscapes("a\x1b[12"), "a\x1b[12");
}

/// The output of the installed atest with the file's name and the time it took left out,
/// which differ from run to run.
std::string steady(std::string text) {
    QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QRegularExpression(QStringLiteral("\\n([0-9]+) from [^\\n]*")),
                  QStringLiteral("\n\\1 from FILE"));
    shown.replace(QRegularExpression(QStringLiteral("decoded in [0-9.]+ seconds\\.  [0-9.]+ x")),
                  QStringLiteral("decoded in T seconds.  R x"));
    return shown.toLatin1().toStdString();
}

TEST(AtestOutput, IsWhatTheInstalledAtestPrints) {
    const OutsidePrograms programs = systemPrograms();
    if (const auto missing = testing::missingParts(programs))
        GTEST_SKIP() << *missing;
    const testing::TempFolder folder;
    const struct {
        const char* file;
        int baud;
        std::vector<Bytes> frames;
        QStringList options;
    } cases[] = {
        {"two-beacons-1200.txt", 1200, {first, second}, {"-B", "1200", "-D", "2"}},
        {"one-beacon-9600.txt", 9600, {second}, {"-B", "9600"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const testing::Recording recording =
            testing::makeRecording(programs, folder.path(), c.frames, c.baud);
        const ProgramOutcome outcome =
            programs.run({programs.locate("atest"),
                          QStringList(c.options) << "-h" << testing::text(recording.wav),
                          std::chrono::seconds(30)},
                         {});
        ASSERT_TRUE(outcome.succeeded()) << outcome.errors.toStdString();
        const std::string printed = outcome.output.toStdString();
        EXPECT_EQ(steady(printed), steady(fixture(c.file)));
        const AtestOutput out = readAtestOutput(printed);
        ASSERT_EQ(out.frames.size(), c.frames.size());
        for (std::size_t k = 0; k < c.frames.size(); ++k)
            EXPECT_EQ(out.frames[k].bytes, onAir(c.frames[k]));
        EXPECT_FALSE(out.troubled());
    }
}

} // namespace
} // namespace vesk
