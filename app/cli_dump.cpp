#include "cli_dump.h"

#include "escaped_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace vesk {

void appendNumber(std::string& out, std::uint64_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

namespace {

/// Every stored value derives from one byte, so each channel's texts are made once.
class ValueTexts {
public:
    ValueTexts() {
        for (int c = 0; c < channelCount; ++c)
            for (int b = 0; b < 256; ++b) {
                Entry& e = m_entries[c][b];
                // General format, 15 significant digits, C locale: as printf's %.15g.
                const auto result = std::to_chars(e.text, e.text + sizeof e.text,
                                                  channelValue(c, static_cast<std::uint8_t>(b)),
                                                  std::chars_format::general, 15);
                e.length = static_cast<std::uint8_t>(result.ptr - e.text);
            }
    }
    /// Copies the whole 32-byte entry (a fixed-size copy is cheaper than an exact one);
    /// returns the end of the text. `p` must have 32 bytes of room.
    char* write(char* p, int channel, std::uint8_t b) const {
        const Entry& e = m_entries[channel][b];
        std::memcpy(p, &e, sizeof e);
        return p + e.length;
    }

private:
    struct Entry {
        char text[31];
        std::uint8_t length;
    };
    static_assert(sizeof(Entry) == 32);
    std::array<std::array<Entry, 256>, channelCount> m_entries;
};

} // namespace

void appendDumpHeader(std::string& out, bool merged) {
    out += "#position\tstamp\tpath";
    for (const Channel& channel : ChannelTable) {
        out += '\t';
        out += channel.caption;
    }
    if (merged)
        out += "\treceptions\tlogs";
    out += '\n';
}

namespace {

// Longest line: position, stamp, the path escaped, nine values of at most 30 characters,
// the line end, and the room the last value's fixed-size copy needs.
constexpr std::size_t longestDumpLine = 11 + 1 + stampLength + 1 + 4 * pathLength + 9 * 31 + 1 + 32;

/// Writes the fields of beacon `b` at `position`, without the line end; `p` has
/// longestDumpLine bytes of room.
char* writeDumpFields(char* p, const BeaconList::Beacon& b, int position) {
    static const ValueTexts values;
    p = std::to_chars(p, p + 11, position).ptr;
    *p++ = '\t';
    p = b.writeStamp(p); // digits and separators: nothing to escape
    *p++ = '\t';
    p = writeEscaped(p, b.destination());
    p = std::copy(pathSeparator.begin(), pathSeparator.end(), p);
    p = writeEscaped(p, b.source());
    for (int c = 0; c < channelCount; ++c) {
        *p++ = '\t';
        p = values.write(p, c, b.channelByte(c));
    }
    return p;
}

/// `extra(out, k)` may add fields to the line of beacon k before its line end.
template <class Extra>
void dumpBeacons(const BeaconList& beacons, int from, int to, OutputSink& output, Extra extra) {
    std::string& out = output.buffer();
    for (int k = from; k <= to; ++k) {
        char line[longestDumpLine];
        out.append(line, writeDumpFields(line, beacons.beacon(k), k));
        extra(out, k);
        out += '\n';
        output.maybeFlush();
    }
}

} // namespace

void dumpBeacons(const BeaconList& beacons, int from, int to, OutputSink& output) {
    dumpBeacons(beacons, from, to, output, [](std::string&, int) {});
}

/// The dump with each beacon received more than once shown once, with its receptions and
/// the logs it came from.
void dumpMerged(const BeaconList& beacons, const Duplicates& duplicates, OutputSink& output) {
    const auto& logs = beacons.logs();
    const auto logName = [&](int position) {
        const int log = beacons.logIndex(position);
        return log < 0 ? std::string() : logs[static_cast<std::size_t>(log)].path;
    };
    const auto extra = [&](std::string& out, int k) {
        const auto it = duplicates.receptions.find(k);
        out += '\t';
        appendNumber(out, it == duplicates.receptions.end() ? 1 : it->second.size());
        out += '\t';
        if (it == duplicates.receptions.end()) {
            appendEscaped(out, logName(k));
            return;
        }
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            if (i)
                out += '|';
            appendEscaped(out, logName(it->second[i]));
        }
    };
    if (duplicates.shown.empty())
        dumpBeacons(beacons, 1, beacons.beaconCount(), output, extra);
    else
        for (const int k : duplicates.shown)
            dumpBeacons(beacons, k, k, output, extra);
}

void appendFrameLine(std::string& out, const KissFrame& frame) {
    static constexpr char hex[] = "0123456789abcdef";
    appendNumber(out, frame.length);
    out += '\t';
    const std::size_t at = out.size();
    out.resize(at + 2 * frame.bytes.size());
    char* p = out.data() + at;
    for (const std::uint8_t b : frame.bytes) {
        *p++ = hex[b >> 4];
        *p++ = hex[b & 15];
    }
    out += '\n';
}

/// The block of one log, or of all logs with the earliest and the latest stamp in `stamps`.
void appendSummary(std::string& out, std::string_view title, const LogStats& s, StampLines stamps) {
    const auto text = [&out](std::string_view name, std::string_view value) {
        out += "  ";
        out += name;
        out += ": ";
        appendEscaped(out, value);
        out += '\n';
    };
    const auto line = [&text](std::string_view name, std::uint64_t n) {
        char digits[24];
        text(name, {digits, std::to_chars(digits, digits + sizeof digits, n).ptr});
    };
    appendEscaped(out, title);
    out += '\n';
    line("frames", s.frames);
    line("timestamp frames", s.textTimestamps + s.binaryTimestamps);
    line("  text", s.textTimestamps);
    line("  binary", s.binaryTimestamps);
    line("beacons", s.beacons);
    line("other frames", s.otherFrames);
    line("  near-misses (beacon marker, another length)", s.nearMisses);
    line("bad escapes", s.badEscapes);
    line("bytes dropped before the first FEND", s.bytesBeforeFirstFend);
    text("last frame without closing FEND", s.unterminatedLastFrame ? "yes" : "no");
    line("beacons without a time", s.beaconsWithoutTime);
    text(stamps.firstName, stamps.first.empty() ? "none" : stamps.first);
    text(stamps.lastName, stamps.last.empty() ? "none" : stamps.last);
}

void appendSummary(std::string& out, std::string_view title, const LogStats& s) {
    appendSummary(out, title, s, {.first = s.firstStamp, .last = s.lastStamp});
}

} // namespace vesk
