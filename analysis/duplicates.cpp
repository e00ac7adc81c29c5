#include "duplicates.h"

#include <algorithm>
#include <cstring>

namespace vesk {

namespace {

constexpr std::size_t identityBytes = channelCount + 2 * callsignLength + 2;

/// What makes two stored beacons the same frame.
void identity(const BeaconList::Beacon& b, std::uint8_t* out) {
    for (int c = 0; c < channelCount; ++c)
        out[c] = b.channelByte(c);
    std::memcpy(out + channelCount, b.destination().data(), callsignLength);
    std::memcpy(out + channelCount + callsignLength, b.source().data(), callsignLength);
    const std::uint16_t check = b.frameCheck();
    out[identityBytes - 2] = static_cast<std::uint8_t>(check >> 8);
    out[identityBytes - 1] = static_cast<std::uint8_t>(check);
}

bool sameFrame(const BeaconList::Beacon& a, const BeaconList::Beacon& b) {
    std::uint8_t x[identityBytes], y[identityBytes];
    identity(a, x);
    identity(b, y);
    return std::memcmp(x, y, identityBytes) == 0;
}

struct Key {
    std::uint64_t hash;
    UnixSeconds time;
    int position;
    bool operator<(const Key& o) const {
        return hash != o.hash   ? hash < o.hash
               : time != o.time ? time < o.time
                                : position < o.position;
    }
};

/// A hash of what makes two beacons the same frame, to sort equal frames together.
std::uint64_t frameIdentityHash(const BeaconList::Beacon& b) {
    std::uint8_t bytes[identityBytes];
    identity(b, bytes);
    std::uint64_t h = 1469598103934665603u; // FNV-1a
    for (const std::uint8_t byte : bytes)
        h = (h ^ byte) * 1099511628211u;
    return h;
}

} // namespace

int Duplicates::receptionCount(int position) const {
    const auto it = receptions.find(position);
    return it == receptions.end() ? 1 : static_cast<int>(it->second.size());
}

Duplicates findDuplicates(const BeaconList& beacons, std::span<const UnixSeconds> times) {
    Duplicates result;
    const int count = beacons.beaconCount();
    if (beacons.logs().size() < 2) // only receptions in different logs are duplicates
        return result;
    std::vector<Key> keys;
    for (int k = 1; k <= count; ++k)
        if (times[static_cast<std::size_t>(k - 1)] != noTime)
            keys.push_back(
                {frameIdentityHash(beacons.beacon(k)), times[static_cast<std::size_t>(k - 1)], k});
    std::sort(keys.begin(), keys.end());

    // Within a run of equal hashes, in time order: a beacon joins the first open reception
    // group of the same frame that started at most the window before it and has no
    // beacon of its log yet.
    struct Group {
        int first;
        UnixSeconds start;
        std::vector<int> members;
        std::vector<int> logs;
    };
    std::vector<Group> open;
    std::vector<int> hidden;
    const auto close = [&](Group& g) {
        if (g.members.size() > 1) {
            ++result.repeatedBeacons;
            result.extraReceptions += g.members.size() - 1;
            hidden.insert(hidden.end(), g.members.begin() + 1, g.members.end());
            result.receptions.emplace(g.first, std::move(g.members));
        }
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i].hash != keys[i - 1].hash) {
            for (Group& g : open)
                close(g);
            open.clear();
        }
        const Key& key = keys[i];
        const int log = beacons.logIndex(key.position);
        for (Group& g : open) {
            if (key.time - g.start > duplicateWindowSeconds) {
                close(g);
                g.first = 0; // positions start at 1
            }
        }
        std::erase_if(open, [](const Group& g) { return g.first == 0; });
        Group* joined = nullptr;
        for (Group& g : open) {
            if (log >= 0 && std::find(g.logs.begin(), g.logs.end(), log) == g.logs.end() &&
                sameFrame(beacons.beacon(g.first), beacons.beacon(key.position))) {
                joined = &g;
                break;
            }
        }
        if (joined) {
            joined->members.push_back(key.position);
            joined->logs.push_back(log);
        } else {
            open.push_back({key.position, key.time, {key.position}, {log}});
        }
    }
    for (Group& g : open)
        close(g);

    if (!hidden.empty()) {
        std::sort(hidden.begin(), hidden.end());
        result.shown.reserve(static_cast<std::size_t>(count) - hidden.size());
        auto h = hidden.begin();
        for (int k = 1; k <= count; ++k) {
            if (h != hidden.end() && *h == k)
                ++h;
            else
                result.shown.push_back(k);
        }
    }
    return result;
}

} // namespace vesk
