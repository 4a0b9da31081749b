#include "tokenizer/decoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// Each decoder is the Encoding Standard's handler, one byte at a time
// (`step`, which also takes the end of the input as kEndOfInput), and a
// fast path (`fast`) for what most text is: ASCII, and whole characters
// that lie in the input, taken while the decoder holds nothing. The fast
// path leaves everything else to `step`, so the two never differ.

namespace {

constexpr int kEndOfInput = -1;
/// An index's "null".
constexpr std::uint32_t kNone = 0;

struct Cursor {
    const unsigned char* in;
    const unsigned char* end;
    unsigned char* out;
    unsigned char* out_end;

    std::size_t room() const { return static_cast<std::size_t>(out_end - out); }
    std::size_t available() const { return static_cast<std::size_t>(end - in); }
};

unsigned char byte_of(std::uint32_t bits)
{
    return static_cast<unsigned char>(bits);
}

/// Whether `code_point` takes three bytes of UTF-8, as most characters of
/// the two-byte encodings do.
constexpr bool is_three_bytes(std::uint32_t code_point)
{
    return code_point - 0x800 < 0x10000 - 0x800;
}

/// Writes `c`, one that `is_three_bytes`, as UTF-8.
[[gnu::always_inline]] inline void put_three(unsigned char*& out, std::uint32_t c)
{
    if constexpr (std::endian::native == std::endian::little) {
        // One store of four: every caller has room for more than that.
        std::uint32_t bytes = 0x8080E0 | c >> 12 | ((c << 2) & 0x3F00) | ((c << 16) & 0x3F0000);
        std::memcpy(out, &bytes, 4);
    } else {
        out[0] = byte_of(0xE0 | (c >> 12));
        out[1] = byte_of(0x80 | ((c >> 6) & 0x3F));
        out[2] = byte_of(0x80 | (c & 0x3F));
    }
    out += 3;
}

/// Writes `code_point` as UTF-8; a C1 control writes nothing. The three
/// bytes of most characters of the two-byte encodings are tried first.
[[gnu::always_inline]] inline void put(unsigned char*& out, std::uint32_t code_point)
{
    std::uint32_t c = code_point;
    if (is_three_bytes(c)) {
        put_three(out, c);
    } else if (c < 0x80) {
        *out++ = byte_of(c);
    } else if (c < 0x800) {
        if (c < 0xA0) return;
        out[0] = byte_of(0xC0 | (c >> 6));
        out[1] = byte_of(0x80 | (c & 0x3F));
        out += 2;
    } else {
        out[0] = byte_of(0xF0 | (c >> 18));
        out[1] = byte_of(0x80 | ((c >> 12) & 0x3F));
        out[2] = byte_of(0x80 | ((c >> 6) & 0x3F));
        out[3] = byte_of(0x80 | (c & 0x3F));
        out += 4;
    }
}

/// `put` for an index's code point: false for none, which is tested only
/// past the three-byte form that most of them take.
[[gnu::always_inline]] inline bool put_found(unsigned char*& out, std::uint32_t code_point)
{
    if (is_three_bytes(code_point)) [[likely]] {
        put_three(out, code_point);
        return true;
    }
    if (code_point == kNone) return false;
    put(out, code_point);
    return true;
}

/// An error: U+FFFD.
inline void put_error(unsigned char*& out)
{
    out[0] = 0xEF;
    out[1] = 0xBF;
    out[2] = 0xBD;
    out += 3;
}

/// Gives `byte` back to the input, in front of what was given back before.
/// At most three bytes are ever held: those of gb18030's four-byte form.
void hold(Decoder& d, unsigned byte)
{
    for (std::size_t i = d.held_count; i > 0; --i) d.held[i] = d.held[i - 1];
    d.held[0] = byte_of(byte);
    ++d.held_count;
}

int take_held(Decoder& d)
{
    int byte = d.held[0];
    --d.held_count;
    for (std::size_t i = 0; i < d.held_count; ++i) d.held[i] = d.held[i + 1];
    return byte;
}

constexpr bool in_range(unsigned byte, unsigned low, unsigned high)
{
    return byte - low <= high - low;
}

/// Copies the bytes below 0x80 at `in`, at most `limit`, to `out`, which has
/// room for `limit`; how many.
std::size_t copy_ascii(const unsigned char* in, std::size_t limit, unsigned char* out)
{
    std::size_t count = 0;
#if defined(__x86_64__)
    for (; limit - count >= 16; count += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + count));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), bytes);
        auto highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (highs != 0) return count + static_cast<std::size_t>(std::countr_zero(highs));
    }
#endif
    while (count < limit && in[count] < 0x80) {
        out[count] = in[count];
        ++count;
    }
    return count;
}

/// Whether the eight bytes at `in` are all below 0x80.
inline bool eight_ascii(const unsigned char* in)
{
    std::uint64_t word;
    std::memcpy(&word, in, 8);
    return (word & 0x8080808080808080ULL) == 0;
}

/// The ASCII bytes at the cursor, when a run of them is worth a copy, or
/// one of them. False when the next byte is not ASCII.
inline bool take_ascii(Cursor& c)
{
    if (*c.in >= 0x80) return false;
    // A run is copied only where it is at least eight bytes, so that it
    // always moves on.
    if (c.available() >= 8 && c.room() - kDecodeRoomMin >= 8 && eight_ascii(c.in)) {
        std::size_t count =
            copy_ascii(c.in, std::min(c.available(), c.room() - kDecodeRoomMin), c.out);
        c.in += count;
        c.out += count;
    } else {
        *c.out++ = *c.in++;
    }
    return true;
}

/// A trailing byte's column in its row, from the ranges of bytes the
/// encoding takes there, or `none`: one lookup for the range checks and
/// the offsets.

struct ByteRange {
    unsigned low;
    unsigned high;
};

constexpr std::array<std::uint8_t, 256> trail_columns(ByteRange first, ByteRange second,
                                                      std::uint8_t none)
{
    std::array<std::uint8_t, 256> columns{};
    for (auto& column : columns) column = none;
    unsigned next = 0;
    for (ByteRange range : {first, second}) {
        for (unsigned b = range.low; b <= range.high; ++b) columns[b] = static_cast<std::uint8_t>(next++);
    }
    return columns;
}

/// The shape of every decoder: bytes given back first, then the fast path
/// and the steps over the input, then the end of the input, while there is
/// room for a step.
template <class Decoding>
void run_decoder(Decoder& d, Cursor& c, bool at_end)
{
    while (c.room() >= kDecodeRoomMin) {
        if (d.held_count > 0) {
            Decoding::step(d, take_held(d), c.out);
            continue;
        }
        if (c.in != c.end) {
            // A copy whose address never reaches `step`, so that the fast
            // path keeps it in registers.
            Cursor quick = c;
            Decoding::fast(d, quick);
            c = quick;
            if (c.in == c.end || c.room() < kDecodeRoomMin) continue;
            Decoding::step(d, *c.in++, c.out);
            continue;
        }
        if (!at_end || d.finished) return;
        if (Decoding::step(d, kEndOfInput, c.out)) d.finished = true;
    }
}

// Single-byte encodings and x-user-defined: one table lookup a byte.
struct SingleByte {
    /// Bytes of the sequence a table word holds.
    static constexpr unsigned count_of(std::uint64_t word) { return static_cast<unsigned>(word >> 59); }

