#include "summary_stream.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <map>

namespace vesk {

namespace {

// Unsigned numbers seven bits a byte, the low ones first.
template <typename Bytes>
[[gnu::always_inline]] inline void putDelta(Bytes& bytes, std::uint64_t delta) {
    while (delta >= 0x80)
        [[unlikely]] {
            bytes.push_back(static_cast<std::uint8_t>(delta | 0x80));
            delta >>= 7;
        }
    bytes.push_back(static_cast<std::uint8_t>(delta));
}

template <typename Next> std::uint64_t takeDelta(Next next) {
    std::uint64_t delta = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = next();
        delta |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return delta;
    }
}

/// Signed numbers as unsigned ones, small either way.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t u) {
    return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

/// Writes to a spill stream as to a byte vector.
struct SpillWriter {
    SpillBytes& bytes;
    void push_back(std::uint8_t b) { bytes.push(b); }
};

} // namespace

/// Spacings counted by size: most are small.
class StreamingSummary::Histogram {
public:
    void add(UnixSeconds spacing, std::uint64_t n = 1) {
        assert(spacing > 0);
        m_total += n;
        if (spacing < denseLimit) {
            const auto i = static_cast<std::size_t>(spacing);
            if (m_dense.size() <= i)
                m_dense.resize(i + 1);
            m_dense[i] += n;
        } else {
            m_sparse[spacing] += n;
        }
    }
    /// Takes back one spacing that was added.
    void remove(UnixSeconds spacing) {
        assert(spacing > 0 && m_total > 0);
        --m_total;
        if (spacing < denseLimit) {
            assert(static_cast<std::size_t>(spacing) < m_dense.size());
            --m_dense[static_cast<std::size_t>(spacing)];
        } else if (const auto it = m_sparse.find(spacing);
                   it != m_sparse.end() && --it->second == 0) {
            m_sparse.erase(it);
        }
    }
    void add(const Histogram& other) {
        if (m_dense.size() < other.m_dense.size())
            m_dense.resize(other.m_dense.size());
        for (std::size_t i = 0; i < other.m_dense.size(); ++i)
            m_dense[i] += other.m_dense[i];
        for (const auto& [spacing, count] : other.m_sparse)
            m_sparse[spacing] += count;
        m_total += other.m_total;
    }
    /// The spacing at index total / 2 in ascending order, as nth_element picks it.
    std::optional<UnixSeconds> median() const {
        if (m_total == 0)
            return std::nullopt;
        std::uint64_t seen = 0;
        const std::uint64_t wanted = m_total / 2;
        for (std::size_t i = 0; i < m_dense.size(); ++i) {
            seen += m_dense[i];
            if (seen > wanted)
                return static_cast<UnixSeconds>(i);
        }
        for (const auto& [spacing, count] : m_sparse) {
            seen += count;
            if (seen > wanted)
                return spacing;
        }
        return std::nullopt; // not reached
    }

private:
    static constexpr UnixSeconds denseLimit = 1 << 16;
    std::vector<std::uint64_t> m_dense;
    std::map<UnixSeconds, std::uint64_t> m_sparse;
    std::uint64_t m_total = 0;
};

