#include "kiss_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vesk {

LogStats& LogStats::operator+=(const LogStats& o) {
    frames += o.frames;
    textTimestamps += o.textTimestamps;
    binaryTimestamps += o.binaryTimestamps;
    beacons += o.beacons;
    otherFrames += o.otherFrames;
    nearMisses += o.nearMisses;
    badEscapes += o.badEscapes;
    bytesBeforeFirstFend += o.bytesBeforeFirstFend;
    unterminatedLastFrame = unterminatedLastFrame || o.unterminatedLastFrame;
    beaconsWithoutTime += o.beaconsWithoutTime;
    if (firstStamp.empty())
        firstStamp = o.firstStamp;
    if (!o.lastStamp.empty())
        lastStamp = o.lastStamp;
    return *this;
}

bool isTextTimestamp(FrameBytes frame) {
    static constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd";
    if (frame.size() < 1 + pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::uint8_t c = frame[1 + i];
        const bool ok = pattern[i] == 'd' ? (c >= '0' && c <= '9') : c == pattern[i];
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::string> formatUtc(std::int64_t unixMillis) {
    // Floor division, so times before 1970 fall on the right day.
    std::int64_t seconds = unixMillis / 1000;
    if (unixMillis % 1000 < 0)
        --seconds;
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from a day count (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999)
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day),
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return std::string(text);
}

std::optional<std::string> binaryTimestamp(FrameBytes frame) {
    if (frame.size() != 9 || frame[0] != binaryTimeCommand)
        return std::nullopt;
    std::uint64_t millis = 0;
    for (std::size_t i = 1; i < 9; ++i)
        millis = millis << 8 | frame[i];
    return formatUtc(static_cast<std::int64_t>(millis));
}

void KissDeframer::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    if (!m_seenFend) {
        const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, FEND, end - p));
        if (!fend) {
            m_dropped += end - p;
            return;
        }
        m_dropped += fend - p;
        m_seenFend = true;
        p = fend + 1;
    }
    while (p < end) {
        const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, FEND, end - p));
        if (!fend) {
            m_partial.insert(m_partial.end(), p, end);
            return;
        }
        if (m_partial.empty()) {
            deliver({p, fend});
        } else {
            m_partial.insert(m_partial.end(), p, fend);
            deliver(m_partial);
            m_partial.clear();
        }
        p = fend + 1;
    }
}

void KissDeframer::finish() {
    if (!m_partial.empty()) {
        m_unterminated = true;
        deliver(m_partial);
        m_partial.clear();
    }
}

void KissDeframer::deliver(std::span<const std::uint8_t> raw) {
    if (raw.empty())
        return;
    const auto* fesc = static_cast<const std::uint8_t*>(std::memchr(raw.data(), FESC, raw.size()));
    if (!fesc) {
        m_onFrame(raw);
        return;
    }
    m_unescaped.assign(raw.data(), fesc);
    const std::uint8_t* p = fesc;
    const std::uint8_t* const end = raw.data() + raw.size();
    while (p < end) {
        const std::uint8_t b = *p++;
        if (b != FESC) {
            m_unescaped.push_back(b);
            continue;
        }
        if (p == end) {
            ++m_badEscapes;
            m_unescaped.push_back(b);
            break;
        }
        const std::uint8_t next = *p++;
        if (next == TFEND) {
            m_unescaped.push_back(FEND);
        } else if (next == TFESC) {
            m_unescaped.push_back(FESC);
        } else {
            // Passed through as it stands, and the byte after it is not read as an escape.
            ++m_badEscapes;
            m_unescaped.push_back(b);
            m_unescaped.push_back(next);
        }
    }
    m_onFrame(m_unescaped);
}

void sortLogPaths(std::vector<std::string>& paths) {
    const auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
    };
    std::stable_sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [&](char x, char y) { return lower(x) < lower(y); });
    });
}