    /// The sequence of `word` at `out`, four bytes stored.
    static void put_word(std::uint64_t word, unsigned char*& out)
    {
        const auto low = static_cast<std::uint32_t>(word);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &low, 4);
        } else {
            for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(low >> (8 * k));
        }
        out += count_of(word);
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        if (byte == kEndOfInput) return true;
        put_word(d.single[static_cast<std::size_t>(byte)], out);
        return false;
    }

    static void fast(Decoder& d, Cursor& c)
    {
        // Each byte writes at most three, and a pair stores eight at a time.
        // The cursor is kept in locals: stores through `out` could alias it.
        const unsigned char* in = c.in;
        unsigned char* out = c.out;
        const unsigned char* stop = in + std::min(c.available(), (c.room() - kDecodeRoomMin) / 3);
        const auto& single = d.single;
        // Two bytes' sequences joined in one word and stored at once: half
        // the stores. The top byte of the word lies past both sequences, so
        // the count kept there is written over by the next store.
        auto two = [&] {
            const std::uint64_t first = single[in[0]];
            const std::uint64_t second = single[in[1]];
            in += 2;
            const std::uint64_t word = first | (second << (first >> 56));
            std::memcpy(out, &word, 8);
            out += count_of(first) + count_of(second);
        };
        while (stop - in >= 8) {
            if (eight_ascii(in)) {
                std::size_t count = copy_ascii(in, static_cast<std::size_t>(stop - in), out);
                in += count;
                out += count;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little) {
                for (int k = 0; k < 4; ++k) two();
            } else {
                for (int k = 0; k < 8; ++k) put_word(single[*in++], out);
            }
        }
        while (in < stop) put_word(single[*in++], out);
        c.in = in;
        c.out = out;
    }
};

// UTF-8, and a document that declares nothing: the same sequences are
// valid; an invalid one is a U+FFFD, or, undeclared, each of its bytes
// the windows-1252 character of that byte.
template <bool kUndeclared>
struct Utf8 {
    static void reset(Decoder& d)
    {
        d.needed = d.seen = 0;
        d.code_point = 0;
        d.lower = 0x80;
        d.upper = 0xBF;
    }

    /// The bytes held of a sequence that is not valid.
    static void put_invalid(Decoder& d, unsigned char*& out)
    {
        if (!kUndeclared) {
            put_error(out);
            return;
        }
        for (std::size_t i = 0; i <= d.seen; ++i) {
            put(out, index_windows_1252[d.pending[i] - 0x80u]);
        }
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        if (byte == kEndOfInput) {
            if (d.needed == 0) return true;
            put_invalid(d, out);
            reset(d);
            return false;
        }
        auto b = static_cast<unsigned>(byte);
        if (d.needed == 0) {
            if (b < 0x80) {
                *out++ = byte_of(b);
                return false;
            }
            if (in_range(b, 0xC2, 0xDF)) {
                d.needed = 1;
                d.code_point = b & 0x1F;
            } else if (in_range(b, 0xE0, 0xEF)) {
                if (b == 0xE0) d.lower = 0xA0;
                if (b == 0xED) d.upper = 0x9F;
                d.needed = 2;
                d.code_point = b & 0xF;
            } else if (in_range(b, 0xF0, 0xF4)) {
                if (b == 0xF0) d.lower = 0x90;
                if (b == 0xF4) d.upper = 0x8F;
                d.needed = 3;
                d.code_point = b & 0x7;
            } else {
                if (kUndeclared) {
                    put(out, index_windows_1252[b - 0x80]);
                } else {
                    put_error(out);
                }
                return false;
            }
            d.pending[0] = byte_of(b);
            return false;
        }
        if (b < d.lower || b > d.upper) {
            put_invalid(d, out);
            reset(d);
            hold(d, b);
            return false;
        }
        d.lower = 0x80;
        d.upper = 0xBF;
        d.code_point = (d.code_point << 6) | (b & 0x3F);
        d.pending[++d.seen] = byte_of(b);
        if (d.seen != d.needed) return false;
        put(out, d.code_point);
        reset(d);
        return false;
    }

    /// Whether `second` can follow the leading byte `lead` (C2 to F4).
    static constexpr bool can_follow(unsigned lead, unsigned second)
    {
        unsigned lower = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned upper = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        return second >= lower && second <= upper;
    }

    static void fast(Decoder& d, Cursor& c)
    {
        if (d.needed != 0) return;
        while (c.in != c.end && c.room() >= kDecodeRoomMin) {
            // A byte that starts no sequence, or a leading byte that the byte
            // after it cannot follow, is an error of its own, as `step`
            // finds it.
            unsigned b = *c.in;
            if (in_range(b, 0x80, 0xC1) || b >= 0xF5 ||
                (b >= 0xC2 && c.available() >= 2 && !can_follow(b, c.in[1]))) {
                if (kUndeclared) {
                    put(c.out, index_windows_1252[b - 0x80]);
                } else {
                    put_error(c.out);
                }
                ++c.in;
                continue;
            }
            std::size_t limit = std::min(c.available(), c.room() - kDecodeRoomMin);
            if (limit == 0) return;
            Utf8Prefix prefix = clean_utf8_prefix(c.in, limit);
            if (prefix.clean == 0) {
                // What goes on past the bytes at hand is left to `step`.
                if (prefix.cut) return;
                // A lead and a byte that can follow it: a C1 control, which
                // writes nothing, or a sequence a later byte breaks, whose
                // bytes are one error and the breaking byte read again.
                std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                std::size_t seen = 2;
                while (seen < length && (c.in[seen] & 0xC0) == 0x80) ++seen;
                if (seen == length) {
                    if (length != 2) return;
                    c.in += 2;
                    continue;
                }
                if (kUndeclared) {
                    for (std::size_t i = 0; i < seen; ++i) put(c.out, index_windows_1252[c.in[i] - 0x80u]);
                } else {
                    put_error(c.out);
                }
                c.in += seen;
                continue;
            }
            std::memcpy(c.out, c.in, prefix.clean);
            c.in += prefix.clean;
            c.out += prefix.clean;
        }
    }
};

std::uint32_t gb18030_ranges_code_point(std::uint32_t pointer)
{
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return kNone;
    if (pointer == 7457) return 0xE7C7;
    auto after = std::upper_bound(
        gb18030_ranges.begin(), gb18030_ranges.end(), pointer,
        [](std::uint32_t wanted, const RangeStart& range) { return wanted < range.pointer; });
    const RangeStart& range = *(after - 1);
    return range.code_point + pointer - range.pointer;
}

/// The leading byte's error: a U+FFFD, and an ASCII byte after it is read
/// again, so that a broken character never hides markup.
inline void leading_error(Decoder& d, unsigned byte, unsigned char*& out)
{
    if (byte < 0x80) hold(d, byte);
    put_error(out);
}

/// The end of the input, for a decoder whose only state is a leading byte.
inline bool end_with_lead(Decoder& d, unsigned char*& out)
{
    if (d.lead == 0) return true;
    d.lead = 0;
    put_error(out);
    return false;
}