namespace {

/// "2021-03-01 00:00:50": the one text a stamp with this time can have.
StampText stampFor(UnixSeconds t) {
    char iso[isoUtcLength];
    if (!writeIsoUtc(t, iso))
        return {};
    iso[10] = ' ';
    return StampText({iso, stampLength});
}

/// stampTime of stamps of the usual form (yyyy-mm-dd hh:mm:ss, digits checked), with the
/// date worked out once for stamps of one day.
class TextClock {
public:
    UnixSeconds time(const char* s) {
        std::uint64_t head; // yyyy-mm-
        std::uint16_t day;  // dd
        std::memcpy(&head, s, sizeof head);
        std::memcpy(&day, s + sizeof head, sizeof day);
        if (!m_hasDate || head != m_head || day != m_day) {
            const auto midnight = parseUtc({s, dateLength});
            if (!midnight)
                return noTime;
            m_hasDate = true;
            m_head = head;
            m_day = day;
            m_midnight = *midnight;
        }
        int hour, minute, second;
        if constexpr (std::endian::native == std::endian::little) {
            // "hh:mm:ss" in one word: each pair's tens times ten plus its units, at once (a
            // byte each, at most 99), then each checked by the carry into its top bit.
            std::uint64_t v;
            std::memcpy(&v, s + 11, sizeof v);
            const std::uint64_t digits = (v - 0x3030003030003030) & 0xFFFF00FFFF00FFFF;
            const std::uint64_t pairs = digits * 10 + (digits >> 8);
            if ((pairs + 0x0044000044000068) & 0x0080000080000080) // 128 - 60, 128 - 24
                return noTime;
            hour = static_cast<int>(pairs & 0xFF);
            minute = static_cast<int>(pairs >> 24 & 0xFF);
            second = static_cast<int>(pairs >> 48 & 0xFF);
        } else {
            const auto twoDigits = [s](int at) {
                return (s[at] - '0') * 10 + (s[at + 1] - '0');
            };
            hour = twoDigits(11);
            minute = twoDigits(14);
            second = twoDigits(17);
            if (hour > 23 || minute > 59 || second > 59)
                return noTime;
        }
        return m_midnight + hour * 3600 + minute * 60 + second;
    }

private:
    static constexpr std::size_t dateLength = 10;
    bool m_hasDate = false;
    std::uint64_t m_head = 0;
    std::uint16_t m_day = 0;
    UnixSeconds m_midnight = 0;
};

/// stampTime of beacons' stamps, those of the usual form through a TextClock.
class StampClock {
public:
    UnixSeconds time(const BeaconList::Beacon& b) {
        if (!b.hasUsualStamp()) {
            const StampText stamp = b.stamp();
            return stampTime(stamp.view());
        }
        char text[stampLength];
        b.writeStamp(text);
        return m_text.time(text);
    }

private:
    TextClock m_text;
};

} // namespace

/// Works out one piece: its runs, spacings and time checks, beacon by beacon in file order.
class StreamingSummary::Builder {
public:
    Builder(const StreamingSummary& summary, Piece& piece)
        : m_gap(summary.m_settings.passGap),
          m_fileTime(summary.m_fileTime.value_or(std::numeric_limits<UnixSeconds>::max())),
          m_missionStart(
              summary.m_settings.missionStart.value_or(std::numeric_limits<UnixSeconds>::min())),
          m_piece(piece), m_position(piece.firstPosition) {}

    /// `n` beacons without a time: they join the run of the timed beacon before them.
    [[gnu::always_inline]] void untimed(int n) {
        if (!m_open) {
            m_piece.untimedFirst += n;
        } else {
            m_run.beacons += n;
            m_run.lastPosition = m_position + n - 1;
        }
        m_position += n;
    }

    /// `n` beacons received at `t`. Inlined: it runs once a stretch, in the reader's threads.
    /// The open run is kept here, not in the piece's list, until the next one starts.
    [[gnu::always_inline]] void timed(UnixSeconds t, int n) {
        Piece& p = m_piece;
        const std::uint64_t count = static_cast<std::uint64_t>(n);
        if (t > m_fileTime) [[unlikely]]
            p.afterFileTime.add(m_position, t, count);
        if (t < m_missionStart) [[unlikely]]
            p.beforeMissionStart.add(m_position, t, count);
        const int last = m_position + n - 1;
        // The open run ends at the last time (p.lastTime): going on, t cannot step back.
        if (m_open && goesOn(m_run, t, m_gap)) [[likely]] {
            if (t > m_run.end) {
                putDelta(p.pool, static_cast<std::uint64_t>(t - m_run.end));
                m_run.poolEnd = p.pool.size();
                spacing(t - m_run.end);
            }
            m_run.end = t;
            m_run.timed += n;
            m_run.beacons += n;
            m_run.lastPosition = last;
            m_position += n;
            return;
        }
        if (!m_open) { // checked against the time before the piece in add()
            p.firstTime = t;
            p.firstTimedPosition = m_position;
        } else {
            if (t < m_run.end - allowedBackstepSeconds)
                p.backwards.add(m_position, t, 1); // the others have its time
            p.runs.push_back(m_run);
        }
        m_open = true;
        m_run = {t, t, n, n, m_position, last, p.pool.size(), p.pool.size()};
        m_position += n;
    }

