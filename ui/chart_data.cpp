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

} // namespace

void StoreSummary::rebuild(const BeaconList& beacons) {
    m_blockLow.clear();
    m_blockHigh.clear();
    m_blockSum.clear();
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
    Stamp previous;
    StampClock clock;
    for (int block = firstBlock; block < endBlock; ++block) {
        Bytes low, high;
        low.fill(255);
        high.fill(0);
        std::array<double, channelCount> sum{};
        const int first = block * summaryBlockSize + 1;
        const int last = std::min(count, first + summaryBlockSize - 1);
        for (int p = first; p <= last; ++p) {
            const BeaconList::Beacon beacon = beacons.beacon(p);
            for (int c = 0; c < channelCount; ++c) {
                const std::uint8_t b = beacon.channelByte(c);
                low[c] = std::min(low[c], b);
                high[c] = std::max(high[c], b);
                sum[c] += channelValue(c, b);
            }
            if (p > known) {
                part.seenFirst.set(beacon.channelByte(0));
                part.seenLast.set(beacon.channelByte(channelCount - 1));
                // Beacons after one time frame share its time: it is worked out once.
                const Stamp& stamp = beacon.time();
                if (stamp == previous)
                    continue;
                previous = stamp;
                if (const UnixSeconds seconds = clock.secondsOrNone(stamp); seconds != noTime) {
                    part.earliest = std::min(part.earliest, seconds);
                    part.latest = std::max(part.latest, seconds);
                }
            }
        }
        m_blockLow[block] = low;
        m_blockHigh[block] = high;
        m_blockSum[block] = sum;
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
    m_blockSum.resize(blocks);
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

StoreSummary::Stats StoreSummary::stats(const BeaconList& beacons, int channel, int first,
                                        int last) const {
    assert(first >= 1 && first <= last && last <= m_count);
    Stats stats;
    int p = first;
    while (p <= last) {
        if ((p - 1) % summaryBlockSize == 0 && p + summaryBlockSize - 1 <= last) {
            const auto block = static_cast<std::size_t>((p - 1) / summaryBlockSize);
            stats.low = std::min(stats.low, m_blockLow[block][channel]);
            stats.high = std::max(stats.high, m_blockHigh[block][channel]);
            stats.sum += m_blockSum[block][channel];
            p += summaryBlockSize;
        } else {
            const std::uint8_t b = byteAt(beacons, p, channel);
            stats.low = std::min(stats.low, b);
            stats.high = std::max(stats.high, b);
            stats.sum += channelValue(channel, b);
            ++p;
        }
    }
    return stats;
}

double stampSpanSeconds(const StoreSummary& summary) {
    const auto span = summary.timeSpan();
    return span ? static_cast<double>(span->second - span->first) : 0;
}

std::optional<std::int64_t> stampSeconds(std::string_view s) {
    const UnixSeconds seconds = stampTime(s); // the one stamp rule
    return seconds == noTime ? std::nullopt : std::optional<std::int64_t>(seconds);
}

namespace {

/// A time on the time axis: its seconds and the milliseconds binary frames and the live clock
/// give (a text stamp has none).
std::optional<double> axisTime(const Stamp& stamp, StampClock& clock) {
    const UnixSeconds seconds = clock.secondsOrNone(stamp);
    if (seconds == noTime)
        return std::nullopt;
    return static_cast<double>(seconds) + stamp.millisecond() / 1000.0;
}

} // namespace

std::optional<double> TimeIndex::timeOf(const BeaconList& beacons, int position) {
    if (position < 1 || position > beacons.beaconCount())
        return std::nullopt;
    StampClock clock;
    return axisTime(beacons.beacon(position).time(), clock);
}

void TimeIndex::rebuild(const BeaconList& beacons) {
    *this = TimeIndex();
    extend(beacons);
}

void TimeIndex::extend(const BeaconList& beacons) {
    const int known = m_count, total = beacons.beaconCount();
    if (total < known) {
        rebuild(beacons);
        return;
    }
    // The last block may have been partial: it is read again from its start.
    const int firstBlock = known / summaryBlockSize;
    const int blocks = (total + summaryBlockSize - 1) / summaryBlockSize;
    m_blocks.resize(static_cast<std::size_t>(blocks));
    m_count = total;
    // Millions of times are read side by side, each part in whole blocks.
    constexpr int blocksPerThread = 1 << 11;
    const int threads = std::clamp<int>((blocks - firstBlock) / blocksPerThread, 1,
                                        std::clamp<int>(std::thread::hardware_concurrency(), 1, 8));
    const int share = (blocks - firstBlock + threads - 1) / threads;
    std::vector<Run> runs(static_cast<std::size_t>(threads));
    const auto part = [&](int t) {
        const int from = std::min(blocks, firstBlock + t * share);
        runs[static_cast<std::size_t>(t)] =
            scan(beacons, from, std::min(blocks, from + share), known);
    };
    {
        std::vector<std::jthread> workers;
        for (int t = 1; t < threads; ++t)
            workers.emplace_back(part, t);
        part(0);
    }
    for (const Run& run : runs)
        merge(run);
    // A block without a time takes the time before it, so the blocks stay searchable.
    double carried = firstBlock > 0 ? m_blocks[static_cast<std::size_t>(firstBlock - 1)].high
                                    : -std::numeric_limits<double>::infinity();
    for (std::size_t b = static_cast<std::size_t>(firstBlock); b < m_blocks.size(); ++b) {
        Block& block = m_blocks[b];
        if (block.timed == 0)
            block.low = block.high = carried;
        carried = block.high;
    }
    finish();
}

TimeIndex::Run TimeIndex::scan(const BeaconList& beacons, int firstBlock, int endBlock, int known) {
    Run run;
    Stamp previous;
    StampClock clock;
    std::optional<double> seconds;
    bool read = false;
    for (int b = firstBlock; b < endBlock; ++b) {
        Block block;
        block.low = std::numeric_limits<double>::infinity();
        block.high = -block.low;
        const int first = b * summaryBlockSize + 1;
        const int last = std::min(m_count, first + summaryBlockSize - 1);
        for (int p = first; p <= last; ++p) {
            // Beacons after one time frame share its time: it is worked out once.
            const Stamp& stamp = beacons.beacon(p).time();
            if (!read || stamp != previous) {
                previous = stamp;
                seconds = axisTime(stamp, clock);
                read = true;
            }
            const bool counted = p > known;
            if (!seconds) {
                run.withoutTime += counted;
                continue;
            }
            const double time = *seconds;
            ++block.timed;
            block.low = std::min(block.low, time);
            block.high = std::max(block.high, time);
            if (!counted)
                continue;
            if (std::isnan(run.first)) {
                run.first = time;
            } else {
                run.ordered = run.ordered && time >= run.last;
                run.addStep(time - run.last);
            }
            run.last = time;
            run.earliest = std::min(run.earliest, time);
            run.latest = std::max(run.latest, time);
        }
        m_blocks[static_cast<std::size_t>(b)] = block;
    }
    return run;
}

void TimeIndex::Run::addStep(double step) {
    // Steps to the nearest second; one under half a second counts as a second.
    if (step > 0 && step <= gapSeconds)
        ++steps[static_cast<std::size_t>(std::max(1.0, std::round(step)))];
    else if (step == 0)
        ++repeats;
}

void TimeIndex::merge(const Run& run) {
    m_withoutTime += run.withoutTime;
    if (std::isnan(run.first))
        return;
    if (!std::isnan(m_lastTime)) {
        m_ordered = m_ordered && run.first >= m_lastTime;
        m_run.addStep(run.first - m_lastTime);
    }
    m_ordered = m_ordered && run.ordered;
    for (std::size_t i = 0; i < run.steps.size(); ++i)
        m_run.steps[i] += run.steps[i];
    m_run.repeats += run.repeats;
    m_lastTime = run.last;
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
        return {1, m_count};
    if (from > to || m_blocks.empty())
        return {1, 0};
    // Ordered times: the blocks' times rise too.
    const auto first = std::lower_bound(m_blocks.begin(), m_blocks.end(), from,
                                        [](const Block& b, double t) { return b.high < t; });
    const auto end = std::upper_bound(first, m_blocks.end(), to,
                                      [](double t, const Block& b) { return t < b.low; });
    if (first == end)
        return {1, 0};
    const int firstBlock = static_cast<int>(first - m_blocks.begin());
    const int endBlock = static_cast<int>(end - m_blocks.begin());
    return {firstBlock * summaryBlockSize + 1, std::min(m_count, endBlock * summaryBlockSize)};
}

int TimeIndex::nearest(const BeaconList& beacons, double seconds) const {
    if (!anyTime())
        return 0;
    int best = 0;
    double distance = std::numeric_limits<double>::infinity();
    const auto read = [&](int b) {
        const int first = b * summaryBlockSize + 1;
        const int last = std::min(m_count, first + summaryBlockSize - 1);
        for (int p = first; p <= last; ++p)
            if (const auto time = timeOf(beacons, p);
                time && std::abs(*time - seconds) < distance) {
                distance = std::abs(*time - seconds);
                best = p;
            }
    };
    // A block is read only when it could hold a nearer beacon than the best so far.
    const auto bound = [&](const Block& block) {
        return seconds < block.low    ? block.low - seconds
               : seconds > block.high ? seconds - block.high
                                      : 0.0;
    };
    if (m_ordered) {
        const int at =
            static_cast<int>(std::lower_bound(m_blocks.begin(), m_blocks.end(), seconds,
                                              [](const Block& b, double t) { return b.high < t; }) -
                             m_blocks.begin());
        for (int b = at; b < blockCount(); ++b)
            if (block(b).timed > 0) {
                read(b);
                break;
            }
        for (int b = std::min(at, blockCount()) - 1; b >= 0; --b)
            if (block(b).timed > 0) {
                read(b);
                break;
            }
        return best;
    }
    for (int b = 0; b < blockCount(); ++b)
        if (block(b).timed > 0 && bound(block(b)) < distance)
            read(b);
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
        const StoreSummary::Stats stats = summary.stats(beacons, channel, from, to);
        column.low = stats.low;
        column.high = stats.high;
        column.sum = stats.sum;
        column.count = to - from + 1;
        column.filled = true;
        column.firstKey = from;
        column.lastKey = to;
    }
    return result;
}

Envelope timeEnvelope(const BeaconList& beacons, const StoreSummary& summary,
                      const TimeIndex& times, int channel, double lower, double upper,
                      int columns) {
    Envelope result;
    result.lower = lower;
    result.upper = upper;
    auto [first, last] = times.candidates(lower, upper);
    last = std::min({last, times.count(), beacons.beaconCount(), summary.count()});
    if (first > last)
        return result;
    if (last - first + 1 <= columns) {
        for (int p = first; p <= last; ++p) {
            const std::optional<double> key = TimeIndex::timeOf(beacons, p);
            if (key && *key >= lower && *key <= upper)
                result.points.push_back({*key, byteAt(beacons, p, channel), false});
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
    const auto columnOf = [&](double key) {
        return std::min(columns - 1, static_cast<int>((key - lower) * scale));
    };
    const auto fold = [&](int c, std::uint8_t low, std::uint8_t high, double sum, int count,
                          double from, double to) {
        ChartColumn& column = result.columns[static_cast<std::size_t>(c)];
        column.sum += sum;
        column.count += count;
        if (!column.filled) {
            column.filled = true;
            column.firstKey = from;
            column.lastKey = to;
        }
        column.low = std::min(column.low, low);
        column.high = std::max(column.high, high);
        column.firstKey = std::min(column.firstKey, from);
        column.lastKey = std::max(column.lastKey, to);
    };
    for (int b = (first - 1) / summaryBlockSize; b <= (last - 1) / summaryBlockSize; ++b) {
        const TimeIndex::Block& block = times.block(b);
        if (block.timed == 0 || block.high < lower || block.low > upper)
            continue;
        const int blockFirst = b * summaryBlockSize + 1;
        const int blockLast = std::min(summary.count(), blockFirst + summaryBlockSize - 1);
        // A block whose beacons all have a time and fall in one column takes the summary's
        // bytes; any other is read beacon by beacon.
        if (blockFirst >= first && blockLast <= last && block.timed == blockLast - blockFirst + 1 &&
            block.low >= lower && block.high <= upper &&
            columnOf(block.low) == columnOf(block.high)) {
            const auto [low, high] = summary.blockSpan(b, channel);
            fold(columnOf(block.low), low, high, summary.blockSum(b, channel), block.timed,
                 block.low, block.high);
            continue;
        }
        Stamp previous;
        StampClock clock;
        std::optional<double> seconds;
        for (int p = std::max(first, blockFirst); p <= std::min(last, blockLast); ++p) {
            const Stamp& stamp = beacons.beacon(p).time();
            if (p == std::max(first, blockFirst) || stamp != previous) {
                previous = stamp;
                seconds = axisTime(stamp, clock);
            }
            if (!seconds)
                continue;
            const double key = *seconds;
            if (key < lower || key > upper)
                continue;
            const std::uint8_t byte = byteAt(beacons, p, channel);
            fold(columnOf(key), byte, byte, channelValue(channel, byte), 1, key, key);
        }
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
    return times ? timeEnvelope(beacons, summary, *times, channel, lower, upper, columns)
                 : categoryEnvelope(beacons, summary, channel, lower, upper, columns);
}

} // namespace vesk