/// The fast path of a two-byte encoding: ASCII, and what `Pair::take` makes
/// of the byte at `in` and the one after it, which is in the input (bytes
/// after that only up to `end`): the bytes it used, 0 to leave them to
/// `step`. The room is bounded once a call, not once a character: a byte
/// writes at most three (a pair at most four), stored four at a time, and
/// the cursor is kept in locals, as stores through `out` could alias it.
template <class Pair>
[[gnu::always_inline]] inline void two_byte_fast(Cursor& c)
{
    const unsigned char* in = c.in;
    unsigned char* out = c.out;
    const unsigned char* const end = c.end;
    // A pair begun before `stop` lies in the input; the last byte is left
    // to `step`.
    const unsigned char* const stop =
        in + std::min(c.available() - 1, (c.room() - kDecodeRoomMin) / 3);
    while (in < stop) {
        unsigned leading = *in;
        if (leading < 0x80) {
            // One byte first: in text of these scripts most runs are a space.
            *out++ = *in++;
            if (in == stop || *in >= 0x80) continue;
            // Then eight bytes stored at once, the ASCII ones among them kept:
            // the room for the bytes to `stop` holds them, and a run may end a
            // little past `stop`, still in the input.
            if (end - in < 8) {
                *out++ = *in++;
                continue;
            }
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            std::memcpy(out, &word, 8);
            if constexpr (std::endian::native == std::endian::little) {
                std::uint64_t highs = word & 0x8080808080808080ULL;
                if (highs != 0) {
                    auto count = static_cast<std::size_t>(std::countr_zero(highs)) / 8;
                    in += count;
                    out += count;
                    continue;
                }
            } else if (!eight_ascii(in)) {
                *out++ = *in++;
                continue;
            }
            in += 8;
            out += 8;
            if (in < stop) {
                std::size_t count = copy_ascii(in, static_cast<std::size_t>(stop - in), out);
                in += count;
                out += count;
            }
            continue;
        }
        std::size_t used = Pair::take(leading, in, end, out);
        if (used == 2) [[likely]] {
            in += 2;
            // An ASCII byte after a pair, most often the space between
            // words, is taken with no branch on it, as which of the two comes
            // next is hard to foresee; any other byte is stored and left.
            if (in < stop) {
                unsigned next = *in;
                bool ascii = next < 0x80;
                *out = byte_of(next);
                out += ascii;
                in += ascii;
            }
            continue;
        }
        if (used == 0) break;
        in += used;
    }
    c.in = in;
    c.out = out;
}

/// A leading byte and a byte after it that make no character: when that
/// byte is not ASCII, which is not read again, both are one error, as
/// `step` would give it; 0 leaves them to `step`.
[[gnu::noinline, gnu::cold]] std::size_t pair_error_bytes(const unsigned char* in, unsigned char* out)
{
    if (in[1] < 0x80) return 0;
    put_error(out);
    return 2;
}

/// `pair_error_bytes`, moving `out` here: its address never leaves the fast
/// loops, which then keep it in a register.
[[gnu::always_inline]] inline std::size_t pair_error_at(const unsigned char* in, unsigned char*& out)
{
    std::size_t used = pair_error_bytes(in, out);
    if (used != 0) out += 3;
    return used;
}

/// What `Pair::take_rare` did: the bytes it used (0 leaves them to `step`)
/// and wrote.
struct Taken {
    std::size_t used;
    std::size_t written;
};

/// What the one lookup of `Pair::take` does not give: out of line, so that
/// the fast loop stays small. `Rest` is the end of the input, for a decoder
/// that reads past the pair, or nothing.
template <class Pair, class... Rest>
[[gnu::noinline]] Taken take_rare_bytes(unsigned leading, const unsigned char* in, unsigned char* out,
                                        Rest... rest)
{
    unsigned char* start = out;
    std::size_t used = Pair::take_rare(leading, in, out, rest...);
    return {used, static_cast<std::size_t>(out - start)};
}

/// `take_rare_bytes`, moving `out` here, as `pair_error_at` does.
template <class Pair, class... Rest>
[[gnu::always_inline]] inline std::size_t take_rare_at(unsigned leading, const unsigned char* in,
                                                       unsigned char*& out, Rest... rest)
{
    Taken taken = take_rare_bytes<Pair>(leading, in, out, rest...);
    out += taken.written;
    return taken.used;
}

/// A pair that makes no character, at its leading byte: one error, and
/// the second byte is read again when it is ASCII, as `leading_error` has it.
inline std::size_t pair_error(const unsigned char* in, unsigned char*& out)
{
    put_error(out);
    return in[1] < 0x80 ? 1 : 2;
}

struct Gb18030 {
    /// A trailing byte's column, or, for none, that of the 0 after each window.
    static constexpr std::array<std::uint8_t, 256> kColumns =
        trail_columns({0x40, 0x7E}, {0x80, 0xFE}, 190);

    /// Each byte's window: a leading byte's, the empty one for any other.
    static constexpr std::array<std::uint16_t, 256> kStarts = [] {
        std::array<std::uint16_t, 256> starts{};
        for (unsigned b = 0x81; b <= 0xFE; ++b) starts[b] = index_gb18030_starts[b - 0x81];
        return starts;
    }();

    static std::uint32_t two_byte(unsigned leading, unsigned byte)
    {
        return index_gb18030[kStarts[leading] + kColumns[byte]];
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        if (byte == kEndOfInput) {
            if (d.lead == 0 && d.second == 0 && d.third == 0) return true;
            d.lead = d.second = d.third = 0;
            put_error(out);
            return false;
        }
        auto b = static_cast<unsigned>(byte);
        if (d.third != 0) {
            if (!in_range(b, 0x30, 0x39)) {
                hold(d, b);
                hold(d, d.third);
                hold(d, d.second);
                d.lead = d.second = d.third = 0;
                put_error(out);
                return false;
            }
            std::uint32_t pointer = (d.lead - 0x81u) * (10 * 126 * 10) +
                                    (d.second - 0x30u) * (10 * 126) + (d.third - 0x81u) * 10 +
                                    b - 0x30;
            d.lead = d.second = d.third = 0;
            std::uint32_t code_point = gb18030_ranges_code_point(pointer);
            if (code_point == kNone) {
                put_error(out);
            } else {
                put(out, code_point);
            }
            return false;
        }
        if (d.second != 0) {
            if (in_range(b, 0x81, 0xFE)) {
                d.third = byte_of(b);
                return false;
            }
            hold(d, b);
            hold(d, d.second);
            d.lead = d.second = 0;
            put_error(out);
            return false;
        }
        if (d.lead != 0) {
            if (in_range(b, 0x30, 0x39)) {
                d.second = byte_of(b);
                return false;
            }
            unsigned leading = d.lead;
            d.lead = 0;
            std::uint32_t code_point = two_byte(leading, b);
            if (code_point != kNone) {
                put(out, code_point);
            } else {
                leading_error(d, b, out);
            }
            return false;
        }
        if (b < 0x80) {
            *out++ = byte_of(b);
        } else if (b == 0x80) {
            put(out, 0x20AC);
        } else if (in_range(b, 0x81, 0xFE)) {
            d.lead = byte_of(b);
        } else {
            put_error(out);
        }
        return false;
    }

    static std::size_t take(unsigned leading, const unsigned char* in, const unsigned char* end,
                            unsigned char*& out)
    {
        std::uint32_t code_point = two_byte(leading, in[1]);
        if (is_three_bytes(code_point)) [[likely]] {
            put_three(out, code_point);
            return 2;
        }
        return take_rare_at<Gb18030>(leading, in, out, end);
    }

