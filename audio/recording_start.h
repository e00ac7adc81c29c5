#pragma once

// Where a recording starts, when the user does not say: in its file name, as SatNOGS names
// its audio (satnogs_<observation>_<YYYY-MM-DDTHH-MM-SS>.ogg) or as an ISO 8601 time, taken
// as UTC. A time with a zone offset after it is not taken: it is not UTC, and no offset is
// guessed at.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

/// The first time in `fileName` (the name alone, without its folder) as UNIX milliseconds:
/// YYYY-MM-DDTHH:MM:SS, YYYY-MM-DDTHH-MM-SS or YYYYMMDDTHHMMSS, then optionally .f to .fff
/// and Z. Digits right before or after it make it part of some other number; nullopt when
/// there is none that names a real time.
std::optional<std::int64_t> startInFileName(std::string_view fileName);

} // namespace vesk