    /// The spacings counted, into the piece's list, and the runs it closes for sure encoded.
    void finish() {
        Piece& p = m_piece;
        if (m_open) {
            p.runs.push_back(m_run);
            p.lastTime = m_run.end;
        }
        for (const std::uint16_t s : p.smallTouched) {
            p.spacings.emplace_back(s, p.smallSpacings[s]);
            p.smallSpacings[s] = 0;
        }
        p.smallTouched.clear();
        encodeMiddleRuns(p);
    }

private:
    [[gnu::always_inline]] void spacing(UnixSeconds s) {
        Piece& p = m_piece;
        if (s < static_cast<UnixSeconds>(smallSpacingCount)) {
            if (p.smallSpacings[static_cast<std::size_t>(s)]++ == 0)
                p.smallTouched.push_back(static_cast<std::uint16_t>(s));
        } else {
            p.spacings.emplace_back(s, 1);
        }
    }

    UnixSeconds m_gap;
    UnixSeconds m_fileTime, m_missionStart; // none: the farthest time either way
    Piece& m_piece;
    int m_position;
    bool m_open = false; // a timed beacon was seen: m_run is the last run
    Run m_run;
};

StreamingSummary::StreamingSummary(Settings settings)
    : m_settings(std::move(settings)), m_logSpacings(std::make_unique<Histogram>()),
      m_spacings(std::make_unique<Histogram>()) {
    m_zoneTable = zoneTable(m_settings.limits);
    m_anyLimits = std::any_of(m_settings.limits.begin(), m_settings.limits.end(),
                              [](const ChannelLimits& l) { return l.any(); });
}

StreamingSummary::~StreamingSummary() = default;

void StreamingSummary::encodeMiddleRuns(Piece& piece) {
    // The first run may go on the run before the piece and the one after the first is
    // encoded against that, and the last may go on: only those between are closed for sure.
    const std::vector<Run>& runs = piece.runs;
    for (std::size_t i = 2; i < runs.size(); ++i) {
        if (i + 1 < runs.size())
            encodeRun(piece.middleRuns, runs[i], RunCoder::after(runs[i - 1]));
        noteOrder(runs[i - 1], runs[i], piece.middleInOrder, piece.middleApart);
    }
}

void StreamingSummary::noteOrder(const Run& before, const Run& run, bool& inOrder, bool& apart) {
    inOrder = inOrder && run.start >= before.start;
    apart = apart && run.start >= before.end;
}

void StreamingSummary::countZones(Piece& piece, const ChannelBytes& bytes, int k,
                                  int stretch) const {
    for (int c = 0; c < channelCount; ++c) {
        // Normal is counted too, and left out in add(): no branch on the zone.
        const LimitZone zone = m_zoneTable[c][bytes[static_cast<std::size_t>(c)]];
        Piece::Zone& z = piece.zones[c][static_cast<int>(zone)];
        if (z.count++ == 0) {
            z.first = k;
            z.firstStretch = stretch;
        }
        z.last = k;
        z.lastStretch = stretch;
    }
}

