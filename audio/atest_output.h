#pragma once

// Reads what Dire Wolf's atest prints with -h: a few lines about the audio, then for each frame
// it decoded
//
//   DECODED[1] 0:00.586 AB1CDE audio level = 50(26/24)
//   [0] AB1CDE>CQ:...                                       the frame in monitor form
//   ------
//   U frame UI: p/f=0, No layer 3 protocol implemented., length = 47
//    dest    CQ      0 c/r=1 res=3 last=0
//    source  AB1CDE  0 c/r=1 res=3 last=1
//     000:  86 a2 40 40 40 40 e0 82 84 62 86 88 8a e1 03 f0  ..@@@@...b......
//     ...
//   ------
//
// and at the end "1 from FILE" and "1 packets decoded in 0.007 seconds.  83.6 x realtime".
// After a frame's block come atest's remarks on it: it runs its APRS checks over every UI
// frame, and a beacon's information is no APRS ("'nul' character found in Information part").
// The lines are coloured with terminal escape sequences, which are dropped. It is a format
// for people: a frame is taken only when every line of it has the form above, its hex lines
// run on from offset to offset, their text column matches their bytes and they add up to the
// length it gives. Anything else is counted and named, never guessed at.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// One frame atest decoded.
struct AtestFrame {
    int number = 0;                  ///< n of DECODED[n]
    std::int64_t offsetMillis = 0;   ///< where in the recording atest decoded it
    std::vector<std::uint8_t> bytes; ///< the AX.25 frame, addresses first, without its FCS
};

struct AtestOutput {
    std::vector<AtestFrame> frames;
    /// DECODED blocks that were not taken: a line out of form, hex that does not add up.
    std::uint64_t framesRefused = 0;
    /// Lines outside any frame (and not after one) that atest's output has no place for.
    std::uint64_t unexpectedLines = 0;
    /// The first few of those, "line 12: ...", for the report.
    std::vector<std::string> problems;
    /// What its last line says it decoded; -1 when that line did not come.
    std::int64_t decodedCount = -1;
    /// It said the sample rate is too low for the bit rate to be decoded.
    bool sampleRateTooLow = false;
    /// Lines after frames' blocks, the frames they follow, and the first of them.
    std::uint64_t remarks = 0;
    std::uint64_t framesRemarked = 0;
    std::string firstRemark;

    /// Something was refused, unexpected, or the count does not match the frames seen.
    bool troubled() const { return framesRefused > 0 || unexpectedLines > 0 || !problems.empty(); }
};

/// The problems kept in AtestOutput::problems, at most.
inline constexpr std::size_t maxAtestProblems = 5;

/// Reads atest's standard output.
AtestOutput readAtestOutput(std::string_view text);

/// `line` without the terminal's escape sequences (ESC [ parameters letter) Dire Wolf colours
/// its text with; a lone ESC stays.
std::string withoutTerminalEscapes(std::string_view line);

} // namespace vesk