    static std::size_t take_rare(unsigned leading, const unsigned char* in, unsigned char*& out,
                                 const unsigned char* end)
    {
        std::uint32_t code_point = two_byte(leading, in[1]);
        if (code_point != kNone) {
            put(out, code_point);
            return 2;
        }
        // 80 and FF are `step`'s.
        if (leading == 0x80 || leading == 0xFF) return 0;
        if (!in_range(in[1], 0x30, 0x39)) return pair_error(in, out);
        // The four-byte form, when its bytes are at hand: broken, it is an
        // error and the bytes after the leading one are read again.
        if (end - in < 4) return 0;
        if (!in_range(in[2], 0x81, 0xFE) || !in_range(in[3], 0x30, 0x39)) {
            put_error(out);
            return 1;
        }
        std::uint32_t pointer = (leading - 0x81u) * (10 * 126 * 10) + (in[1] - 0x30u) * (10 * 126) +
                                (in[2] - 0x81u) * 10 + in[3] - 0x30u;
        code_point = gb18030_ranges_code_point(pointer);
        if (code_point == kNone) {
            put_error(out);
        } else {
            put(out, code_point);
        }
        return 4;
    }

    static void fast(Decoder& d, Cursor& c)
    {
        if (d.lead == 0) two_byte_fast<Gb18030>(c);
    }
};

struct Big5 {
    /// A trailing byte's column, or, for none, that of the 0 after each window.
    static constexpr std::array<std::uint8_t, 256> kColumns =
        trail_columns({0x40, 0x7E}, {0xA1, 0xFE}, 157);

    /// Each byte's window for `take`'s one lookup: a leading byte's, but the
    /// empty one for any other byte and for the rows with characters past
    /// U+FFFF, which `put_pair` takes.
    static constexpr std::array<std::uint16_t, 256> kQuickStarts = [] {
        std::array<std::uint16_t, 256> starts{};
        for (unsigned b = 0x81; b <= 0xFE; ++b) {
            if (big5_astral_rows[b - 0x81] == 0) starts[b] = index_big5_starts[b - 0x81];
        }
        return starts;
    }();

    /// Writes the character of `leading`, a leading byte, and `byte`; false
    /// when there is none.
    static bool put_pair(unsigned leading, unsigned byte, unsigned char*& out)
    {
        unsigned column = kColumns[byte];
        // Four characters that Unicode has only as a letter and a combining
        // mark, all with the leading byte 88.
        if (leading == 0x88) switch ((leading - 0x81) * 157 + column) {
        case 1133: put(out, 0x00CA); put(out, 0x0304); return true;
        case 1135: put(out, 0x00CA); put(out, 0x030C); return true;
        case 1164: put(out, 0x00EA); put(out, 0x0304); return true;
        case 1166: put(out, 0x00EA); put(out, 0x030C); return true;
        default: break;
        }
        unsigned row = leading - 0x81;
        unsigned position = index_big5_starts[row] + column;
        std::uint32_t code_point = index_big5[position];
        if (big5_astral_rows[row] != 0 && ((big5_astral_bits[position / 32] >> (position % 32)) & 1))
            code_point += 0x20000;
        return put_found(out, code_point);
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        if (byte == kEndOfInput) return end_with_lead(d, out);
        auto b = static_cast<unsigned>(byte);
        if (d.lead != 0) {
            unsigned leading = d.lead;
            d.lead = 0;
            if (!put_pair(leading, b, out)) leading_error(d, b, out);
            return false;
        }
        if (b < 0x80) {
            *out++ = byte_of(b);
        } else if (in_range(b, 0x81, 0xFE)) {
            d.lead = byte_of(b);
        } else {
            put_error(out);
        }
        return false;
    }

    static std::size_t take(unsigned leading, const unsigned char* in, const unsigned char*,
                            unsigned char*& out)
    {
        std::uint32_t code_point = index_big5[kQuickStarts[leading] + kColumns[in[1]]];
        if (is_three_bytes(code_point)) [[likely]] {
            put_three(out, code_point);
            return 2;
        }
        return take_rare_at<Big5>(leading, in, out);
    }

    static std::size_t take_rare(unsigned leading, const unsigned char* in, unsigned char*& out)
    {
        if (!in_range(leading, 0x81, 0xFE)) return 0;
        if (put_pair(leading, in[1], out)) return 2;
        return pair_error(in, out);
    }

    static void fast(Decoder& d, Cursor& c)
    {
        if (d.lead == 0) two_byte_fast<Big5>(c);
    }
};

struct EucJp {
    static std::uint32_t pair(bool jis0212, unsigned leading, unsigned byte)
    {
        if (!in_range(leading, 0xA1, 0xFE) || !in_range(byte, 0xA1, 0xFE)) return kNone;
        return jis0212 ? row_code_point(index_jis0212, leading - 0xA1, byte - 0xA1)
                       : jis0208_code_point(leading - 0xA1, byte - 0xA1);
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        if (byte == kEndOfInput) return end_with_lead(d, out);
        auto b = static_cast<unsigned>(byte);
        if (d.lead == 0x8E && in_range(b, 0xA1, 0xDF)) {
            d.lead = 0;
            put(out, 0xFF61 - 0xA1 + b);
            return false;
        }
        if (d.lead == 0x8F && in_range(b, 0xA1, 0xFE)) {
            d.jis0212 = true;
            d.lead = byte_of(b);
            return false;
        }
        if (d.lead != 0) {
            unsigned leading = d.lead;
            d.lead = 0;
            std::uint32_t code_point = pair(d.jis0212, leading, b);
            d.jis0212 = false;
            if (code_point != kNone) {
                put(out, code_point);
            } else {
                leading_error(d, b, out);
            }
            return false;
        }
        if (b < 0x80) {
            *out++ = byte_of(b);
        } else if (b == 0x8E || b == 0x8F || in_range(b, 0xA1, 0xFE)) {
            d.lead = byte_of(b);
        } else {
            put_error(out);
        }
        return false;
    }

    static void fast(Decoder& d, Cursor& c)
    {
        if (d.lead != 0) return;
        while (c.in != c.end && c.room() >= kDecodeRoomMin) {
            if (take_ascii(c)) continue;
            if (c.available() < 2) return;
            unsigned leading = c.in[0], byte = c.in[1];
            if (leading == 0x8E && in_range(byte, 0xA1, 0xDF)) {
                put(c.out, 0xFF61 - 0xA1 + byte);
            } else {
                std::uint32_t code_point = pair(false, leading, byte);
                if (code_point == kNone) return;
                put(c.out, code_point);
            }
            c.in += 2;
        }
    }
};

struct ShiftJis {
    /// A trailing byte's column in the two rows of its leading byte, or, for
    /// none, that of the 0 after each window.
    static constexpr std::array<std::uint8_t, 256> kColumns =
        trail_columns({0x40, 0x7E}, {0x80, 0xFC}, 188);

    /// Each byte's window: a leading byte's, the empty one for any other.
    static constexpr std::array<std::uint16_t, 256> kStarts = [] {
        std::array<std::uint16_t, 256> starts{};
        for (unsigned b = 0x81; b <= 0x9F; ++b) starts[b] = index_jis0208_starts[b - 0x81];
        for (unsigned b = 0xE0; b <= 0xFC; ++b) starts[b] = index_jis0208_starts[b - 0xC1];
        return starts;
    }();