void StreamingSummary::startPiece(Piece& piece, int firstPosition) const {
    piece.firstPosition = firstPosition;
    piece.count = 0;
    piece.untimedFirst = 0;
    piece.runs.clear();
    piece.middleRuns.clear();
    piece.middleInOrder = piece.middleApart = true;
    piece.pool.clear();
    piece.spacings.clear();
    piece.firstTime = piece.lastTime = noTime;
    piece.firstTimedPosition = 0;
    piece.afterFileTime = piece.beforeMissionStart = piece.backwards = {};
    piece.keys.clear();
    if (piece.smallSpacings.size() != smallSpacingCount)
        piece.smallSpacings.assign(smallSpacingCount, 0);
    for (auto& channel : piece.zones)
        for (Piece::Zone& zone : channel)
            zone.count = 0;
}

void StreamingSummary::prepare(Piece& piece, const StampBatch& batch, int firstPosition) const {
    assert(!needsBeacons());
    assert(!m_anyLimits || batch.channels.size() == batch.leading + [&batch] {
        std::size_t n = 0;
        for (const StampBatch::Stretch& stretch : batch.stretches)
            n += stretch.beacons;
        return n;
    }());
    startPiece(piece, firstPosition);
    Builder builder(*this, piece);
    // Limit zones by beacon; `stretch` -1 is the leading beacons.
    int k = 0;
    const auto zones = [&](int n, int stretch) {
        if (!m_anyLimits) {
            k += n;
            return;
        }
        for (const int end = k + n; k < end; ++k)
            countZones(piece, batch.channels[static_cast<std::size_t>(k)], k + 1, stretch);
    };
    if (batch.leading > 0) {
        const int n = static_cast<int>(batch.leading);
        const UnixSeconds t = stampTime(batch.leadingStamp);
        if (t == noTime)
            builder.untimed(n);
        else
            builder.timed(t, n);
        zones(n, -1);
    }
    TextClock clock;
    for (std::size_t i = 0; i < batch.stretches.size(); ++i) {
        const StampBatch::Stretch& stretch = batch.stretches[i];
        const int n = static_cast<int>(stretch.beacons);
        const UnixSeconds t = clock.time(stretch.stamp.data());
        if (t == noTime)
            builder.untimed(n);
        else
            builder.timed(t, n);
        zones(n, static_cast<int>(i));
    }
    builder.finish();
    piece.count = k;
    if (!m_anyLimits)
        return;
    const auto stampOf = [&batch](int stretch) {
        return stretch < 0
                   ? StampText(batch.leadingStamp)
                   : StampText({batch.stretches[static_cast<std::size_t>(stretch)].stamp.data(),
                                stampLength});
    };
    for (auto& channel : piece.zones)
        for (Piece::Zone& z : channel)
            if (z.count) {
                z.firstStamp = stampOf(z.firstStretch);
                z.lastStamp = stampOf(z.lastStretch);
            }
}

void StreamingSummary::prepare(Piece& piece, const BeaconList& batch, int firstPosition) const {
    const int count = batch.beaconCount();
    startPiece(piece, firstPosition);
    piece.count = count;
    Builder builder(*this, piece);
    StampClock clock;
    for (int k = 1; k <= count; ++k) {
        const BeaconList::Beacon b = batch.beacon(k);
        const UnixSeconds t = clock.time(b);
        if (t == noTime) {
            builder.untimed(1);
        } else {
            builder.timed(t, 1);
            if (m_settings.findDuplicates)
                piece.keys.push_back({frameIdentityHash(b), t, firstPosition + k - 1});
        }
        if (!m_anyLimits)
            continue;
        ChannelBytes bytes;
        for (int c = 0; c < channelCount; ++c)
            bytes[static_cast<std::size_t>(c)] = b.channelByte(c);
        countZones(piece, bytes, k, 0);
    }
    builder.finish();
    if (!m_anyLimits)
        return;
    for (auto& channel : piece.zones)
        for (Piece::Zone& z : channel)
            if (z.count) {
                z.firstStamp = batch.stamp(z.first);
                z.lastStamp = batch.stamp(z.last);
            }
}

void StreamingSummary::commitLogSpacings() {
    m_spacings->add(*m_logSpacings);
    *m_logSpacings = {};
}

