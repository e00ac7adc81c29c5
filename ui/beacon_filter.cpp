#include "beacon_filter.h"

#include "reception_time.h"
#include "value_format.h"

#include <QFileInfo>
#include <algorithm>
#include <cctype>

namespace vesk {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(std::string_view text, const std::string& needle) {
    return lower(text).find(needle) != std::string::npos;
}

} // namespace

BeaconMatcher::BeaconMatcher(const BeaconList& beacons, const BeaconFilter& filter,
                             const Limits* limits)
    : m_beacons(beacons), m_filter(filter), m_limits(limits),
      m_path(lower(filter.path.trimmed().toStdString())),
      m_search(lower(filter.search.trimmed().toStdString())) {
    if (m_search.size() > 1 && m_search.front() == '#') {
        bool number = false;
        const int position = QString::fromStdString(m_search.substr(1)).toInt(&number);
        if (number)
            m_searchPosition = position;
    }
    for (const LogRange& log : beacons.logs())
        m_logNames.push_back(
            lower(QFileInfo(QString::fromStdString(log.path)).fileName().toStdString()));
}

const std::pair<bool, bool>& BeaconMatcher::pathMatches(int position,
                                                        const BeaconList::Beacon& beacon) {
    // Few distinct paths: each is looked at once, for the path field and the search box.
    auto [at, added] = m_paths.try_emplace(std::pair(beacon.destination(), beacon.source()));
    if (added) {
        const std::string text = lower(m_beacons.path(position));
        at->second = {text.find(m_path) != std::string::npos,
                      !m_search.empty() && text.find(m_search) != std::string::npos};
    }
    return at->second;
}

bool BeaconMatcher::searchMatches(int position, const BeaconList::Beacon& beacon) {
    if (m_searchPosition)
        return position == *m_searchPosition;
    const StampText stamp = beacon.stamp();
    if (contains(stamp.view(), m_search) ||
        contains(timeSourceName(beacon.timeSource()), m_search))
        return true;
    for (const int channel : {0, channelCount - 1})
        if (const auto name = modeName(channel, beacon.value(channel));
            name && contains(*name, m_search))
            return true;
    const int log = m_beacons.logIndex(position);
    if (log >= 0 && m_logNames[static_cast<std::size_t>(log)].find(m_search) != std::string::npos)
        return true;
    return pathMatches(position, beacon).second;
}

bool BeaconMatcher::operator()(int position) {
    const BeaconList::Beacon beacon = m_beacons.beacon(position);
    if (m_filter.log >= 0 && m_beacons.logIndex(position) != m_filter.log)
        return false;
    if (m_filter.from || m_filter.to) {
        const UnixSeconds time = m_clock.secondsOrNone(beacon.time());
        if (time == noTime || (m_filter.from && time < *m_filter.from) ||
            (m_filter.to && time > *m_filter.to))
            return false;
    }
    if (m_filter.outOfLimitsOnly) {
        bool out = false;
        for (int c = 0; c < channelCount && !out; ++c)
            out = m_limits && judge((*m_limits)[static_cast<std::size_t>(c)], beacon.value(c)) !=
                                  LimitZone::Normal;
        if (!out)
            return false;
    }
    if (!m_path.empty() && !pathMatches(position, beacon).first)
        return false;
    return m_search.empty() || searchMatches(position, beacon);
}

} // namespace vesk
