#include "atest_output.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace vesk {

std::string withoutTerminalEscapes(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';'))
                ++j;
            if (j < line.size() &&
                ((line[j] >= 'A' && line[j] <= 'Z') || (line[j] >= 'a' && line[j] <= 'z'))) {
                i = j;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The decimal number that is all of `text`.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty() || !isDigit(text.front()))
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

/// Text of digits and one point ("0.6", "83.6").
bool decimal(std::string_view text) {
    const std::size_t point = text.find('.');
    return point != text.npos && number(text.substr(0, point)) &&
           number(text.substr(point + 1)).has_value();
}

/// `line` is `before` NUMBER `after`.
bool numberBetween(std::string_view line, std::string_view before, std::string_view after) {
    return line.size() > before.size() + after.size() && line.starts_with(before) &&
           line.ends_with(after) &&
           number(line.substr(before.size(), line.size() - before.size() - after.size()));
}

/// What atest says of a sample rate too low for the bit rate.
constexpr std::string_view lowRateLine =
    "There is little hope of success with such a low ratio.  Use a higher sample rate.";

/// Lines atest prints about the audio, its channels and its sample rate before the frames.
bool headerLine(std::string_view line) {
    static constexpr std::string_view advice[] = {
        "Increasing the sample rate should improve decoder performance.",
        "This is on the low side for best performance.  Can you use a higher sample rate?",
        "For example, can you use 48000 rather than 44100?",
        "This is a suitable ratio for good performance.",
        lowRateLine,
    };
    if (line.empty() || line.starts_with("Channel ") ||
        numberBetween(line, "Fix Bits level = ", "") ||
        numberBetween(line, "Divide audio sample rate by ", "") ||
        std::find(std::begin(advice), std::end(advice), line) != std::end(advice))
        return true;
    if (line.starts_with("The ratio of audio samples per sec (") &&
        line.find(") to data rate in baud (") != line.npos)
        return true;
    const std::size_t samples = line.find(" samples per second.  ");
    if (samples != line.npos && number(line.substr(0, samples)) &&
        line.ends_with(" audio channels."))
        return true;
    const std::size_t bytes = line.find(" audio bytes in file.  Duration = ");
    return bytes != line.npos && number(line.substr(0, bytes)) && line.ends_with(" seconds.");
}

/// "N packets decoded in T seconds.  R x realtime": N.
std::optional<std::int64_t> decodedCountLine(std::string_view line) {
    const std::size_t in = line.find(" packets decoded in ");
    if (in == line.npos || !line.ends_with(" x realtime"))
        return std::nullopt;
    const std::string_view rest = line.substr(in + 20, line.size() - in - 20 - 11);
    const std::size_t seconds = rest.find(" seconds.  ");
    if (seconds == rest.npos || !decimal(rest.substr(0, seconds)) ||
        !decimal(rest.substr(seconds + 11)))
        return std::nullopt;
    return number(line.substr(0, in));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// The bytes of a hex line "  OOO:  hh hh ...  text" at `offset`, checked against its offset
/// and its text column; empty for a line out of form.
std::vector<std::uint8_t> hexLine(std::string_view line, std::size_t offset) {
    // "  OOO: ", then " hh" or "   " sixteen times, "  ", and a character a byte.
    constexpr std::size_t bytesAt = 7, textAt = bytesAt + 16 * 3 + 2;
    if (line.size() <= textAt || line.size() > textAt + 16 || !line.starts_with("  ") ||
        line[5] != ':' || line[6] != ' ')
        return {};
    std::size_t lineOffset = 0;
    for (std::size_t i = 2; i < 5; ++i) {
        const int d = hexDigit(line[i]);
        if (d < 0)
            return {};
        lineOffset = lineOffset * 16 + static_cast<std::size_t>(d);
    }
    const std::size_t count = line.size() - textAt;
    if (lineOffset != offset % 0x1000 || line.substr(textAt - 2, 2) != "  ")
        return {};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::string_view cell = line.substr(bytesAt + 3 * i, 3);
        if (i >= count) {
            if (cell != "   ")
                return {};
            continue;
        }
        const int high = hexDigit(cell[1]), low = hexDigit(cell[2]);
        if (cell[0] != ' ' || high < 0 || low < 0)
            return {};
        const auto b = static_cast<std::uint8_t>(high * 16 + low);
        // The text column: the byte where it is printable ASCII, else a point.
        const char shown = b >= 0x20 && b < 0x7f ? static_cast<char>(b) : '.';
        if (line[textAt + i] != shown)
            return {};
        bytes.push_back(b);
    }
    return bytes;
}

