#pragma once

#include "kiss_writer.h"
#include "temp_folder.h"
#include "wait_until.h"

#include <cstdint>

namespace vesk::testing {

/// The clock the live tests give the decoder: 2023-11-14 22:13:20.123 UTC.
inline constexpr std::int64_t clockMillis = 1'700'000'000'123;

} // namespace vesk::testing