    /// Writes the character of `leading`, a leading byte, and `byte`; false
    /// when there is none.
    static bool put_pair(unsigned leading, unsigned byte, unsigned char*& out)
    {
        unsigned column = kColumns[byte];
        // Windows' user-defined characters, in the private use area: the
        // pointers 8836 to 10715 are the leading bytes F0 to F9, whose
        // windows are empty.
        if (in_range(leading, 0xF0, 0xF9)) {
            if (column == 188) return false;
            put(out, 0xE000 + (leading - 0xF0) * 188 + column);
            return true;
        }
        return put_found(out, index_jis0208[kStarts[leading] + column]);
    }

    static constexpr bool is_leading(unsigned byte)
    {
        return in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xFC);
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        if (byte == kEndOfInput) return end_with_lead(d, out);
        auto b = static_cast<unsigned>(byte);
        if (d.lead != 0) {
            unsigned leading = d.lead;
            d.lead = 0;
            if (!put_pair(leading, b, out)) leading_error(d, b, out);
            return false;
        }
        if (b <= 0x80) {
            put(out, b);  // 0x80 is U+0080, a C1 control: nothing is written
        } else if (in_range(b, 0xA1, 0xDF)) {
            put(out, 0xFF61 - 0xA1 + b);
        } else if (is_leading(b)) {
            d.lead = byte_of(b);
        } else {
            put_error(out);
        }
        return false;
    }

    static std::size_t take(unsigned leading, const unsigned char* in, const unsigned char*,
                            unsigned char*& out)
    {
        std::uint32_t code_point = index_jis0208[kStarts[leading] + kColumns[in[1]]];
        if (is_three_bytes(code_point)) [[likely]] {
            put_three(out, code_point);
            return 2;
        }
        return take_rare_at<ShiftJis>(leading, in, out);
    }

    static std::size_t take_rare(unsigned leading, const unsigned char* in, unsigned char*& out)
    {
        // Half-width katakana are rare.
        if (in_range(leading, 0xA1, 0xDF)) {
            put(out, 0xFF61 - 0xA1 + leading);
            return 1;
        }
        // A byte that leads nothing is an error, and 80 is U+0080, a C1
        // control, which writes nothing: taken here, as a page of them must
        // not leave the loop at each.
        if (!is_leading(leading)) {
            if (leading != 0x80) put_error(out);
            return 1;
        }
        if (put_pair(leading, in[1], out)) return 2;
        return pair_error(in, out);
    }

    static void fast(Decoder& d, Cursor& c)
    {
        if (d.lead == 0) two_byte_fast<ShiftJis>(c);
    }
};

struct EucKr {
    static std::uint32_t pair(unsigned leading, unsigned byte)
    {
        if (!in_range(byte, 0x41, 0xFE)) return kNone;
        return row_code_point(index_euc_kr, leading - 0x81, byte - 0x41);
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        if (byte == kEndOfInput) return end_with_lead(d, out);
        auto b = static_cast<unsigned>(byte);
        if (d.lead != 0) {
            unsigned leading = d.lead;
            d.lead = 0;
            std::uint32_t code_point = pair(leading, b);
            if (code_point != kNone) {
                put(out, code_point);
            } else {
                leading_error(d, b, out);
            }
            return false;
        }
        if (b < 0x80) {
            *out++ = byte_of(b);
        } else if (in_range(b, 0x81, 0xFE)) {
            d.lead = byte_of(b);
        } else {
            put_error(out);
        }
        return false;
    }

    static std::size_t take(unsigned leading, const unsigned char* in, const unsigned char*,
                            unsigned char*& out)
    {
        if (!in_range(leading, 0x81, 0xFE)) return 0;
        if (put_found(out, pair(leading, in[1]))) [[likely]]
            return 2;
        return pair_error_at(in, out);
    }

    static void fast(Decoder& d, Cursor& c)
    {
        if (d.lead == 0) two_byte_fast<EucKr>(c);
    }
};

struct Iso2022Jp {
    enum State : std::uint8_t {
        kAscii,
        kRoman,
        kKatakana,
        kLeadByte,
        kTrailByte,
        kEscapeStart,
        kEscape,
    };

    /// A byte that is an error where it stands.
    static bool error(Decoder& d, unsigned char*& out)
    {
        d.output = false;
        put_error(out);
        return false;
    }

    static bool character(Decoder& d, std::uint32_t code_point, unsigned char*& out)
    {
        d.output = false;
        put(out, code_point);
        return false;
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        bool end = byte == kEndOfInput;
        auto b = static_cast<unsigned>(byte);
        switch (d.state) {
        case kAscii:
        case kRoman:
        case kKatakana:
        case kLeadByte:
            if (end) return true;
            if (b == 0x1B) {
                d.state = kEscapeStart;
                return false;
            }
            if (d.state == kKatakana) {
                return in_range(b, 0x21, 0x5F) ? character(d, 0xFF61 - 0x21 + b, out) : error(d, out);
            }
            if (d.state == kLeadByte) {
                if (!in_range(b, 0x21, 0x7E)) return error(d, out);
                d.output = false;
                d.lead = byte_of(b);
                d.state = kTrailByte;
                return false;
            }
            if (b > 0x7F || b == 0x0E || b == 0x0F) return error(d, out);
            if (d.state == kRoman && b == 0x5C) return character(d, 0xA5, out);
            if (d.state == kRoman && b == 0x7E) return character(d, 0x203E, out);
            return character(d, b, out);
        case kTrailByte:
            if (!end && b == 0x1B) {
                d.state = kEscapeStart;
                put_error(out);
                return false;
            }
            d.state = kLeadByte;
            if (!end && in_range(b, 0x21, 0x7E)) {
                std::uint32_t code_point = jis0208_code_point(d.lead - 0x21u, b - 0x21);
                if (code_point == kNone) {
                    put_error(out);
                } else {
                    put(out, code_point);
                }
                return false;
            }
            put_error(out);
            return false;
        case kEscapeStart:
            if (!end && (b == 0x24 || b == 0x28)) {
                d.lead = byte_of(b);
                d.state = kEscape;
                return false;
            }
            if (!end) hold(d, b);
            d.state = d.output_state;
            return error(d, out);
        default: {  // kEscape
            unsigned leading = d.lead;
            d.lead = 0;
            int state = -1;
            if (!end && leading == 0x28 && b == 0x42) state = kAscii;
            if (!end && leading == 0x28 && b == 0x4A) state = kRoman;
            if (!end && leading == 0x28 && b == 0x49) state = kKatakana;
            if (!end && leading == 0x24 && (b == 0x40 || b == 0x42)) state = kLeadByte;
            if (state >= 0) {
                d.state = d.output_state = static_cast<std::uint8_t>(state);
                bool was_output = d.output;
                d.output = true;
                // Two escapes in a row: the first switched to nothing.
                if (was_output) put_error(out);
                return false;
            }
            if (!end) hold(d, b);
            hold(d, leading);
            d.state = d.output_state;
            return error(d, out);
        }
        }
    }

