#include "summary_stream.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numeric>

namespace vesk {

namespace {

void putDelta(std::vector<std::uint8_t>& pool, std::uint64_t delta) {
    while (delta >= 0x80) {
        pool.push_back(static_cast<std::uint8_t>(delta | 0x80));
        delta >>= 7;
    }
    pool.push_back(static_cast<std::uint8_t>(delta));
}

std::uint64_t takeDelta(const std::uint8_t*& p) {
    std::uint64_t delta = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *p++;
        delta |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return delta;
    }
}

/// Spacings counted by size: most are small.
class Histogram {
public:
    void add(UnixSeconds spacing) {
        assert(spacing > 0);
        ++m_total;
        if (spacing < denseLimit) {
            const auto i = static_cast<std::size_t>(spacing);
            if (m_dense.size() <= i)
                m_dense.resize(i + 1);
            ++m_dense[i];
        } else {
            ++m_sparse[spacing];
        }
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

/// "2021-03-01 00:00:50": the one text a stamp with this time can have.
StampText stampFor(UnixSeconds t) {
    char iso[isoUtcLength];
    if (!writeIsoUtc(t, iso))
        return {};
    iso[10] = ' ';
    return StampText({iso, stampLength});
}

/// stampTime of beacons' stamps, read from the packed digits, with the date worked out once
/// for stamps of one day.
class StampClock {
public:
    UnixSeconds time(const BeaconList::Beacon& b) {
        if (!b.hasUsualStamp()) {
            const StampText stamp = b.stamp();
            return stampTime(stamp.view());
        }
        const detail::PackedStamp& packed = b.usualStamp();
        std::uint32_t date; // yyyymmdd
        std::memcpy(&date, packed.data(), sizeof date);
        if (!m_hasDate || date != m_date) {
            char text[stampLength];
            b.writeStamp(text);
            const auto midnight = parseUtc({text, dateLength});
            if (!midnight)
                return noTime;
            m_hasDate = true;
            m_date = date;
            m_midnight = *midnight;
        }
        // A nibble over 9 is no digit, as its character would be none.
        const auto twoDigits = [&packed](std::size_t at, int most) {
            const int high = packed[at] >> 4, low = packed[at] & 0x0F;
            const int value = high * 10 + low;
            return high > 9 || low > 9 || value > most ? -1 : value;
        };
        const int hour = twoDigits(4, 23), minute = twoDigits(5, 59), second = twoDigits(6, 59);
        if (hour < 0 || minute < 0 || second < 0)
            return noTime;
        return m_midnight + hour * 3600 + minute * 60 + second;
    }

private:
    static constexpr std::size_t dateLength = 10; // yyyy-mm-dd
    bool m_hasDate = false;
    std::uint32_t m_date = 0;
    UnixSeconds m_midnight = 0;
};

} // namespace

StreamingSummary::StreamingSummary(Settings settings) : m_settings(std::move(settings)) {
    m_zoneTable = zoneTable(m_settings.limits);
    m_anyLimits = std::any_of(m_settings.limits.begin(), m_settings.limits.end(),
                              [](const ChannelLimits& l) { return l.any(); });
}

void StreamingSummary::prepare(Piece& piece, const BeaconList& batch, int firstPosition) const {
    const int count = batch.beaconCount();
    piece.firstPosition = firstPosition;
    piece.times.resize(static_cast<std::size_t>(count));
    piece.identities.resize(m_settings.findDuplicates ? static_cast<std::size_t>(count) : 0);
    for (auto& channel : piece.zones)
        for (Piece::Zone& zone : channel)
            zone.count = 0;
    StampClock clock;
    for (int k = 1; k <= count; ++k) {
        const BeaconList::Beacon b = batch.beacon(k);
        const auto i = static_cast<std::size_t>(k - 1);
        piece.times[i] = clock.time(b);
        if (m_settings.findDuplicates)
            piece.identities[i] = frameIdentityHash(b);
        if (!m_anyLimits)
            continue;
        for (int c = 0; c < channelCount; ++c) {
            const LimitZone zone = m_zoneTable[c][b.channelByte(c)];
            if (zone == LimitZone::Normal)
                continue;
            Piece::Zone& z = piece.zones[c][static_cast<int>(zone)];
            if (z.count++ == 0)
                z.first = k;
            z.last = k;
        }
    }
    if (!m_anyLimits)
        return;
    for (auto& channel : piece.zones)
        for (Piece::Zone& z : channel)
            if (z.count) {
                z.firstStamp = batch.stamp(z.first);
                z.lastStamp = batch.stamp(z.last);
            }
}

void StreamingSummary::beginLog(std::optional<UnixSeconds> fileTime) {
    m_fileTime = fileTime;
    m_checks = {};
    m_previous = noTime;
    m_logFirst = 0;
    ++m_log;
    m_mark.runs = m_runs.size();
    m_mark.pool = m_pool.size();
    m_mark.keys = m_keys.size();
    m_mark.currentRun = m_currentRun;
    m_mark.current.reset();
    if (m_currentRun >= 0)
        m_mark.current = m_runs[static_cast<std::size_t>(m_currentRun)];
    m_mark.leading = m_leading;
    m_mark.leadingFirst = m_leadingFirst;
    m_mark.leadingLast = m_leadingLast;
    m_mark.zones = m_zones;
}

void StreamingSummary::dropLog() {
    m_runs.resize(m_mark.runs);
    m_pool.resize(m_mark.pool);
    m_keys.resize(m_mark.keys);
    m_currentRun = m_mark.currentRun;
    if (m_mark.current)
        m_runs[static_cast<std::size_t>(m_currentRun)] = *m_mark.current;
    m_leading = m_mark.leading;
    m_leadingFirst = m_mark.leadingFirst;
    m_leadingLast = m_mark.leadingLast;
    m_zones = m_mark.zones;
    if (m_logFirst > 0)
        std::erase_if(m_flagged, [&](const auto& entry) { return entry.first >= m_logFirst; });
    m_checks = {};
    m_logFirst = 0;
}

TimeChecks StreamingSummary::endLog() {
    return m_checks;
}

void StreamingSummary::add(const BeaconList& batch, int firstPosition) {
    Piece piece;
    prepare(piece, batch, firstPosition);
    add(piece);
}

void StreamingSummary::add(const Piece& piece) {
    if (m_logFirst == 0 && !piece.times.empty())
        m_logFirst = piece.firstPosition;
    // The deque keeps its elements in place as it grows: the pointer stays valid.
    Run* current = m_currentRun >= 0 ? &m_runs[static_cast<std::size_t>(m_currentRun)] : nullptr;
    for (std::size_t i = 0; i < piece.times.size(); ++i) {
        const UnixSeconds t = piece.times[i];
        const int position = piece.firstPosition + static_cast<int>(i);
        if (t == noTime) {
            // It joins the pass of the beacon with a time before it.
            if (!current) {
                if (m_leading++ == 0)
                    m_leadingFirst = position;
                m_leadingLast = position;
            } else {
                ++current->beacons;
                current->lastPosition = position;
            }
            continue;
        }
        const auto flag = [&](TimeFlag& f) {
            if (f.count == 0)
                m_flagged.emplace(position, t);
            f.add(position);
        };
        if (m_fileTime && t > *m_fileTime)
            flag(m_checks.afterFileTime);
        if (m_settings.missionStart && t < *m_settings.missionStart)
            flag(m_checks.beforeMissionStart);
        if (m_previous != noTime && t < m_previous - allowedBackstepSeconds)
            flag(m_checks.backwards);
        m_previous = t;
        addTimed(t, position, current);
        if (m_settings.findDuplicates)
            m_keys.push_back({piece.identities[i], t, position, m_log});
    }
    if (!m_anyLimits)
        return;
    for (int c = 0; c < channelCount; ++c)
        for (int zone = 0; zone < limitZoneCount; ++zone) {
            const Piece::Zone& from = piece.zones[c][zone];
            if (from.count == 0)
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

void StreamingSummary::addTimed(UnixSeconds t, int position, Run*& current) {
    if (current) {
        Run& run = *current;
        if (t >= run.end && t - run.end <= m_settings.passGap) {
            if (t > run.end)
                putDelta(m_pool, static_cast<std::uint64_t>(t - run.end));
            run.end = t;
            ++run.timed;
            ++run.beacons;
            run.lastPosition = position;
            return;
        }
    }
    current = &m_runs.emplace_back(Run{t, t, 1, 1, position, position, m_pool.size()});
    m_currentRun = static_cast<int>(m_runs.size()) - 1;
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

namespace {

/// The runs in time order (reading order among equal starts).
template <typename Runs> std::vector<std::uint32_t> timeOrder(const Runs& runs) {
    std::vector<std::uint32_t> order(runs.size());
    std::iota(order.begin(), order.end(), 0u);
    const auto earlier = [&](std::uint32_t a, std::uint32_t b) {
        return runs[a].start != runs[b].start ? runs[a].start < runs[b].start : a < b;
    };
    if (!std::is_sorted(order.begin(), order.end(), earlier)) // a log in time order is
        std::sort(order.begin(), order.end(), earlier);
    return order;
}

} // namespace

std::optional<UnixSeconds> StreamingSummary::interval() const {
    // Runs go forward without a pass gap inside; where runs overlap in time, the spacings are
    // those of their times merged, else of each run and between neighbours.
    const std::vector<std::uint32_t> order = timeOrder(m_runs);
    Histogram spacings;
    const auto runSeconds = [&](std::uint32_t r, std::vector<UnixSeconds>& out) {
        const Run& run = m_runs[r];
        const std::uint64_t end = r + 1 < m_runs.size() ? m_runs[r + 1].poolBegin : m_pool.size();
        const std::uint8_t* p = m_pool.data() + run.poolBegin;
        UnixSeconds t = run.start;
        out.push_back(t);
        while (p < m_pool.data() + end) {
            t += static_cast<UnixSeconds>(takeDelta(p));
            out.push_back(t);
        }
    };
    std::vector<UnixSeconds> seconds;
    std::size_t i = 0;
    UnixSeconds previousEnd = noTime;
    while (i < order.size()) {
        // A group: runs that overlap one another in time.
        std::size_t j = i + 1;
        UnixSeconds end = m_runs[order[i]].end;
        while (j < order.size() && m_runs[order[j]].start < end) {
            end = std::max(end, m_runs[order[j]].end);
            ++j;
        }
        const UnixSeconds start = m_runs[order[i]].start;
        if (previousEnd != noTime && start > previousEnd &&
            start - previousEnd <= m_settings.passGap)
            spacings.add(start - previousEnd);
        if (j - i == 1) { // the run's own spacings
            const std::uint32_t r = order[i];
            const std::uint64_t poolEnd =
                r + 1 < m_runs.size() ? m_runs[r + 1].poolBegin : m_pool.size();
            const std::uint8_t* p = m_pool.data() + m_runs[r].poolBegin;
            while (p < m_pool.data() + poolEnd)
                spacings.add(static_cast<UnixSeconds>(takeDelta(p)));
        } else { // the spacings of their seconds merged
            seconds.clear();
            for (std::size_t k = i; k < j; ++k)
                runSeconds(order[k], seconds);
            std::sort(seconds.begin(), seconds.end());
            seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
            for (std::size_t k = 1; k < seconds.size(); ++k)
                spacings.add(seconds[k] - seconds[k - 1]);
        }
        previousEnd = end;
        i = j;
    }
    return spacings.median();
}

void StreamingSummary::visitPasses(std::optional<UnixSeconds> beaconInterval,
                                   const std::function<void(const Pass&)>& visit) const {
    if (m_runs.empty()) {
        if (m_leading > 0) { // no beacon has a time: one pass without times
            Pass pass;
            pass.beacons = m_leading;
            pass.firstPosition = m_leadingFirst;
            pass.lastPosition = m_leadingLast;
            visit(pass);
        }
        return;
    }
    const std::vector<std::uint32_t> order = timeOrder(m_runs);
    Pass pass;
    bool open = false;
    const auto finish = [&] {
        if (beaconInterval) {
            const double expected =
                std::floor(static_cast<double>(pass.end - pass.start) / *beaconInterval + 0.5) + 1;
            pass.share = std::min(1.0, pass.timedBeacons / expected);
        }
        visit(pass);
    };
    for (const std::uint32_t r : order) {
        const Run& run = m_runs[r];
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
        if (r == 0 && m_leading > 0) { // they join the pass of the first beacon with a time
            pass.beacons += m_leading;
            pass.firstPosition = std::min(pass.firstPosition, m_leadingFirst);
            pass.lastPosition = std::max(pass.lastPosition, m_leadingLast);
        }
    }
    finish();
}

PassTable StreamingSummary::passes() const {
    PassTable table;
    table.interval = interval();
    visitPasses(table.interval, [&](const Pass& pass) { table.passes.push_back(pass); });
    return table;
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
