// Finding where a run of ordinary bytes ends: the first byte that one kind
// of run stops at. Vector instructions look at 16 or 32 bytes at a time
// where the processor has them; the byte-table loop is the reference the
// others are held to, and does the tails.
#pragma once

#include <array>
#include <bit>
#include <cstddef>

#include "tokenizer/byte_class.h"


#if defined(__x86_64__)
#include <immintrin.h>
#endif

/// The bytes that end one kind of run: `count` exact bytes, and white space
/// too when `space` is set.
struct RunStops {
    unsigned char bytes[5] = {};
    int count = 0;
    bool space = false;
};

/// Text: a tag or a reference begins, or maybe a soft hyphen (C2 AD).
inline constexpr RunStops kTextRun{{'<', '&', 0xC2}, 3, false};
/// Quoted values: the closing quote or a reference.
inline constexpr RunStops kDoubleQuotedRun{{'"', '&'}, 2, false};
inline constexpr RunStops kSingleQuotedRun{{'\'', '&'}, 2, false};
/// Unquoted values end at white space or ">"; a reference interrupts them.
inline constexpr RunStops kUnquotedRun{{'>', '&'}, 2, true};
/// Tag names end at white space or ">"; "/" is dropped from them.
inline constexpr RunStops kTagNameRun{{'/', '>'}, 2, true};
/// Attribute names: each of these bytes has a rule of its own.
inline constexpr RunStops kAttributeNameRun{{'?', '=', '>', '/'}, 4, true};
/// Comments and CDATA: a byte of the closing mark, or the ">" after it.
inline constexpr RunStops kCommentRun{{'-', '>'}, 2, false};
inline constexpr RunStops kCdataRun{{']', '>'}, 2, false};
/// Script and style content: only "<" can begin the end tag.
inline constexpr RunStops kRawTextRun{{'<'}, 1, false};

namespace scan_detail {

constexpr bool is_stop(const RunStops& stops, unsigned char byte)
{
    for (int i = 0; i < stops.count; ++i) {
        if (stops.bytes[i] == byte) return true;
    }
    return stops.space && is_white_space(byte);
}

template <const RunStops& stops>
inline constexpr std::array<bool, 256> stop_table = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = is_stop(stops, static_cast<unsigned char>(c));
    }
    return table;
}();

/// The reference: one byte at a time through a table.
template <const RunStops& stops>
inline std::size_t scan_portable(const unsigned char* from, std::size_t length)
{
    std::size_t k = 0;
    while (k < length && !stop_table<stops>[from[k]]) ++k;
    return k;
}

#if defined(__x86_64__)
/// The stops among 16 bytes, one bit each. White space is " " or a byte
/// whose distance from "\t" is at most 4, found with an unsigned minimum as
/// SSE2 has no unsigned compare.
template <const RunStops& stops>
inline unsigned stops_sse2(__m128i bytes)
{
    __m128i hits = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(stops.bytes[0])));
    for (int i = 1; i < stops.count; ++i) {
        hits = _mm_or_si128(
            hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(stops.bytes[i]))));
    }
    if constexpr (stops.space) {
        __m128i from_tab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
        hits = _mm_or_si128(hits,
                            _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(4)), from_tab));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

}  // namespace scan_detail

/// `scan_run` past its first bytes: the widest loop this processor has.
template <const RunStops& stops>
std::size_t scan_long(const unsigned char* from, std::size_t length);

/// The offset of the first byte of `from[0, length)` that `stops` names, or
/// `length` when there is none. The fastest way this processor has.
template <const RunStops& stops>
inline std::size_t scan_run(const unsigned char* from, std::size_t length)
{
#if defined(__x86_64__)
    // Most runs end within 16 bytes: those are found inline with SSE2, and
    // only a longer run pays for the call into the wider loop.
    if (length < 16) return scan_detail::scan_portable<stops>(from, length);
    unsigned hits =
        scan_detail::stops_sse2<stops>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    if (hits != 0) return static_cast<std::size_t>(std::countr_zero(hits));
    return 16 + scan_long<stops>(from + 16, length - 16);
#else
    return scan_long<stops>(from, length);
#endif
}

/// One way of scanning, by name; `scan` is null where this build or this
/// processor lacks it.
struct ScanWay {
    const char* name;
    std::size_t (*scan)(const unsigned char* from, std::size_t length);
};

/// Every way, the byte-table loop first: for the tests that hold the others
/// to it.
template <const RunStops& stops>
std::array<ScanWay, 4> scan_ways();