    static void fast(Decoder& d, Cursor& c)
    {
        while (c.in != c.end && c.room() >= kDecodeRoomMin) {
            unsigned byte = *c.in;
            if (d.state == kAscii && byte < 0x80 && byte != 0x1B && byte != 0x0E && byte != 0x0F) {
                d.output = false;
                *c.out++ = byte_of(byte);
                ++c.in;
            } else if (d.state == kLeadByte && c.available() >= 2 && in_range(byte, 0x21, 0x7E) &&
                       in_range(c.in[1], 0x21, 0x7E)) {
                std::uint32_t code_point = jis0208_code_point(byte - 0x21, c.in[1] - 0x21u);
                if (code_point == kNone) return;
                d.output = false;
                put(c.out, code_point);
                c.in += 2;
            } else {
                return;
            }
        }
    }
};

template <bool kBigEndian>
struct Utf16 {
    static unsigned unit(unsigned first, unsigned second)
    {
        return kBigEndian ? (first << 8) + second : (second << 8) + first;
    }

    static constexpr bool is_leading(unsigned unit) { return in_range(unit, 0xD800, 0xDBFF); }
    static constexpr bool is_trailing(unsigned unit) { return in_range(unit, 0xDC00, 0xDFFF); }

    static std::uint32_t scalar(unsigned leading, unsigned trailing)
    {
        return 0x10000 + ((leading - 0xD800) << 10) + (trailing - 0xDC00);
    }

    static bool step(Decoder& d, int byte, unsigned char*& out)
    {
        if (byte == kEndOfInput) {
            if (d.lead_byte < 0 && d.lead_surrogate == 0) return true;
            d.lead_byte = -1;
            d.lead_surrogate = 0;
            put_error(out);
            return false;
        }
        auto b = static_cast<unsigned>(byte);
        if (d.lead_byte < 0) {
            d.lead_byte = static_cast<std::int16_t>(b);
            return false;
        }
        auto first = static_cast<unsigned>(d.lead_byte);
        unsigned code_unit = unit(first, b);
        d.lead_byte = -1;
        if (d.lead_surrogate != 0) {
            unsigned leading = d.lead_surrogate;
            d.lead_surrogate = 0;
            if (is_trailing(code_unit)) {
                put(out, scalar(leading, code_unit));
                return false;
            }
            // The unit is read again, on its own.
            hold(d, b);
            hold(d, first);
            put_error(out);
            return false;
        }
        if (is_leading(code_unit)) {
            d.lead_surrogate = static_cast<std::uint16_t>(code_unit);
        } else if (is_trailing(code_unit)) {
            put_error(out);
        } else {
            put(out, code_unit);
        }
        return false;
    }

    static void fast(Decoder& d, Cursor& c)
    {
        if (d.lead_byte >= 0 || d.lead_surrogate != 0) return;
        while (c.available() >= 2 && c.room() >= kDecodeRoomMin) {
            unsigned code_unit = unit(c.in[0], c.in[1]);
            if (in_range(code_unit, 0xD800, 0xDFFF)) {
                if (c.available() < 4 || !is_leading(code_unit)) return;
                unsigned trailing = unit(c.in[2], c.in[3]);
                if (!is_trailing(trailing)) return;
                put(c.out, scalar(code_unit, trailing));
                c.in += 4;
                continue;
            }
            put(c.out, code_unit);
            c.in += 2;
        }
    }
};

struct Replacement {
    static bool step(Decoder&, int, unsigned char*&) { return true; }

    /// The first byte is the error; the rest of the document is not read.
    static void fast(Decoder& d, Cursor& c)
    {
        if (!d.error_written) {
            d.error_written = true;
            put_error(c.out);
        }
        c.in = c.end;
    }
};

}  // namespace

void decoder_start(Decoder& decoder, const Encoding& encoding)
{
    // Every field but the table, 2 KiB that only a single-byte encoding
    // reads and that it fills below.
    static_assert(std::is_standard_layout_v<Decoder> && std::is_trivially_copyable_v<Decoder>);
    static const Decoder fresh{};
    std::memcpy(static_cast<void*>(&decoder), &fresh, offsetof(Decoder, single));
    decoder.encoding = &encoding;
    if (encoding.decoding != Decoding::kSingleByte && encoding.decoding != Decoding::kXUserDefined) {
        return;
    }
    for (std::size_t i = 0; i < decoder.single.size(); ++i) {
        std::uint32_t code_point = static_cast<std::uint32_t>(i);
        if (i >= 0x80) {
            code_point = encoding.decoding == Decoding::kXUserDefined
                             ? static_cast<std::uint32_t>(0xF780 + i - 0x80)
                             : (*encoding.index)[i - 0x80];
        }
        std::array<unsigned char, 4> utf8{};
        unsigned char* end = utf8.data();
        if (i >= 0x80 && code_point == kNone) {
            put_error(end);
        } else {
            put(end, code_point);
        }
        const auto count = static_cast<std::uint64_t>(end - utf8.data());
        std::uint64_t word = count * 8 << 56;
        for (std::size_t k = 0; k < count; ++k) word |= std::uint64_t{utf8[k]} << (8 * k);
        decoder.single[i] = word;
    }
}

std::size_t decode_to_utf8(Decoder& decoder, const unsigned char*& from,
                           const unsigned char* from_end, bool at_end, unsigned char* to,
                           std::size_t room)
{
    Cursor c{from, from_end, to, to + room};
    switch (decoder.encoding->decoding) {
    case Decoding::kUtf8: run_decoder<Utf8<false>>(decoder, c, at_end); break;
    case Decoding::kUndeclared: run_decoder<Utf8<true>>(decoder, c, at_end); break;
    case Decoding::kSingleByte:
    case Decoding::kXUserDefined: run_decoder<SingleByte>(decoder, c, at_end); break;
    case Decoding::kGb18030: run_decoder<Gb18030>(decoder, c, at_end); break;
    case Decoding::kBig5: run_decoder<Big5>(decoder, c, at_end); break;
    case Decoding::kEucJp: run_decoder<EucJp>(decoder, c, at_end); break;
    case Decoding::kIso2022Jp: run_decoder<Iso2022Jp>(decoder, c, at_end); break;
    case Decoding::kShiftJis: run_decoder<ShiftJis>(decoder, c, at_end); break;
    case Decoding::kEucKr: run_decoder<EucKr>(decoder, c, at_end); break;
    case Decoding::kUtf16Be: run_decoder<Utf16<true>>(decoder, c, at_end); break;
    case Decoding::kUtf16Le: run_decoder<Utf16<false>>(decoder, c, at_end); break;
    case Decoding::kReplacement: run_decoder<Replacement>(decoder, c, at_end); break;
    }
    from = c.in;
    return static_cast<std::size_t>(c.out - to);
}