void StreamingSummary::beginLog(std::optional<UnixSeconds> fileTime) {
    commitLogSpacings();
    m_fileTime = fileTime;
    m_checks = {};
    m_previous = noTime;
    m_logFirst = 0;
    ++m_log;
    m_mark.runBytes = m_runBytes.size();
    m_mark.closedRuns = m_closedRuns;
    m_mark.coder = m_coder;
    m_mark.last = m_last;
    m_mark.inOrder = m_inOrder;
    m_mark.apart = m_apart;
    m_mark.firstRunPosition = m_firstRunPosition;
    m_mark.pool = m_pool.size();
    m_mark.keys = m_keys.size();
    m_mark.leading = m_leading;
    m_mark.leadingFirst = m_leadingFirst;
    m_mark.leadingLast = m_leadingLast;
    m_mark.zones = m_zones;
}

void StreamingSummary::dropLog() {
    m_runBytes.truncate(m_mark.runBytes);
    m_closedRuns = m_mark.closedRuns;
    m_coder = m_mark.coder;
    m_last = m_mark.last;
    m_inOrder = m_mark.inOrder;
    m_apart = m_mark.apart;
    m_firstRunPosition = m_mark.firstRunPosition;
    m_pool.truncate(m_mark.pool);
    m_keys.resize(m_mark.keys);
    m_leading = m_mark.leading;
    m_leadingFirst = m_mark.leadingFirst;
    m_leadingLast = m_mark.leadingLast;
    m_zones = m_mark.zones;
    *m_logSpacings = {};
    if (m_logFirst > 0)
        std::erase_if(m_flagged, [&](const auto& entry) { return entry.first >= m_logFirst; });
    m_checks = {};
    m_logFirst = 0;
}

TimeChecks StreamingSummary::endLog() {
    commitLogSpacings();
    return m_checks;
}

void StreamingSummary::add(const Piece& piece) {
    if (m_logFirst == 0 && piece.count > 0)
        m_logFirst = piece.firstPosition;
    if (piece.untimedFirst > 0) { // they join the run of the beacon with a time before them
        const int first = piece.firstPosition, last = first + piece.untimedFirst - 1;
        if (m_last) {
            m_last->beacons += piece.untimedFirst;
            m_last->lastPosition = last;
        } else {
            if (m_leading == 0)
                m_leadingFirst = first;
            m_leading += piece.untimedFirst;
            m_leadingLast = last;
        }
    }
    if (piece.firstTime != noTime) {
        const auto flag = [&](TimeFlag& f, const FlagPart& part) {
            if (part.count == 0)
                return;
            if (f.count == 0) {
                f.firstPosition = part.firstPosition;
                m_flagged.emplace(part.firstPosition, part.firstTime);
            }
            f.count += part.count;
        };
        flag(m_checks.afterFileTime, piece.afterFileTime);
        flag(m_checks.beforeMissionStart, piece.beforeMissionStart);
        if (m_previous != noTime && piece.firstTime < m_previous - allowedBackstepSeconds)
            flag(m_checks.backwards, {1, piece.firstTimedPosition, piece.firstTime});
        flag(m_checks.backwards, piece.backwards);
        m_previous = piece.lastTime;
    }
    if (!piece.runs.empty())
        addRuns(piece);
    for (const auto& [spacing, count] : piece.spacings)
        m_logSpacings->add(spacing, count);
    for (const Piece::KeyPart& key : piece.keys)
        m_keys.push_back({key.identity, key.time, key.position, m_log});
    if (!m_anyLimits)
        return;
    for (int c = 0; c < channelCount; ++c)
        for (int zone = 0; zone < limitZoneCount; ++zone) {
            const Piece::Zone& from = piece.zones[c][zone];
            if (from.count == 0 || zone == static_cast<int>(LimitZone::Normal))
                continue;
            ZoneState& to = m_zones[c][zone];
            if (to.count.count == 0) {
                to.count.firstPosition = piece.firstPosition + from.first - 1;
                to.firstStamp = from.firstStamp;
            }
            to.count.count += from.count;
            to.count.lastPosition = piece.firstPosition + from.last - 1;
            to.lastStamp = from.lastStamp;
        }
}

