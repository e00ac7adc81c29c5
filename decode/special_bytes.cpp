#include "special_bytes.h"

#include "kiss_reader.h"

#include <algorithm>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk {

namespace {

void findSpecialBytesTail(const std::uint8_t* p, std::size_t n, std::uint64_t* masks) {
    std::uint64_t fends = 0, fescs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        fends |= std::uint64_t{p[i] == FEND} << i;
        fescs |= std::uint64_t{p[i] == FESC} << i;
    }
    masks[0] = fends;
    masks[1] = fescs;
}

#if defined(__SSE2__)
void findSpecialBytesSse2(const std::uint8_t* p, std::size_t n, std::uint64_t* masks) {
    const __m128i fend = _mm_set1_epi8(static_cast<char>(FEND));
    const __m128i fesc = _mm_set1_epi8(static_cast<char>(FESC));
    const auto bits = [](__m128i v, __m128i b) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, b)))};
    };
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64, masks += 2) {
        const auto* q = reinterpret_cast<const __m128i*>(p + i);
        const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1),
                      c = _mm_loadu_si128(q + 2), d = _mm_loadu_si128(q + 3);
        masks[0] = bits(a, fend) | bits(b, fend) << 16 | bits(c, fend) << 32 | bits(d, fend) << 48;
        masks[1] = bits(a, fesc) | bits(b, fesc) << 16 | bits(c, fesc) << 32 | bits(d, fesc) << 48;
    }
    if (i < n)
        findSpecialBytesTail(p + i, n - i, masks);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline std::uint64_t bits32(__m256i v, __m256i b) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, b)))};
}

__attribute__((target("avx2"))) void findSpecialBytesAvx2(const std::uint8_t* p, std::size_t n,
                                                          std::uint64_t* masks) {
    const __m256i fend = _mm256_set1_epi8(static_cast<char>(FEND));
    const __m256i fesc = _mm256_set1_epi8(static_cast<char>(FESC));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64, masks += 2) {
        const auto* q = reinterpret_cast<const __m256i*>(p + i);
        const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1);
        masks[0] = bits32(a, fend) | bits32(b, fend) << 32;
        masks[1] = bits32(a, fesc) | bits32(b, fesc) << 32;
    }
    if (i < n)
        findSpecialBytesTail(p + i, n - i, masks);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// One compare a mask of 64 bytes: half the work of two 32-byte ones.
__attribute__((target("avx512bw"))) void
findSpecialBytesAvx512(const std::uint8_t* p, std::size_t n, std::uint64_t* masks) {
    const __m512i fend = _mm512_set1_epi8(static_cast<char>(FEND));
    const __m512i fesc = _mm512_set1_epi8(static_cast<char>(FESC));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64, masks += 2) {
        const __m512i v = _mm512_loadu_si512(p + i);
        masks[0] = _mm512_cmpeq_epi8_mask(v, fend);
        masks[1] = _mm512_cmpeq_epi8_mask(v, fesc);
    }
    if (i < n)
        findSpecialBytesTail(p + i, n - i, masks);
}
#endif

void findSpecialBytesPlain(const std::uint8_t* p, std::size_t n, std::uint64_t* masks) {
    for (std::size_t i = 0; i < n; i += 64, masks += 2)
        findSpecialBytesTail(p + i, std::min<std::size_t>(64, n - i), masks);
}

} // namespace

std::span<const SpecialBytesFinder> specialBytesFinders() {
    static const std::vector<SpecialBytesFinder> finders = [] {
        std::vector<SpecialBytesFinder> list{&findSpecialBytesPlain};
#if defined(__SSE2__)
        list.push_back(&findSpecialBytesSse2);
#endif
#if defined(__x86_64__) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx2"))
            list.push_back(&findSpecialBytesAvx2);
        if (__builtin_cpu_supports("avx512bw"))
            list.push_back(&findSpecialBytesAvx512);
#endif
        return list;
    }();
    return finders;
}

} // namespace vesk