namespace {

/// Checks the one character at `at`, which is not ASCII, moving past it when it
/// is whole and clean; false with `result` set otherwise.
inline bool clean_character(const unsigned char* bytes, std::size_t size, std::size_t& at,
                            Utf8Prefix& result)
{
    unsigned lead = bytes[at];
    std::size_t have = size - at;
    // Two-byte characters, the most common outside ASCII, on their own.
    if (in_range(lead, 0xC3, 0xDF) || (lead == 0xC2 && have >= 2 && bytes[at + 1] >= 0xA0)) {
        if (have < 2) {
            result = {at, true};
            return false;
        }
        if ((bytes[at + 1] & 0xC0) != 0x80) {
            result = {at, false};
            return false;
        }
        at += 2;
        return true;
    }
    std::size_t length = 0;
    unsigned lower = 0x80, upper = 0xBF;
    if (in_range(lead, 0xC2, 0xDF)) {
        length = 2;
        if (lead == 0xC2) lower = 0xA0;  // C2 80 to C2 9F are the C1 controls
    } else if (in_range(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (in_range(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        result = {at, false};
        return false;
    }
    if (have < 2) {
        result = {at, true};
        return false;
    }
    unsigned second = bytes[at + 1];
    if (second < lower || second > upper) {
        result = {at, false};
        return false;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (have <= k) {
            result = {at, true};
            return false;
        }
        if ((bytes[at + k] & 0xC0) != 0x80) {
            result = {at, false};
            return false;
        }
    }
    at += length;
    return true;
}

#if defined(__x86_64__)
/// Whether the sixteen bytes `b` at `bytes + block`, whose top bits are
/// `high`, are ASCII and whole characters of two and three bytes other than
/// the C1 controls and the surrogates, where `need` marks the bytes that
/// must continue a character from before them; `need` becomes the next
/// block's.
[[gnu::always_inline]] inline bool whole_block(__m128i b, unsigned high, const unsigned char* bytes,
                                               std::size_t size, std::size_t block, unsigned& need)
{
    if (high == 0) return need == 0;
    auto mask = [](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); };
    // Past ASCII, a byte's bits from the top say what it is: 10 a
    // continuation byte, 110 a two-byte lead, 1110 a three-byte one, 11110
    // and up a four-byte one or none; shifted to the top, movemask reads
    // them. C0 to C2 are -64 to -62 as signed bytes.
    unsigned leads = mask(_mm_slli_epi16(b, 1)) & high;
    unsigned leads3 = mask(_mm_slli_epi16(b, 2)) & leads;
    unsigned claimed = leads << 1 | leads3 << 2 | need;
    // C0 and C1 start no character and C2 may start a C1 control: the
    // careful check takes them.
    unsigned low_leads = mask(_mm_cmpgt_epi8(_mm_set1_epi8(-61), b)) & leads;
    if (((claimed & 0xFFFF) != (high & ~leads)) | (low_leads != 0)) return false;
    if (leads3 != 0) {
        // Four-byte characters are left to the careful check too.
        if ((mask(_mm_slli_epi16(b, 3)) & leads3) != 0) return false;
        // After E0 a byte from A0, after ED one below A0: no overlong
        // form, no surrogate.
        __m128i e0 = _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(0xE0)));
        __m128i ed = _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(0xED)));
        if (mask(_mm_or_si128(e0, ed)) != 0) {
            // 80 to 9F are -128 to -97.
            unsigned low = mask(_mm_cmpgt_epi8(_mm_set1_epi8(-96), b));
            unsigned after_e0 = mask(e0) << 1;
            unsigned after_ed = mask(ed) << 1;
            if (((after_e0 & low) | (after_ed & ~low & 0xFFFF)) != 0) return false;
            // The byte after a lead that ends the block lies in the next.
            if (((after_e0 | after_ed) >> 16) != 0) {
                if (block + 16 >= size) return false;
                if ((bytes[block + 16] < 0xA0) == (after_e0 >> 16 != 0)) return false;
            }
        }
    }
    need = claimed >> 16;
    return true;
}

/// Whether the sixty-four bytes at `at` are all ASCII.
inline bool ascii_64(const unsigned char* at)
{
    const auto* blocks = reinterpret_cast<const __m128i*>(at);
    __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(blocks), _mm_loadu_si128(blocks + 1)),
                               _mm_or_si128(_mm_loadu_si128(blocks + 2), _mm_loadu_si128(blocks + 3)));
    return _mm_movemask_epi8(any) == 0;
}

/// The sign bits of the sixty-four bytes `v`, lowest byte first.
inline std::uint64_t signs_64(const __m128i v[4])
{
    auto mask = [](__m128i x) { return static_cast<std::uint64_t>(_mm_movemask_epi8(x)); };
    return mask(v[0]) | mask(v[1]) << 16 | mask(v[2]) << 32 | mask(v[3]) << 48;
}

/// Whether the sixty-four bytes at `chunk`, whose top bits are `high`, are
/// ASCII and whole two-byte characters from C3 on, one at a time: for a
/// chunk with few characters that are not ASCII. `carry` says that the first
/// byte continues a character from before, and becomes the next chunk's;
/// `longer` is set as `two_byte_chunks` says. -1 when the chunk holds more
/// than a few such characters, for the masks to take.
inline int two_byte_few(const unsigned char* chunk, std::uint64_t high, std::uint64_t& carry,
                        bool& longer)
{
    std::uint64_t rest = high;
    if (carry != 0) {
        if ((chunk[0] & 0xC0) != 0x80) return 0;
        rest &= rest - 1;
    }
    for (int left = 3; rest != 0; --left) {
        if (left == 0) return -1;
        auto at = static_cast<unsigned>(std::countr_zero(rest));
        // The byte after the last one is the next chunk's to check.
        if (at == 63) {
            if (chunk[63] - 0xC3u > 0xDF - 0xC3) break;
            carry = 1;
            return 1;
        }
        // The leading byte and the next at once: 110xxxxx from C3, 10xxxxxx.
        // Little-endian, as every x86-64 is: the leading byte is the low one.
        std::uint16_t pair;
        std::memcpy(&pair, chunk + at, 2);
        if (((pair & 0xC0E0) != 0x80C0) | ((pair & 0xFF) < 0xC3)) break;
        rest &= rest - 1;
        rest &= rest - 1;
    }
    if (rest != 0) {
        unsigned lead = chunk[std::countr_zero(rest)];
        longer = lead >= 0xC0 && lead - 0xC3 > 0xDF - 0xC3;
        return 0;
    }
    carry = 0;
    return 1;
}

/// How far from `at`, a character's start, the bytes are ASCII and whole
/// characters of two bytes from C3 on (none of them a C1 control), sixty-four
/// at a time: up to the start of the character that the first chunk not so,
/// or the last whole chunk, cuts. `longer` says that chunk holds a leading
/// byte from E0 on, or C0 to C2, for the general check to take.
inline std::size_t two_byte_chunks(const unsigned char* bytes, std::size_t size, std::size_t at,
                                   bool& longer)
{
    if (size - at < 64) return at;
    // Less C3 and plus 63 with saturation, the leading bytes C3 to DF come to
    // 63 to 7F and every other one to 80 or more: one sign bit tells them.
    const __m128i to_zero = _mm_set1_epi8(0x3D);
    const __m128i to_sign = _mm_set1_epi8(0x63);
    std::uint64_t carry = 0;  // the chunk before ended in a leading byte
    std::size_t chunk = at;
    const std::size_t last = size - 64;
    __m128i v[4];
    auto load = [&] {
        const auto* from = reinterpret_cast<const __m128i*>(bytes + chunk);
        for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(from + k);
        return signs_64(v);
    };
    // While chunks have few characters other than ASCII, one at a time is
    // quicker than the masks; a chunk of many goes to the masks, and an
    // ASCII chunk back.
    for (; chunk <= last; chunk += 64) {
        std::uint64_t high = load();
        if (high == 0) {
            if (carry != 0) break;
            continue;
        }
        int whole = two_byte_few(bytes + chunk, high, carry, longer);
        if (whole > 0) continue;
        if (whole == 0) break;
        for (;;) {
            __m128i shifted[4], other[4];
            for (int k = 0; k < 4; ++k) {
                shifted[k] = _mm_slli_epi16(v[k], 1);
                other[k] = _mm_adds_epu8(_mm_add_epi8(v[k], to_zero), to_sign);
            }
            std::uint64_t leads = high & signs_64(shifted);
            std::uint64_t odd = leads & signs_64(other);
            // Every byte after a leading byte continues it, and no other does.
            std::uint64_t wrong = ((leads << 1 | carry) ^ (high & ~leads)) | odd;
            if (wrong != 0) {
                longer = odd != 0;
                return chunk - carry;
            }
            carry = leads >> 63;
            chunk += 64;
            if (chunk > last) return chunk - carry;
            high = load();
            if (high == 0) break;
        }
        if (carry != 0) break;
    }
    return chunk - carry;
}

