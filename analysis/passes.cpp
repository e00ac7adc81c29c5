#include "passes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vesk {

double passShare(UnixSeconds duration, int timedBeacons, UnixSeconds interval) {
    const double expected = std::floor(static_cast<double>(duration) / interval + 0.5) + 1;
    return std::min(1.0, timedBeacons / expected);
}

namespace {

/// The median of the positive spacings within passes: spacings below a few thousand seconds,
/// nearly all of them, are counted by value, the rest kept.
class SpacingMedian {
public:
    void add(UnixSeconds spacing) {
        if (spacing < static_cast<UnixSeconds>(smallSpacings))
            ++m_counts[static_cast<std::size_t>(spacing)];
        else
            m_large.push_back(spacing);
        ++m_total;
    }
    /// The spacing at index count / 2 of the sorted spacings.
    std::optional<UnixSeconds> median() {
        if (m_total == 0)
            return std::nullopt;
        const std::uint64_t k = m_total / 2;
        std::uint64_t below = 0;
        for (std::size_t s = 0; s < smallSpacings; ++s) {
            below += m_counts[s];
            if (below > k)
                return static_cast<UnixSeconds>(s);
        }
        const auto middle = m_large.begin() + static_cast<std::ptrdiff_t>(k - below);
        std::nth_element(m_large.begin(), middle, m_large.end());
        return *middle;
    }

private:
    static constexpr std::size_t smallSpacings = 4096;
    std::vector<std::uint64_t> m_counts = std::vector<std::uint64_t>(smallSpacings);
    std::vector<UnixSeconds> m_large;
    std::uint64_t m_total = 0;
};

} // namespace

PassTable findPasses(std::span<const UnixSeconds> times, std::span<const int> positions,
                     UnixSeconds gapSeconds) {
    PassTable table;
    std::vector<Pass>& passes = table.passes;
    const std::size_t n = positions.empty() ? times.size() : positions.size();
    if (n == 0)
        return table;
    const auto positionAt = [&](std::size_t i) {
        return positions.empty() ? static_cast<int>(i) + 1 : positions[i];
    };
    const auto timeAt = [&](std::size_t i) {
        return times[static_cast<std::size_t>(positionAt(i) - 1)];
    };

    // Timed beacons are taken in time order (store order among equal times). Logs are
    // mostly in time order already: then that is store order, and nothing needs sorting.
    bool inOrder = true;
    std::size_t passCount = 0; // then known at once
    for (std::size_t i = 0, last = n; i < n && inOrder; ++i) {
        if (timeAt(i) == noTime)
            continue;
        inOrder = last == n || timeAt(last) <= timeAt(i);
        passCount += last == n || timeAt(i) - timeAt(last) > gapSeconds;
        last = i;
    }
    if (inOrder)
        passes.reserve(passCount);
    SpacingMedian spacings;
    UnixSeconds previous = noTime;
    const auto addTimed = [&](UnixSeconds t) {
        if (passes.empty() || t - previous > gapSeconds) {
            passes.push_back({});
            passes.back().start = t;
        } else if (t > previous) {
            spacings.add(t - previous);
        }
        previous = t;
        passes.back().end = t;
        ++passes.back().timedBeacons;
    };
    const auto join = [&](Pass& pass, int position) {
        if (pass.beacons++ == 0)
            pass.firstPosition = position;
        pass.firstPosition = std::min(pass.firstPosition, position);
        pass.lastPosition = std::max(pass.lastPosition, position);
    };
    // A beacon without a time joins the pass of the timed beacon before it in store order;
    // those before any join the pass of the first timed beacon after them.
    if (inOrder) {
        std::size_t leading = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (timeAt(i) != noTime)
                addTimed(timeAt(i));
            else if (passes.empty())
                ++leading;
            if (!passes.empty())
                join(passes.back(), positionAt(i));
        }
        if (passes.empty())
            passes.push_back({}); // no beacon has a time: one pass without times
        for (std::size_t i = 0; i < leading; ++i)
            join(passes.front(), positionAt(i));
    } else {
        std::vector<std::uint32_t> order;
        for (std::size_t i = 0; i < n; ++i)
            if (timeAt(i) != noTime)
                order.push_back(static_cast<std::uint32_t>(i));
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return timeAt(a) < timeAt(b); });
        constexpr int none = -1;
        std::vector<int> passOf(n, none);
        for (const std::uint32_t i : order) {
            addTimed(timeAt(i));
            passOf[i] = static_cast<int>(passes.size()) - 1;
        }
        const auto firstTimed =
            std::find_if(passOf.begin(), passOf.end(), [](int pass) { return pass != none; });
        int current = firstTimed == passOf.end() ? 0 : *firstTimed;
        for (std::size_t i = 0; i < n; ++i) {
            current = passOf[i] == none ? current : passOf[i];
            join(passes[static_cast<std::size_t>(current)], positionAt(i));
        }
    }

    table.interval = spacings.median();
    if (table.interval)
        for (Pass& pass : passes)
            if (pass.timedBeacons > 0)
                pass.share = passShare(pass.end - pass.start, pass.timedBeacons, *table.interval);
    return table;
}

} // namespace vesk