/// An address line of the frame's header: " dest ...", " source ...", " digi1 ...".
bool addressLine(std::string_view line) {
    return (line.starts_with(" dest ") || line.starts_with(" source ") ||
            (line.starts_with(" digi") && line.size() > 6 && isDigit(line[5]))) &&
           line.find(" c/r=") != line.npos && line.find(" last=") != line.npos;
}

/// "DECODED[n] M:SS.mmm ...": n and the offset in milliseconds.
std::optional<std::pair<std::int64_t, std::int64_t>> decodedLine(std::string_view line) {
    const std::size_t close = line.find("] ");
    if (!line.starts_with("DECODED[") || close == line.npos)
        return std::nullopt;
    const auto n = number(line.substr(8, close - 8));
    const std::size_t space = line.find(' ', close + 2);
    const std::string_view time = line.substr(close + 2, space - close - 2);
    const std::size_t colon = time.find(':');
    if (!n || space == line.npos || colon == time.npos || time.size() != colon + 7 ||
        time[colon + 3] != '.')
        return std::nullopt;
    const auto minutes = number(time.substr(0, colon));
    const auto seconds = number(time.substr(colon + 1, 2));
    const auto millis = number(time.substr(colon + 4, 3));
    if (!minutes || !seconds || !millis || *seconds > 59)
        return std::nullopt;
    return std::pair(*n, (*minutes * 60 + *seconds) * 1000 + *millis);
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    AtestOutput read() {
        bool framesBegun = false;
        bool counted = false;    // the count line came
        bool afterFrame = false; // lines since a frame's block and before the next are remarks
        std::string line;
        while (next(line)) {
            if (line.starts_with("DECODED[")) {
                if (counted) {
                    unexpected(line);
                } else {
                    frame(line);
                    afterFrame = true;
                }
                framesBegun = true;
            } else if (line == "Unexpected end of file.") {
                continue; // the WAV holds less than its header says, which its header tells
            } else if (const auto count = counted ? std::nullopt : decodedCountLine(line)) {
                m_out.decodedCount = *count;
                counted = true;
                afterFrame = false;
            } else if (!counted && !m_sawFrom && fromLine(line)) {
                m_sawFrom = true;
                afterFrame = false;
            } else if (line.empty()) {
                continue;
            } else if (!framesBegun && headerLine(line)) {
                m_out.sampleRateTooLow = m_out.sampleRateTooLow || line == lowRateLine;
            } else if (afterFrame) {
                remark(line);
            } else {
                unexpected(line);
            }
        }
        const auto seen = static_cast<std::int64_t>(m_out.frames.size() + m_out.framesRefused);
        if (m_out.decodedCount < 0)
            problem("no count of the frames decoded at its end");
        else if (m_out.decodedCount != seen)
            problem("it counts " + std::to_string(m_out.decodedCount) +
                    " frames decoded, it printed " + std::to_string(seen));
        return std::move(m_out);
    }

private:
    bool next(std::string& line) {
        if (m_again) {
            line = std::move(*m_again);
            m_again.reset();
            return true;
        }
        if (m_at >= m_text.size())
            return false;
        std::size_t end = m_text.find('\n', m_at);
        if (end == m_text.npos)
            end = m_text.size();
        line = withoutTerminalEscapes(m_text.substr(m_at, end - m_at));
        m_at = end + 1;
        ++m_line;
        return true;
    }
    /// `line` is read again by the next next().
    void again(std::string line) { m_again = std::move(line); }

    /// "N from FILE".
    static bool fromLine(std::string_view line) {
        const std::size_t from = line.find(" from ");
        return from != line.npos && number(line.substr(0, from)).has_value();
    }

    void problem(std::string text) {
        if (m_out.problems.size() < maxAtestProblems)
            m_out.problems.push_back(std::move(text));
    }

    /// A line after a frame's block: atest's APRS checks judging the frame's information.
    void remark(std::string_view line) {
        ++m_out.remarks;
        if (m_remarked != m_decoded) {
            m_remarked = m_decoded;
            ++m_out.framesRemarked;
        }
        if (m_out.firstRemark.empty())
            m_out.firstRemark = std::string(line.substr(0, 120));
    }

    void unexpected(std::string_view line) {
        ++m_out.unexpectedLines;
        problem("line " + std::to_string(m_line) +
                ": unexpected: " + std::string(line.substr(0, 80)));
    }

    /// Frame `number` is not taken: counted, named, and the rest of its block passed.
    void refuse(int number, const std::string& why, const std::string& current, int dashes) {
        ++m_out.framesRefused;
        problem("line " + std::to_string(m_line) + ": frame " + std::to_string(number) +
                " not taken: " + why);
        // A block holds two "------" lines; the next frame or the count ends it sooner.
        std::string line = current;
        for (bool first = true;; first = false) {
            if (!first && !next(line))
                return;
            if (line.starts_with("DECODED[") || decodedCountLine(line)) {
                again(std::move(line));
                return;
            }
            if (line == "------" && ++dashes == 2)
                return;
        }
    }

    /// The block that the DECODED line `decoded` opens, up to its closing "------".
    void frame(const std::string& decoded) {
        const int number = ++m_decoded;
        const auto head = decodedLine(decoded);
        if (!head)
            return refuse(number, "its DECODED line is out of form", {}, 0);
        if (head->first != number)
            return refuse(number, "it is numbered " + std::to_string(head->first), {}, 0);
        AtestFrame frame;
        frame.number = number;
        frame.offsetMillis = head->second;
        std::string line;
        if (!next(line))
            return refuse(number, "the output ends in it", {}, 0);
        if (!line.starts_with("[") || line.find("] ") == line.npos)
            return refuse(number, "no monitor line", line, 0);
        if (!next(line))
            return refuse(number, "the output ends in it", {}, 0);
        if (line != "------")
            return refuse(number, "no ------ after its monitor line", line, 0);
        if (!next(line))
            return refuse(number, "the output ends in it", {}, 1);
        const std::size_t lengthAt = line.rfind(", length = ");
        const auto length = lengthAt == line.npos
                                ? std::nullopt
                                : vesk::number(std::string_view(line).substr(lengthAt + 11));
        if (!length)
            return refuse(number, "no length", line, 1);
        bool addresses = true;
        while (next(line)) {
            if (line == "------") {
                if (static_cast<std::int64_t>(frame.bytes.size()) != *length)
                    return refuse(number,
                                  "its hex lines hold " + std::to_string(frame.bytes.size()) +
                                      " bytes, its length is " + std::to_string(*length),
                                  line, 1);
                m_out.frames.push_back(std::move(frame));
                return;
            }
            if (addresses && addressLine(line))
                continue;
            addresses = false;
            // Every hex line but the last holds sixteen bytes.
            const std::vector<std::uint8_t> bytes = frame.bytes.size() % 16 == 0
                                                        ? hexLine(line, frame.bytes.size())
                                                        : std::vector<std::uint8_t>();
            if (bytes.empty())
                return refuse(number, "a line out of form: " + line.substr(0, 80), line, 1);
            frame.bytes.insert(frame.bytes.end(), bytes.begin(), bytes.end());
        }
        refuse(number, "the output ends in it", {}, 1);
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_line = 0;
    std::optional<std::string> m_again;
    int m_decoded = 0;
    int m_remarked = 0; // the last frame remarked on
    bool m_sawFrom = false;
    AtestOutput m_out;
};

} // namespace

AtestOutput readAtestOutput(std::string_view text) {
    return Reader(text).read();
}

} // namespace vesk
