#pragma once

#include "beacon_store.h"
#include "channel_limits.h"

#include <QString>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace vesk {

/// Which beacons the beacon table shows; every field left empty lets all through.
struct BeaconFilter {
    bool outOfLimitsOnly = false;        ///< some channel outside its yellow or red range
    QString path;                        ///< contained in the path, in any case
    int log = -1;                        ///< the index into BeaconList::logs() of the log; -1: any
    std::optional<UnixSeconds> from, to; ///< reception time within, both ends included
    /// "#N" is beacon N; other text is looked for, in any case, in the stamp, the path, the
    /// log's file name, the mode names and the time source.
    QString search;

    bool active() const {
        return outOfLimitsOnly || !path.isEmpty() || log >= 0 || from || to || !search.isEmpty();
    }
};

/// Tells which beacons of a store pass a filter; beacons are judged by the limits as the panel
/// judges them, and times are read by the one stamp rule.
class BeaconMatcher {
public:
    BeaconMatcher(const BeaconList& beacons, const BeaconFilter& filter, const Limits* limits);
    bool operator()(int position);

private:
    // Whether the beacon's path holds the path field's text, and the search box's.
    const std::pair<bool, bool>& pathMatches(int position, const BeaconList::Beacon& beacon);
    bool searchMatches(int position, const BeaconList::Beacon& beacon);

    const BeaconList& m_beacons;
    const BeaconFilter& m_filter;
    const Limits* m_limits;
    std::string m_path, m_search; // lower case, UTF-8
    std::optional<int> m_searchPosition;
    StampClock m_clock;
    std::map<std::pair<std::string_view, std::string_view>, std::pair<bool, bool>> m_paths;
    std::vector<std::string> m_logNames; // lower case
};

} // namespace vesk
