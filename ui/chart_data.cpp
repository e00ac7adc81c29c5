#include "chart_data.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <thread>

namespace vesk {

namespace {

std::uint8_t byteAt(const BeaconList& beacons, int position, int channel) {
    return beacons.beacon(position).channelByte(channel);
}

int digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

void StoreSummary::rebuild(const BeaconList& beacons) {
    m_blockLow.clear();
    m_blockHigh.clear();
    m_low.fill(255);
    m_high.fill(0);
    for (auto& seen : m_seen)
        seen.reset();
    m_earliest = INT64_MAX;
    m_latest = INT64_MIN;
    m_count = 0;
    extend(beacons);
}

namespace {} // namespace

StoreSummary::Part StoreSummary::summarise(const BeaconList& beacons, int firstBlock, int endBlock,
                                           int known) {
    Part part;
    part.low.fill(255);
    part.high.fill(0);
    const int count = beacons.beaconCount();
    StampText previous;
    for (int block = firstBlock; block < endBlock; ++block) {
        Bytes low, high;
        low.fill(255);
        high.fill(0);
        const int first = block * summaryBlockSize + 1;
        const int last = std::min(count, first + summaryBlockSize - 1);
        for (int p = first; p <= last; ++p) {
            const BeaconList::Beacon beacon = beacons.beacon(p);
            for (int c = 0; c < channelCount; ++c) {
                low[c] = std::min(low[c], beacon.channelByte(c));
                high[c] = std::max(high[c], beacon.channelByte(c));
            }
            if (p > known) {
                part.seenFirst.set(beacon.channelByte(0));
                part.seenLast.set(beacon.channelByte(channelCount - 1));
                // Beacons after one time frame share its time: it is read once.
                const StampText stamp = beacon.stamp();
                if (stamp.view() == previous.view())
                    continue;
                previous = stamp;
                if (const auto seconds = stampSeconds(stamp.view())) {
                    part.earliest = std::min(part.earliest, *seconds);
                    part.latest = std::max(part.latest, *seconds);
                }
            }
        }
        m_blockLow[block] = low;
        m_blockHigh[block] = high;
        for (int c = 0; c < channelCount; ++c) {
            part.low[c] = std::min(part.low[c], low[c]);
            part.high[c] = std::max(part.high[c], high[c]);
        }
    }
    return part;
}

void StoreSummary::extend(const BeaconList& beacons) {
    const int count = beacons.beaconCount();
    if (count < m_count) {
        rebuild(beacons);
        return;
    }
    // The last block may have been partial: it is summed up again from its start.
    const int firstBlock = m_count / summaryBlockSize;
    const int blocks = (count + summaryBlockSize - 1) / summaryBlockSize;
    m_blockLow.resize(blocks);
    m_blockHigh.resize(blocks);
    // Millions of beacons are summed up side by side; each thread writes its own blocks.
    constexpr int blocksPerThread = 1 << 11;
    const int threads = std::clamp<int>((blocks - firstBlock) / blocksPerThread, 1,
                                        std::clamp<int>(std::thread::hardware_concurrency(), 1, 8));
    std::vector<Part> parts(threads);
    const int share = (blocks - firstBlock + threads - 1) / threads;
    const auto run = [&](int t) {
        const int from = firstBlock + t * share;
        parts[t] = summarise(beacons, from, std::min(blocks, from + share), m_count);
    };
    {
        std::vector<std::jthread> workers;
        for (int t = 1; t < threads; ++t)
            workers.emplace_back(run, t);
        run(0);
    }
    for (const Part& part : parts) {
        for (int c = 0; c < channelCount; ++c) {
            m_low[c] = std::min(m_low[c], part.low[c]);
            m_high[c] = std::max(m_high[c], part.high[c]);
        }
        m_seen[0] |= part.seenFirst;
        m_seen[channelCount - 1] |= part.seenLast;
        m_earliest = std::min(m_earliest, part.earliest);
        m_latest = std::max(m_latest, part.latest);
    }
    static_assert(ChannelTable[0].display != ChannelDisplay::Number &&
                  ChannelTable[channelCount - 1].display != ChannelDisplay::Number);
    m_count = count;
}

std::optional<std::pair<std::int64_t, std::int64_t>> StoreSummary::timeSpan() const {
    if (m_earliest > m_latest)
        return std::nullopt;
    return std::pair{m_earliest, m_latest};
}

std::pair<std::uint8_t, std::uint8_t> StoreSummary::span(const BeaconList& beacons, int channel,
                                                         int first, int last) const {
    assert(first >= 1 && first <= last && last <= m_count);
    std::uint8_t low = 255, high = 0;
    int p = first;
    while (p <= last) {
        if ((p - 1) % summaryBlockSize == 0 && p + summaryBlockSize - 1 <= last) {
            const int block = (p - 1) / summaryBlockSize;
            low = std::min(low, m_blockLow[block][channel]);
            high = std::max(high, m_blockHigh[block][channel]);
            p += summaryBlockSize;
        } else {
            const std::uint8_t b = byteAt(beacons, p, channel);
            low = std::min(low, b);
            high = std::max(high, b);
            ++p;
        }
    }
    return {low, high};
}

double stampSpanSeconds(const StoreSummary& summary) {
    const auto span = summary.timeSpan();
    return span ? static_cast<double>(span->second - span->first) : 0;
}

std::optional<std::int64_t> stampSeconds(std::string_view s) {
    if (s.size() != stampLength || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    const auto number = [&s](int at, int digits) {
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            const int d = digit(s[at + i]);
            if (d < 0)
                return -1;
            value = value * 10 + d;
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > monthDays[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

void TimeIndex::rebuild(const BeaconList& beacons) {
    *this = TimeIndex();
    extend(beacons);
}

void TimeIndex::extend(const BeaconList& beacons) {
    const int known = count(), total = beacons.beaconCount();
    if (total < known) {
        rebuild(beacons);
        return;
    }
    // Offsets count from the first time there is.
    for (int p = known + 1; p <= total && !m_baseSet; ++p) {
        const StampText stamp = beacons.stamp(p);
        if (const auto seconds = stampSeconds(stamp.view())) {
            m_base = *seconds;
            m_baseSet = true;
        }
    }
    m_offsets.resize(static_cast<std::size_t>(total));
    m_missing.resize((static_cast<std::size_t>(total) + 63) / 64, 0);
    // Millions of times are read side by side; each part starts on a new word of m_missing.
    constexpr int perThread = 1 << 17;
    const int threads = std::clamp<int>((total - known) / perThread, 1,
                                        std::clamp<int>(std::thread::hardware_concurrency(), 1, 8));
    std::vector<int> starts{known + 1};
    for (int t = 1; t < threads; ++t)
        starts.push_back(
            std::max(starts.back(), (known + (total - known) / threads * t) / 64 * 64 + 1));
    starts.push_back(total + 1);
    std::vector<Run> runs(threads);
    {
        std::vector<std::jthread> workers;
        for (int t = 1; t < threads; ++t)
            workers.emplace_back([&, t] { runs[t] = scan(beacons, starts[t], starts[t + 1] - 1); });
        runs[0] = scan(beacons, starts[0], starts[1] - 1);
    }
    for (int t = 0; t < threads; ++t)
        merge(runs[t], starts[t]);
    finish();
}

TimeIndex::Run TimeIndex::scan(const BeaconList& beacons, int from, int to) {
    Run run;
    StampText previous;
    std::optional<std::int64_t> seconds;
    for (int p = from; p <= to; ++p) {
        // Beacons after one time frame share its time: it is read once.
        const StampText stamp = beacons.stamp(p);
        if (p == from || stamp.view() != previous.view()) {
            previous = stamp;
            seconds = stampSeconds(stamp.view());
        }
        const std::int64_t offset = seconds ? *seconds - m_base : 0;
        const auto index = static_cast<std::size_t>(p - 1);
        if (!seconds || offset <= INT32_MIN || offset > INT32_MAX) {
            m_offsets[index] = run.last; // the time before it (fixed up at a part's start)
            m_missing[index >> 6] |= std::uint64_t{1} << (index & 63);
            ++run.withoutTime;
            continue;
        }
        const auto value = static_cast<std::int32_t>(offset);
        if (run.last == INT32_MIN) {
            run.first = value;
        } else {
            run.ordered = run.ordered && value >= run.last;
            run.addStep(static_cast<std::int64_t>(value) - run.last);
        }
        run.last = value;
        m_offsets[index] = value;
        run.earliest = std::min(run.earliest, static_cast<double>(*seconds));
        run.latest = std::max(run.latest, static_cast<double>(*seconds));
    }
    return run;
}

void TimeIndex::Run::addStep(std::int64_t step) {
    if (step > 0 && step <= static_cast<std::int64_t>(gapSeconds))
        ++steps[static_cast<std::size_t>(step)];
    else if (step == 0)
        ++repeats;
}

void TimeIndex::merge(const Run& run, int from) {
    // Beacons without time at the start of the part take the time before the part.
    for (int p = from; p <= count() && !hasTime(p) && m_offsets[p - 1] == INT32_MIN; ++p)
        m_offsets[p - 1] = m_lastOffset;
    m_withoutTime += run.withoutTime;
    if (run.first == INT32_MIN)
        return;
    if (m_lastOffset != INT32_MIN) {
        m_ordered = m_ordered && run.first >= m_lastOffset;
        m_run.addStep(static_cast<std::int64_t>(run.first) - m_lastOffset);
    }
    m_ordered = m_ordered && run.ordered;
    for (std::size_t i = 0; i < run.steps.size(); ++i)
        m_run.steps[i] += run.steps[i];
    m_run.repeats += run.repeats;
    m_lastOffset = run.last;
    m_earliest = std::min(m_earliest, run.earliest);
    m_latest = std::max(m_latest, run.latest);
}

void TimeIndex::finish() {
    // The median step between distinct times, shared by the beacons that carry each time.
    std::int64_t steps = 0;
    for (const std::int64_t n : m_run.steps)
        steps += n;
    if (steps == 0) {
        m_spacing = 1;
        return;
    }
    std::int64_t seen = 0;
    std::size_t median = 1;
    for (std::size_t s = 1; s < m_run.steps.size(); ++s) {
        seen += m_run.steps[s];
        if (2 * seen >= steps) {
            median = s;
            break;
        }
    }
    const double perTime = static_cast<double>(steps + m_run.repeats) / static_cast<double>(steps);
    m_spacing = std::max(0.1, static_cast<double>(median) / perTime);
}

std::pair<int, int> TimeIndex::candidates(double from, double to) const {
    if (!m_ordered)
        return {1, count()};
    const double base = static_cast<double>(m_base);
    const double lowOffset = std::ceil(from - base), highOffset = std::floor(to - base);
    if (lowOffset > highOffset || highOffset < INT32_MIN || lowOffset > INT32_MAX)
        return {1, 0};
    const auto low = static_cast<std::int32_t>(std::max<double>(lowOffset, INT32_MIN + 1.0));
    const auto high = static_cast<std::int32_t>(std::min<double>(highOffset, INT32_MAX));
    const auto first = std::lower_bound(m_offsets.begin(), m_offsets.end(), low);
    const auto last = std::upper_bound(first, m_offsets.end(), high);
    return {static_cast<int>(first - m_offsets.begin()) + 1,
            static_cast<int>(last - m_offsets.begin())};
}

int TimeIndex::nearest(double seconds) const {
    if (!anyTime())
        return 0;
    int best = 0;
    double distance = std::numeric_limits<double>::infinity();
    const auto consider = [&](int p) {
        if (p < 1 || p > count() || !hasTime(p))
            return false;
        const double d = std::abs(this->seconds(p) - seconds);
        if (d < distance) {
            distance = d;
            best = p;
        }
        return true;
    };
    if (!m_ordered) {
        for (int p = 1; p <= count(); ++p)
            consider(p);
        return best;
    }
    // The first beacon at or after `seconds`, and the timed beacon before it.
    const double offset = std::clamp(std::ceil(seconds - static_cast<double>(m_base)),
                                     INT32_MIN + 1.0, static_cast<double>(INT32_MAX));
    const int after = static_cast<int>(std::lower_bound(m_offsets.begin(), m_offsets.end(),
                                                        static_cast<std::int32_t>(offset)) -
                                       m_offsets.begin()) +
                      1;
    for (int p = after; p <= count() && !consider(p); ++p) {
    }
    for (int p = after - 1; p >= 1 && !consider(p); --p) {
    }
    return best;
}

namespace {

Envelope categoryEnvelope(const BeaconList& beacons, const StoreSummary& summary, int channel,
                          double lower, double upper, int columns) {
    Envelope result;
    result.lower = lower;
    result.upper = upper;
    const int first = std::max(1, static_cast<int>(std::ceil(lower)));
    const int last = std::min(summary.count(), static_cast<int>(std::floor(upper)));
    if (first > last)
        return result;
    if (last - first + 1 <= columns) {
        result.points.reserve(last - first + 1);
        for (int p = first; p <= last; ++p)
            result.points.push_back({static_cast<double>(p), byteAt(beacons, p, channel), false});
        return result;
    }
    result.perBeacon = false;
    result.columns.resize(columns);
    const double width = (upper - lower) / columns;
    for (int c = 0; c < columns; ++c) {
        const int from = std::max(first, static_cast<int>(std::ceil(lower + c * width)));
        const int to = std::min(last, static_cast<int>(std::ceil(lower + (c + 1) * width)) - 1);
        if (from > to)
            continue;
        ChartColumn& column = result.columns[c];
        std::tie(column.low, column.high) = summary.span(beacons, channel, from, to);
        column.filled = true;
        column.firstKey = from;
        column.lastKey = to;
    }
    return result;
}

Envelope timeEnvelope(const BeaconList& beacons, const TimeIndex& times, int channel, double lower,
                      double upper, int columns) {
    Envelope result;
    result.lower = lower;
    result.upper = upper;
    auto [first, last] = times.candidates(lower, upper);
    last = std::min(last, std::min(times.count(), beacons.beaconCount()));
    if (first > last)
        return result;
    if (last - first + 1 <= columns) {
        for (int p = first; p <= last; ++p) {
            if (!times.hasTime(p))
                continue;
            const double key = times.seconds(p);
            if (key >= lower && key <= upper)
                result.points.push_back({key, byteAt(beacons, p, channel), false});
        }
        if (!times.ordered())
            std::stable_sort(
                result.points.begin(), result.points.end(),
                [](const ChartPoint& a, const ChartPoint& b) { return a.key < b.key; });
        for (std::size_t i = 1; i < result.points.size(); ++i)
            result.points[i].gapBefore =
                result.points[i].key - result.points[i - 1].key > gapSeconds;
        return result;
    }
    result.perBeacon = false;
    result.columns.resize(columns);
    const double scale = columns / (upper - lower);
    for (int p = first; p <= last; ++p) {
        if (!times.hasTime(p))
            continue;
        const double key = times.seconds(p);
        if (key < lower || key > upper)
            continue;
        const int c = std::min(columns - 1, static_cast<int>((key - lower) * scale));
        ChartColumn& column = result.columns[c];
        const std::uint8_t b = byteAt(beacons, p, channel);
        if (!column.filled) {
            column.filled = true;
            column.firstKey = column.lastKey = key;
        }
        column.low = std::min(column.low, b);
        column.high = std::max(column.high, b);
        column.firstKey = std::min(column.firstKey, key);
        column.lastKey = std::max(column.lastKey, key);
    }
    const ChartColumn* before = nullptr;
    for (ChartColumn& column : result.columns) {
        if (!column.filled)
            continue;
        column.gapBefore = before && column.firstKey - before->lastKey > gapSeconds;
        before = &column;
    }
    return result;
}

} // namespace

Envelope envelope(const BeaconList& beacons, const StoreSummary& summary, const TimeIndex* times,
                  int channel, double lower, double upper, int columns) {
    assert(channel >= 0 && channel < channelCount && columns >= 1);
    if (!(upper > lower)) {
        Envelope empty;
        empty.lower = lower;
        empty.upper = upper;
        return empty;
    }
    return times ? timeEnvelope(beacons, *times, channel, lower, upper, columns)
                 : categoryEnvelope(beacons, summary, channel, lower, upper, columns);
}

} // namespace vesk