void StreamingSummary::addRuns(const Piece& piece) {
    const std::vector<Run>& runs = piece.runs;
    const Run& first = runs.front();
    const bool join = m_last && goesOn(*m_last, first.start, m_settings.passGap);
    if (join && first.start > m_last->end) {
        SpillWriter pool{m_pool};
        putDelta(pool, static_cast<std::uint64_t>(first.start - m_last->end));
        m_logSpacings->add(first.start - m_last->end);
    }
    // The piece's seconds follow on, its runs' in their order.
    const std::uint64_t base = m_pool.size();
    m_pool.append(piece.pool.data(), piece.pool.size());
    const auto rebased = [base](Run run) {
        run.poolBegin += base;
        run.poolEnd += base;
        return run;
    };
    // A new run closes the one before it.
    const auto follow = [&](const Run& run) {
        noteOrder(*m_last, run, m_inOrder, m_apart);
        closeRun();
        m_last = rebased(run);
    };
    if (join) {
        Run& last = *m_last;
        last.end = first.end;
        last.timed += first.timed;
        last.beacons += first.beacons;
        last.lastPosition = first.lastPosition;
        last.poolEnd = base + first.poolEnd;
    } else if (m_last) {
        follow(first);
    } else {
        if (m_firstRunPosition == 0)
            m_firstRunPosition = first.firstPosition;
        m_last = rebased(first);
    }
    if (runs.size() == 1)
        return;
    follow(runs[1]);
    if (runs.size() == 2)
        return;
    // Those between were encoded where the piece was worked out.
    const Run& beforeLast = runs[runs.size() - 2];
    if (runs.size() > 3) {
        closeRun();
        m_runBytes.append(piece.middleRuns.data(), piece.middleRuns.size());
        m_closedRuns += runs.size() - 3;
        m_coder = RunCoder::after(rebased(beforeLast));
        m_last = rebased(runs.back());
    } else {
        follow(runs.back());
    }
    m_inOrder = m_inOrder && piece.middleInOrder;
    m_apart = m_apart && piece.middleApart;
}

template <typename Bytes>
void StreamingSummary::encodeRun(Bytes& out, const Run& run, const RunCoder& before) {
    putDelta(out, zigzag(run.start - before.start));
    putDelta(out, static_cast<std::uint64_t>(run.end - run.start));
    putDelta(out, static_cast<std::uint64_t>(run.timed));
    putDelta(out, static_cast<std::uint64_t>(run.beacons - run.timed));
    putDelta(out, zigzag(run.firstPosition - before.lastPosition));
    putDelta(out, static_cast<std::uint64_t>(run.lastPosition - run.firstPosition));
    putDelta(out, run.poolEnd - run.poolBegin);
}

void StreamingSummary::closeRun() {
    assert(m_last && m_last->poolBegin == m_coder.poolEnd);
    const Run& run = *m_last;
    SpillWriter out{m_runBytes};
    encodeRun(out, run, m_coder);
    m_coder = RunCoder::after(run);
    ++m_closedRuns;
    m_last.reset();
}