namespace {

/// Classifies frames and decodes beacons into a run state, counting what it sees.
class LogDecoder {
public:
    LogDecoder(RunState& state, const FrameObserver& onFrame)
        : m_state(state), m_onFrame(onFrame), m_firstPosition(state.beacons.beaconCount() + 1),
          m_deframer([this](FrameBytes frame) { handle(frame); }) {}

    void feed(std::span<const std::uint8_t> bytes) { m_deframer.feed(bytes); }

    LogStats finish() {
        m_deframer.finish();
        m_stats.badEscapes = m_deframer.badEscapes();
        m_stats.bytesBeforeFirstFend = m_deframer.bytesBeforeFirstFend();
        m_stats.unterminatedLastFrame = m_deframer.unterminatedLastFrame();
        if (m_firstDated > 0) {
            m_stats.firstStamp = m_state.beacons.stamp(m_firstDated);
            m_stats.lastStamp = m_state.beacons.stamp(m_lastDated);
        }
        return m_stats;
    }

    int firstPosition() const { return m_firstPosition; }

private:
    void handle(FrameBytes frame) {
        ++m_stats.frames;
        if (m_onFrame)
            m_onFrame(frame);
        if (isBeaconFrame(frame)) {
            decodeBeacon(frame, m_state.lastStamp, m_state.beacons);
            ++m_stats.beacons;
            if (m_state.lastStamp.empty()) {
                ++m_stats.beaconsWithoutTime;
            } else {
                m_lastDated = m_state.beacons.beaconCount();
                if (m_firstDated == 0)
                    m_firstDated = m_lastDated;
            }
            return;
        }
        if (isTextTimestamp(frame)) {
            ++m_stats.textTimestamps;
            m_state.lastStamp.assign(frame.begin() + 1, frame.end());
            return;
        }
        if (auto stamp = binaryTimestamp(frame)) {
            ++m_stats.binaryTimestamps;
            m_state.lastStamp = std::move(*stamp);
            return;
        }
        ++m_stats.otherFrames;
        if (frame.size() >= beaconMarkerPosition && frame[beaconMarkerPosition - 1] == beaconMarker)
            ++m_stats.nearMisses;
    }

    RunState& m_state;
    const FrameObserver& m_onFrame;
    LogStats m_stats;
    int m_firstPosition;
    int m_firstDated = 0;
    int m_lastDated = 0;
    KissDeframer m_deframer;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

LogStats decodeLogBytes(std::span<const std::uint8_t> bytes, RunState& state,
                        const FrameObserver& onFrame) {
    LogDecoder decoder(state, onFrame);
    decoder.feed(bytes);
    return decoder.finish();
}

LogReadError::LogReadError(std::string path, std::string reason)
    : std::runtime_error("cannot read " + path + ": " + reason), m_path(std::move(path)),
      m_reason(std::move(reason)) {}

LogStats readLogFile(const std::filesystem::path& path, RunState& state,
                     const FrameObserver& onFrame) {
    const std::string shownPath = path.string();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw LogReadError(shownPath, std::strerror(EISDIR));
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(shownPath.c_str(), "rb"));
    if (!file)
        throw LogReadError(shownPath, std::strerror(errno));
    std::setvbuf(file.get(), nullptr, _IONBF, 0); // our blocks go straight to read(2)

    const std::string stampBefore = state.lastStamp;
    LogDecoder decoder(state, onFrame);
    constexpr std::size_t blockSize = std::size_t{1} << 20;
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(blockSize);
    for (;;) {
        const std::size_t n = std::fread(block.get(), 1, blockSize, file.get());
        if (n > 0)
            decoder.feed({block.get(), n});
        if (n < blockSize) {
            if (std::ferror(file.get())) {
                const int error = errno;
                state.beacons.truncate(decoder.firstPosition() - 1);
                state.lastStamp = stampBefore;
                throw LogReadError(shownPath, std::strerror(error ? error : EIO));
            }
            break;
        }
    }
    return decoder.finish();
}

} // namespace vesk