/// How far from `at`, a character's start, the bytes are ASCII and whole
/// three-byte characters led by E1 to EF (after ED a byte below A0: no
/// surrogate), sixty-four at a time: up to the start of the character that
/// the first chunk not so, or the last whole chunk, cuts. The byte before
/// `at` is read: `at` is never the first.
inline std::size_t three_byte_chunks(const unsigned char* bytes, std::size_t size, std::size_t at)
{
    if (size - at < 64) return at;
    // Less E1 and plus 71 with saturation, the leading bytes E1 to EF come to
    // 71 to 7F and every other byte to 80 or more.
    const __m128i to_zero = _mm_set1_epi8(0x1F);
    const __m128i to_sign = _mm_set1_epi8(0x71);
    // 80 to BF are -128 to -65, 80 to 9F -128 to -97.
    const __m128i past_continuation = _mm_set1_epi8(-64);
    const __m128i past_low = _mm_set1_epi8(-96);
    const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
    std::uint64_t carry = 0;  // the bytes of this chunk that continue one from before
    std::size_t chunk = at;
    const std::size_t last = size - 64;
    for (; chunk <= last; chunk += 64) {
        const auto* from = reinterpret_cast<const __m128i*>(bytes + chunk);
        __m128i v[4] = {_mm_loadu_si128(from), _mm_loadu_si128(from + 1),
                        _mm_loadu_si128(from + 2), _mm_loadu_si128(from + 3)};
        // Text of such characters has few chunks of ASCII alone: they are
        // told by the masks every chunk takes.
        std::uint64_t high = signs_64(v);
        if (high == 0) {
            if (carry != 0) break;
            continue;
        }
        __m128i not_lead[4], continuation[4], eds[4];
        for (int k = 0; k < 4; ++k) {
            not_lead[k] = _mm_adds_epu8(_mm_add_epi8(v[k], to_zero), to_sign);
            continuation[k] = _mm_cmpgt_epi8(past_continuation, v[k]);
            eds[k] = _mm_cmpeq_epi8(v[k], ed);
        }
        std::uint64_t leads = ~signs_64(not_lead);
        std::uint64_t follows = signs_64(continuation);
        // Two bytes after each leading byte continue it, and no other does;
        // every byte from 80 on is one or the other.
        std::uint64_t wrong = ((leads << 1 | leads << 2 | carry) ^ follows) |
                              (high ^ (leads | follows));
        __m128i any_ed = _mm_or_si128(_mm_or_si128(eds[0], eds[1]), _mm_or_si128(eds[2], eds[3]));
        if (_mm_movemask_epi8(any_ed) != 0 || bytes[chunk - 1] == 0xED) {
            // Each byte after an ED, read as the sixteen bytes one back.
            __m128i surrogate = _mm_setzero_si128();
            for (int k = 0; k < 4; ++k) {
                __m128i before = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(bytes + chunk + 16 * k - 1));
                surrogate = _mm_or_si128(
                    surrogate, _mm_andnot_si128(_mm_cmpgt_epi8(past_low, v[k]),
                                                _mm_cmpeq_epi8(before, ed)));
            }
            wrong |= static_cast<std::uint64_t>(_mm_movemask_epi8(surrogate));
        }
        if (wrong != 0) break;
        carry = leads >> 62 | leads >> 63;
    }
    // Back to the start of a character the stop cuts: one byte when the
    // last is a leading byte, else two when the one before it is.
    return chunk - ((carry & 2) != 0 ? 1 : carry != 0 ? 2 : 0);
}

/// How far from `at`, a character's start, the bytes are as `whole_block`
/// wants them, sixteen at a time: up to the start of the character that
/// the first block not so, or the last whole block before `limit`, cuts.
inline std::size_t whole_in_blocks(const unsigned char* bytes, std::size_t size, std::size_t at,
                                   std::size_t limit)
{
    std::size_t block = at;
    unsigned need = 0;
    auto load = [&](std::size_t offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset));
    };
    auto mask = [](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); };
    // Sixty-four bytes a step while they are ASCII, else sixteen.
    while (limit - block >= 64) {
        if (need == 0 && ascii_64(bytes + block)) {
            block += 64;
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            __m128i sixteen = load(block);
            if (!whole_block(sixteen, mask(sixteen), bytes, size, block, need)) goto stop;
            block += 16;
        }
    }
    while (limit - block >= 16) {
        __m128i sixteen = load(block);
        if (!whole_block(sixteen, mask(sixteen), bytes, size, block, need)) break;
        block += 16;
    }
stop:
    // Back to the start of the character the stop cut.
    if (need != 0) {
        --block;
        if ((bytes[block] & 0xC0) == 0x80) --block;
    }
    return block;
}
#endif

}  // namespace

Utf8Prefix clean_utf8_prefix(const unsigned char* bytes, std::size_t size)
{
    std::size_t at = 0;
    Utf8Prefix result{};
    // The first bytes are checked one at a time: after an error the decoder
    // asks again one byte on, and the next error is often that close.
    std::size_t careful_until = std::min<std::size_t>(size, 16);
    // Which quick check the text takes: the one for one- and two-byte
    // characters until it stops at once for a longer one, then the one for
    // three-byte characters until that stops at once eight times in a row,
    // then the general one.
    enum class Quick { kTwoByte, kThreeByte, kGeneral };
    [[maybe_unused]] Quick quick = Quick::kTwoByte;
    [[maybe_unused]] int misses = 0;
    for (;;) {
        while (at < careful_until) {
            if (bytes[at] < 0x80) {
                ++at;
                continue;
            }
            if (!clean_character(bytes, size, at, result)) return result;
        }
        if (at == size) return {size, false};
#if defined(__x86_64__)
        std::size_t from = at;
        if (quick == Quick::kTwoByte) {
            bool longer = false;
            at = two_byte_chunks(bytes, size, at, longer);
            if (longer && at == from) quick = Quick::kThreeByte;
        }
        if (quick == Quick::kThreeByte) {
            at = three_byte_chunks(bytes, size, at);
            misses = at == from ? misses + 1 : 0;
            if (misses == 8) quick = Quick::kGeneral;
        }
        // The general check goes past what stopped the quick one.
        at = whole_in_blocks(bytes, size, at,
                             quick == Quick::kGeneral ? size : std::min(size, at + 64));
        // The block that stopped the quick check, and the character that
        // goes on past it, take the careful one.
        careful_until = std::min(size, at + 20);
#else
        careful_until = size;
#endif
    }
}