template <typename Visit> void StreamingSummary::forEachRun(Visit visit) const {
    // Read a piece at a time and decoded from memory; a piece is topped up while less than a
    // whole encoded run is left in it.
    constexpr std::size_t piece = std::size_t{64} << 10;
    constexpr std::size_t longestRun = 7 * 10; // seven numbers of at most ten bytes
    std::vector<std::uint8_t> bytes(piece + longestRun);
    const std::uint64_t total = m_runBytes.size();
    std::uint64_t read = 0;
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p;
    const auto next = [&p] {
        return *p++;
    };
    RunCoder coder;
    for (std::size_t i = 0; i < m_closedRuns; ++i) {
        if (static_cast<std::size_t>(end - p) < longestRun && read < total) {
            const std::size_t left = static_cast<std::size_t>(end - p);
            std::memmove(bytes.data(), p, left);
            const auto more =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece, total - read));
            m_runBytes.read(read, more, bytes.data() + left);
            read += more;
            p = bytes.data();
            end = p + left + more;
        }
        Run run;
        run.start = coder.start + unzigzag(takeDelta(next));
        run.end = run.start + static_cast<UnixSeconds>(takeDelta(next));
        run.timed = static_cast<int>(takeDelta(next));
        run.beacons = run.timed + static_cast<int>(takeDelta(next));
        run.firstPosition = coder.lastPosition + static_cast<int>(unzigzag(takeDelta(next)));
        run.lastPosition = run.firstPosition + static_cast<int>(takeDelta(next));
        run.poolBegin = coder.poolEnd;
        run.poolEnd = run.poolBegin + takeDelta(next);
        assert(p <= end);
        coder = RunCoder::after(run);
        visit(run);
    }
    if (m_last)
        visit(*m_last);
}

std::optional<std::vector<StreamingSummary::Run>> StreamingSummary::runsOutOfOrder() const {
    if (m_inOrder) // a log in time order is
        return std::nullopt;
    std::vector<Run> runs;
    forEachRun([&](const Run& run) { runs.push_back(run); });
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run& a, const Run& b) { return a.start < b.start; });
    return runs;
}

template <typename Visit> void StreamingSummary::forEachInTimeOrder(Visit visit) const {
    if (const auto runs = runsOutOfOrder())
        std::for_each(runs->begin(), runs->end(), visit);
    else
        forEachRun(visit);
}

LimitCounts StreamingSummary::limitCounts() const {
    LimitCounts counts{};
    for (int c = 0; c < channelCount; ++c)
        for (int zone = 0; zone < limitZoneCount; ++zone)
            counts[c][zone] = m_zones[c][zone].count;
    return counts;
}

StampText StreamingSummary::stamp(int position) const {
    if (const auto it = m_flagged.find(position); it != m_flagged.end())
        return stampFor(it->second);
    for (const auto& channel : m_zones)
        for (const ZoneState& z : channel) {
            if (z.count.count && z.count.firstPosition == position)
                return z.firstStamp;
            if (z.count.count && z.count.lastPosition == position)
                return z.lastStamp;
        }
    return {};
}

std::optional<UnixSeconds> StreamingSummary::interval() const {
    // The spacings within each run are counted as it is read. Where runs overlap in time,
    // those give way to the spacings of their seconds merged; between groups of runs that
    // overlap, the spacing from one group's end to the next one's start counts.
    Histogram spacings = *m_spacings;
    spacings.add(*m_logSpacings);
    // Runs one after another in time, each more than a pass gap after the one before (else
    // it would go on that run): nothing overlaps and nothing counts between them.
    if (m_apart)
        return spacings.median();
    std::vector<Run> group;
    std::vector<UnixSeconds> seconds;
    std::vector<std::uint8_t> deltas;
    UnixSeconds previousEnd = noTime, groupEnd = noTime;
    const auto closeGroup = [&] {
        if (group.empty())
            return;
        const UnixSeconds start = group.front().start;
        if (previousEnd != noTime && start > previousEnd &&
            start - previousEnd <= m_settings.passGap)
            spacings.add(start - previousEnd);
        if (group.size() > 1) {
            seconds.clear();
            for (const Run& run : group) {
                deltas.resize(run.poolEnd - run.poolBegin);
                m_pool.read(run.poolBegin, deltas.size(), deltas.data());
                const std::uint8_t* p = deltas.data();
                const std::uint8_t* const end = p + deltas.size();
                UnixSeconds t = run.start;
                seconds.push_back(t);
                while (p < end) {
                    const auto delta = static_cast<UnixSeconds>(takeDelta([&p] { return *p++; }));
                    spacings.remove(delta);
                    t += delta;
                    seconds.push_back(t);
                }
            }
            std::sort(seconds.begin(), seconds.end());
            seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
            for (std::size_t k = 1; k < seconds.size(); ++k)
                spacings.add(seconds[k] - seconds[k - 1]);
        }
        previousEnd = groupEnd;
        group.clear();
    };
    forEachInTimeOrder([&](const Run& run) {
        if (!group.empty() && run.start >= groupEnd)
            closeGroup();
        if (group.empty())
            groupEnd = run.end;
        groupEnd = std::max(groupEnd, run.end);
        group.push_back(run);
    });
    closeGroup();
    return spacings.median();
}

