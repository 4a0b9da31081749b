/*
 * Finds the first stop byte of a long run with the widest vector loop the processor has. Each loop
 * compares a whole block with every stop at once, turns the result into a bit mask and takes its
 * lowest set bit as the offset. What is left after the last full block goes to a narrower loop,
 * AVX2 to SSE2 to the byte table, so no load reaches past `length`. `scan_long` picks the loop,
 * and `scan_ways` hands out each one for comparison. The templates are defined here, so the
 * instantiations at the end are what other sources link to.
 */
#include "tokenizer/scan.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

using scan_detail::scan_portable;

#if defined(__x86_64__)

using scan_detail::stops_sse2;

/// 16 bytes at a time: SSE2 is part of every x86-64.
template <const RunStops& stops>
std::size_t scan_sse2(const unsigned char* from, std::size_t length)
{
    std::size_t k = 0;
    // `k` grows only when a full block remains, so it never passes `length` and the unsigned
    // difference cannot wrap.
    for (; length - k >= 16; k += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        unsigned hits = stops_sse2<stops>(bytes);
        // Bit i stands for byte i: a mask of 101000 in binary has its first stop at byte 3.
        if (hits != 0) return k + static_cast<std::size_t>(std::countr_zero(hits));
    }
    return k + scan_portable<stops>(from + k, length - k);
}

/// 32 bytes at a time, for the processors that have AVX2; the same tests
/// as `stops_sse2`.
template <const RunStops& stops>
__attribute__((target("avx2"))) std::size_t scan_avx2(const unsigned char* from,
                                                       std::size_t length)
{
    std::size_t k = 0;
    for (; length - k >= 32; k += 32) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k));
        // The first stop is compared unconditionally and the loop starts at 1, so a kind of run
        // needs at least one exact byte.
        __m256i hits = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(stops.bytes[0])));
        for (int i = 1; i < stops.count; ++i) {
            hits = _mm256_or_si256(
                hits, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(stops.bytes[i]))));
        }
        if constexpr (stops.space) {
            // The subtraction wraps, which leaves one range to test: "\r" gives 4 and is kept,
            // 0x0E gives 5 and 0x08 gives 255, and the minimum with 4 changes both.
            __m256i from_tab = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));
            hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')));
            hits = _mm256_or_si256(
                hits, _mm256_cmpeq_epi8(_mm256_min_epu8(from_tab, _mm256_set1_epi8(4)), from_tab));
        }
        // Made unsigned because a stop in byte 31 sets the sign bit, and `countr_zero` takes
        // unsigned types only.
        auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
        if (bits != 0) return k + static_cast<std::size_t>(std::countr_zero(bits));
    }
    // Of 70 bytes, 64 are done here; the last 6 are too few for SSE2 and fall to the byte table.
    return k + scan_sse2<stops>(from + k, length - k);
}

// Looked up once, before main: the release program runs on any x86-64.
const bool have_avx2 = [] {
    // Fills in the processor data that the next call reads, as this may run before the runtime has
    // done so.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

#elif defined(__aarch64__)

/// 16 bytes at a time with NEON, which every aarch64 has. The compare mask
/// is narrowed to four bits a byte to find the first stop.
template <const RunStops& stops>
std::size_t scan_neon(const unsigned char* from, std::size_t length)
{
    std::size_t k = 0;
    for (; length - k >= 16; k += 16) {
        uint8x16_t bytes = vld1q_u8(from + k);
        uint8x16_t hits = vceqq_u8(bytes, vdupq_n_u8(stops.bytes[0]));
        for (int i = 1; i < stops.count; ++i) {
            hits = vorrq_u8(hits, vceqq_u8(bytes, vdupq_n_u8(stops.bytes[i])));
        }
        if constexpr (stops.space) {
            hits = vorrq_u8(hits, vceqq_u8(bytes, vdupq_n_u8(' ')));
            hits = vorrq_u8(hits, vcleq_u8(vsubq_u8(bytes, vdupq_n_u8('\t')), vdupq_n_u8(4)));
        }
        // Each 0xFF or 0x00 byte shrinks to four equal bits, as NEON has no move-mask instruction.
        // A first stop at byte 5 sets bits 20 to 23, and 20 / 4 gives 5 back.
        std::uint64_t nibbles =
            vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
        if (nibbles != 0) return k + static_cast<std::size_t>(std::countr_zero(nibbles)) / 4;
    }
    return k + scan_portable<stops>(from + k, length - k);
}

#endif

}  // namespace

template <const RunStops& stops>
std::size_t scan_long(const unsigned char* from, std::size_t length)
{
#if defined(__x86_64__)
    // AVX2 instructions fault on a processor without them, so this test must come before the call.
    if (have_avx2) return scan_avx2<stops>(from, length);
    return scan_sse2<stops>(from, length);
#elif defined(__aarch64__)
    return scan_neon<stops>(from, length);
#else
    return scan_portable<stops>(from, length);
#endif
}

template <const RunStops& stops>
std::array<ScanWay, 4> scan_ways()
{
    // The positions are fixed: the assignments below go by index, and the tests take entry 0 as
    // the reference. A null `scan` is skipped there.
    std::array<ScanWay, 4> ways{{{"portable", scan_portable<stops>},
                                 {"sse2", nullptr},
                                 {"avx2", nullptr},
                                 {"neon", nullptr}}};
#if defined(__x86_64__)
    ways[1].scan = scan_sse2<stops>;
    if (have_avx2) ways[2].scan = scan_avx2<stops>;
#elif defined(__aarch64__)
    ways[3].scan = scan_neon<stops>;
#endif
    return ways;
}

// A new kind of run needs a line below, or its `scan_long` and `scan_ways` stay undefined when
// linking.
#define PAGETXT_SCAN_KIND(stops)                                                      \
    template std::size_t scan_long<stops>(const unsigned char*, std::size_t);        \
    template std::array<ScanWay, 4> scan_ways<stops>();

PAGETXT_SCAN_KIND(kTextRun)
PAGETXT_SCAN_KIND(kDoubleQuotedRun)
PAGETXT_SCAN_KIND(kSingleQuotedRun)
PAGETXT_SCAN_KIND(kUnquotedRun)
PAGETXT_SCAN_KIND(kTagNameRun)
PAGETXT_SCAN_KIND(kAttributeNameRun)
PAGETXT_SCAN_KIND(kCommentRun)
PAGETXT_SCAN_KIND(kCdataRun)
PAGETXT_SCAN_KIND(kRawTextRun)
