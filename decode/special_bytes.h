#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk {

/// For every 64 bytes at `p`, the bit masks of its FENDs and of its FESCs, into masks[2k] and
/// masks[2k + 1]; the last, shorter block too (its bits past `n` are 0). `masks` has room for
/// 2 * ceil(n / 64) words.
using SpecialBytesFinder = void (*)(const std::uint8_t* p, std::size_t n, std::uint64_t* masks);

/// The finders this processor runs, the plain one first and the widest last. They give the
/// same masks; the reader takes the widest.
std::span<const SpecialBytesFinder> specialBytesFinders();

} // namespace vesk
