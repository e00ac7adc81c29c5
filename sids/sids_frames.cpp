#include "sids_frames.h"

#include "frame_kind.h"
#include "time_checks.h"

#include <algorithm>

namespace vesk {

SidsVerdict judgeSidsFrame(FrameKind kind, std::size_t length, UnixSeconds time, bool flagged,
                           const SidsFilter& filter, SidsCounts& counts) {
    // A time frame is the station's note, not something received; a command byte alone
    // carries nothing.
    if (kind == FrameKind::TextTime || kind == FrameKind::BinaryTime || length < 2)
        return SidsVerdict::NotShared;
    const bool beacon = kind == FrameKind::Beacon;
    ++(beacon ? counts.beacons : counts.others);
    SidsVerdict verdict = SidsVerdict::Send;
    if (!beacon && !filter.allFrames)
        verdict = SidsVerdict::NotBeacon;
    else if (length > frameHoldLimit)
        verdict = SidsVerdict::TooLong;
    else if (time == noTime)
        verdict = SidsVerdict::NoTime;
    else if (flagged && !filter.anyTime)
        verdict = SidsVerdict::Flagged;
    switch (verdict) {
    case SidsVerdict::Send:
        ++counts.selected;
        break;
    case SidsVerdict::NoTime:
        ++counts.noTime;
        break;
    case SidsVerdict::Flagged:
        ++counts.flagged;
        break;
    case SidsVerdict::NotBeacon:
        ++counts.notBeacon;
        break;
    case SidsVerdict::TooLong:
        ++counts.tooLong;
        break;
    case SidsVerdict::NotShared:
        break;
    }
    return verdict;
}

namespace {

/// A frame of the log being read, until the store has dated its beacons.
struct Held {
    std::vector<std::uint8_t> bytes; // the whole frame, command byte first; empty if not kept
    std::size_t length;
    FrameKind kind;
    Stamp time; // of another frame: the last time frame's
};

} // namespace

SidsSelection collectSidsFrames(std::span<const SidsLog> logs, const SidsFilter& filter,
                                std::stop_token stop) {
    SidsSelection selection;
    DecodeState state;
    Stamp lastTime; // the last time frame's, carried from log to log as the reader carries it
    for (const SidsLog& log : logs) {
        std::vector<Held> held;
        const Stamp timeBefore = lastTime;
        ReadOptions options;
        options.stop = stop;
        options.onFrame = [&](const KissFrame& f) {
            const FrameClass c = classifyFrame(f.bytes, f.length);
            if (c.kind == FrameKind::TextTime || c.kind == FrameKind::BinaryTime)
                lastTime = c.stamp;
            else if (c.kind == FrameKind::Beacon)
                held.push_back({{f.bytes.begin(), f.bytes.end()}, f.bytes.size(), c.kind, {}});
            else if (filter.allFrames && f.length <= frameHoldLimit)
                held.push_back(
                    {{f.bytes.begin(), f.bytes.end()}, f.bytes.size(), c.kind, lastTime});
            else // counted, not kept
                held.push_back({{}, static_cast<std::size_t>(f.length), c.kind, {}});
        };
        const int before = state.beacons.beaconCount();
        LogOutcome& outcome = selection.outcomes.emplace_back();
        try {
            outcome.stats = readLogFile(log.path, state, options);
        } catch (const LogReadError& e) {
            outcome.error = e;
            lastTime = timeBefore;
            if (e.outOfMemory())
                break;
            continue;
        }
        const std::optional<UnixSeconds> fileTime =
            log.fileTime ? fileModificationTime(log.path) : std::nullopt;
        TimeJudge judge(filter.missionStart);
        StampClock clock;
        int position = before;
        for (const Held& h : held) {
            Stamp time = h.time;
            if (h.kind == FrameKind::Beacon) {
                if (position == state.beacons.beaconCount())
                    break; // the store is full: no more beacons were appended
                time = state.beacons.beacon(++position).time();
            }
            const UnixSeconds seconds = clock.secondsOrNone(time);
            const TimeVerdict checks = judge.judge(seconds, fileTime);
            if (h.kind == FrameKind::Beacon) // the checks of the log's health report
                judge.take(seconds);
            if (judgeSidsFrame(h.kind, h.length, seconds, checks.any(), filter, selection.counts) !=
                SidsVerdict::Send)
                continue;
            const UnixMillis millis = seconds * 1000 + time.millisecond();
            selection.frames.add(FrameBytes(h.bytes).subspan(1), millis);
            selection.earliest = std::min(selection.earliest.value_or(millis), millis);
            selection.latest = std::max(selection.latest.value_or(millis), millis);
        }
    }
    return selection;
}

} // namespace vesk