void StreamingSummary::visitPasses(std::optional<UnixSeconds> beaconInterval,
                                   const std::function<void(std::span<const Pass>)>& visit) const {
    if (!m_last) {
        if (m_leading > 0) { // no beacon has a time: one pass without times
            Pass pass;
            pass.beacons = m_leading;
            pass.firstPosition = m_leadingFirst;
            pass.lastPosition = m_leadingLast;
            visit(std::span<const Pass>(&pass, 1));
        }
        return;
    }
    std::vector<Pass> block;
    block.reserve(passBlock);
    Pass pass;
    bool open = false;
    const auto finish = [&] {
        if (beaconInterval)
            pass.share = passShare(pass.end - pass.start, pass.timedBeacons, *beaconInterval);
        block.push_back(pass);
        if (block.size() == passBlock) {
            visit(block);
            block.clear();
        }
    };
    forEachInTimeOrder([&](const Run& run) {
        if (open && run.start - pass.end > m_settings.passGap) {
            finish();
            open = false;
        }
        if (!open) {
            pass = {};
            pass.start = run.start;
            pass.end = run.end;
            pass.firstPosition = run.firstPosition;
            pass.lastPosition = run.lastPosition;
            open = true;
        }
        pass.end = std::max(pass.end, run.end);
        pass.timedBeacons += run.timed;
        pass.beacons += run.beacons;
        pass.firstPosition = std::min(pass.firstPosition, run.firstPosition);
        pass.lastPosition = std::max(pass.lastPosition, run.lastPosition);
        if (run.firstPosition == m_firstRunPosition && m_leading > 0) { // the first run read
            pass.beacons += m_leading;
            pass.firstPosition = std::min(pass.firstPosition, m_leadingFirst);
            pass.lastPosition = std::max(pass.lastPosition, m_leadingLast);
        }
    });
    finish();
    if (!block.empty())
        visit(block);
}

Duplicates StreamingSummary::duplicates() {
    // As findDuplicates, over keys: in time order within equal frames, a reception joins the
    // first open group that started at most the window before it and has none of its log.
    Duplicates result;
    std::vector<Key>& keys = m_keys;
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.identity != b.identity ? a.identity < b.identity
               : a.time != b.time       ? a.time < b.time
                                        : a.position < b.position;
    });
    struct Group {
        UnixSeconds start;
        std::vector<int> logs;
        bool closed = false;
    };
    std::vector<Group> open;
    const auto close = [&](Group& g) {
        if (g.logs.size() > 1) {
            ++result.repeatedBeacons;
            result.extraReceptions += g.logs.size() - 1;
        }
        g.closed = true;
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i].identity != keys[i - 1].identity) {
            for (Group& g : open)
                close(g);
            open.clear();
        }
        const Key& key = keys[i];
        for (Group& g : open)
            if (key.time - g.start > duplicateWindowSeconds)
                close(g);
        std::erase_if(open, [](const Group& g) { return g.closed; });
        Group* joined = nullptr;
        for (Group& g : open)
            if (std::find(g.logs.begin(), g.logs.end(), key.log) == g.logs.end()) {
                joined = &g;
                break;
            }
        if (joined)
            joined->logs.push_back(key.log);
        else
            open.push_back({key.time, {key.log}});
    }
    for (Group& g : open)
        close(g);
    return result;
}

} // namespace vesk
