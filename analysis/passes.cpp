#include "passes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vesk {

double passShare(UnixSeconds duration, int timedBeacons, UnixSeconds interval) {
    const double expected = std::floor(static_cast<double>(duration) / interval + 0.5) + 1;
    return std::min(1.0, timedBeacons / expected);
}

PassTable findPasses(std::span<const UnixSeconds> times, std::span<const int> positions,
                     UnixSeconds gapSeconds) {
    PassTable table;
    const std::size_t n = positions.empty() ? times.size() : positions.size();
    if (n == 0)
        return table;
    const auto positionAt = [&](std::size_t i) {
        return positions.empty() ? static_cast<int>(i) + 1 : positions[i];
    };
    const auto timeAt = [&](std::size_t i) {
        return times[static_cast<std::size_t>(positionAt(i) - 1)];
    };

    // Timed beacons in time order (store order among equal times).
    std::vector<std::uint32_t> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (timeAt(i) != noTime)
            order.push_back(static_cast<std::uint32_t>(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return timeAt(a) < timeAt(b); });

    constexpr int none = -1;
    std::vector<int> passOf(n, none);
    std::vector<UnixSeconds> spacings;
    for (std::size_t j = 0; j < order.size(); ++j) {
        const UnixSeconds t = timeAt(order[j]);
        if (j == 0 || t - timeAt(order[j - 1]) > gapSeconds) {
            table.passes.push_back({});
            table.passes.back().start = t;
        } else if (t > timeAt(order[j - 1])) {
            spacings.push_back(t - timeAt(order[j - 1]));
        }
        Pass& pass = table.passes.back();
        pass.end = t;
        ++pass.timedBeacons;
        passOf[order[j]] = static_cast<int>(table.passes.size()) - 1;
    }
    if (table.passes.empty())
        table.passes.push_back({}); // no beacon has a time: one pass without times

    // Beacons without a time join the pass before them in store order.
    int current = passOf[0] == none ? 0 : passOf[0];
    if (passOf[0] == none) // leading ones join the pass of the first timed beacon after them
        for (std::size_t i = 0; i < n; ++i)
            if (passOf[i] != none) {
                current = passOf[i];
                break;
            }
    for (std::size_t i = 0; i < n; ++i) {
        if (passOf[i] == none)
            passOf[i] = current;
        else
            current = passOf[i];
        Pass& pass = table.passes[static_cast<std::size_t>(passOf[i])];
        const int position = positionAt(i);
        if (pass.beacons++ == 0)
            pass.firstPosition = position;
        pass.firstPosition = std::min(pass.firstPosition, position);
        pass.lastPosition = std::max(pass.lastPosition, position);
    }

    if (!spacings.empty()) {
        auto middle = spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2);
        std::nth_element(spacings.begin(), middle, spacings.end());
        table.interval = *middle;
        for (Pass& pass : table.passes) {
            if (pass.timedBeacons == 0)
                continue;
            pass.share = passShare(pass.end - pass.start, pass.timedBeacons, *table.interval);
        }
    }
    return table;
}

} // namespace vesk
