#include "render/output_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "document/element_stack.h"
#include "render/char_width.h"
#include "tokenizer/tokenizer.h"

namespace {

/// Bytes never written: controls other than tab and line end, and DEL.
constexpr bool is_dropped_control(unsigned char byte)
{
    return (byte < 32 && byte != '\t' && byte != '\n') || byte == 127;
}

struct StyleCodes {
    TextStyle bit;
    const char* on;
    const char* off;
};

/// In the order the sequences go out.
constexpr std::array<StyleCodes, 6> style_codes = {{
    {kStyleBold, "\033[1m", "\033[22m"},
    {kStyleItalic, "\033[3m", "\033[23m"},
    {kStyleUnderline, "\033[4m", "\033[24m"},
    {kStyleBlink, "\033[5m", "\033[25m"},
    {kStyleReverse, "\033[7m", "\033[27m"},
    {kStyleStrike, "\033[9m", "\033[29m"},
}};

constexpr const char kResetCodes[] = "\033[0m";

/// How `out_text_char` treats a byte, as bits for branch-free use.
enum : std::uint8_t {
    kTextVisible = 1,  ///< written as it is
    kTextSpace = 2,    ///< white space: at most one space is written for a run
    kTextColumn = 4,   ///< what is written for it takes a column (not a UTF-8 continuation)
};

constexpr std::array<std::uint8_t, 256> text_class_table = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        auto c = static_cast<unsigned char>(byte);
        if (is_white_space(c)) {
            table[byte] = kTextSpace | kTextColumn;
        } else if (c >= 32 && c != 127) {
            table[byte] = kTextVisible | ((c & 0xC0) != 0x80 ? kTextColumn : 0);
        }
    }
    return table;
}();

/// Bytes `write_plain_run` writes: all but controls, tab and line end included.
constexpr std::array<bool, 256> plain_text_table = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 32; byte < table.size(); ++byte) table[byte] = byte != 127;
    return table;
}();

/// The byte written for a text byte, if any: white space shows as a space.
constexpr std::array<char, 256> text_shown_table = [] {
    std::array<char, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = (text_class_table[byte] & kTextVisible) != 0 ? static_cast<char>(byte) : ' ';
    }
    return table;
}();

/// Bytes that join a word as they are with -r: visible ones but "-", below
/// the leads of the characters the width table measures.
constexpr std::array<bool, 256> word_byte_table = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = (text_class_table[byte] & kTextVisible) != 0 && byte != '-' &&
                      byte < kFirstLeadNotNarrow;
    }
    return table;
}();

/// One byte of `write_collapsed`: branch-free, and with nothing carried
/// from byte to byte but whether the last was white space; which bytes are
/// spaces follows no pattern a predictor could learn.
inline void collapse_byte(unsigned char byte, char* to, std::size_t& used, std::int64_t& columns,
                          unsigned& after_space)
{
    unsigned kind = text_class_table[byte];
    unsigned space = (kind & kTextSpace) >> 1;
    unsigned write = (kind & kTextVisible) | (space & (after_space ^ 1u));
    to[used] = text_shown_table[byte];
    used += write;
    columns += write & (kind >> 2);
    after_space = space;
}

/// Whether the eight bytes at `bytes` are all visible (a space, or 0x21 and
/// up but 0x7F) with no space following white space, so that collapsing
/// leaves them as they are. `spaces` gets the high bit of each byte that is
/// a space, `columns` the count of bytes that take a column: all but UTF-8
/// continuation bytes.
inline bool plain_word(const unsigned char* bytes, unsigned after_space, std::uint64_t& spaces,
                       std::int64_t& columns)
{
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        if (word_controls(word) != 0) return false;
        // 10xxxxxx: bit 7 set, bit 6 (shifted up to bit 7) clear.
        // Counted only when there are any: most words are ASCII, and
        // popcount is no single instruction on every x86-64.
        std::uint64_t continuation = word & ~(word << 1) & highs;
        columns = continuation == 0 ? 8 : 8 - std::popcount(continuation);
        spaces = word_bytes_equal(word, ' ');
        // A space right after another, within the word or across its start.
        return (spaces & (spaces << 8)) == 0 && !(after_space != 0 && (spaces & 0x80) != 0);
    }
}

#if defined(__x86_64__)
/// Set bits in each byte value: a column count of eight bits at a time
/// without a popcount instruction, which not every x86-64 has.
constexpr std::array<std::uint8_t, 256> bits_set = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = static_cast<std::uint8_t>(std::popcount(byte));
    }
    return table;
}();

inline unsigned bits_set_16(unsigned mask)
{
    return bits_set[mask & 0xFF] + bits_set[mask >> 8];
}

/// One bit for each of the sixteen bytes that is a control (below 0x20,
/// tab and line end included) or DEL. Controls are the bytes the unsigned
/// minimum with 0x1F leaves as they are: SSE2 has no unsigned compare.
inline unsigned controls_sse2(__m128i bytes)
{
    __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(controls, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)))));
}

/// One bit for each UTF-8 continuation byte, 0x80 to 0xBF: the signed bytes
/// below -64.
inline unsigned continuations_sse2(__m128i bytes)
{
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xC0)))));
}

/// One bit for each byte that ends a word in word-wrap mode: white space, a
/// control or "-".
inline unsigned word_breaks_sse2(__m128i bytes)
{
    return controls_sse2(bytes) |
           static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
               _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')))));
}

/// One bit for each byte from kFirstLeadNotNarrow up: the leads of the
/// characters whose width is not simply one column (and F8 to FF). Those
/// are the signed bytes from that lead's value to -1.
inline unsigned measured_leads_sse2(__m128i bytes)
{
    constexpr auto below = static_cast<char>(kFirstLeadNotNarrow - 1);
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(bytes, _mm_cmpgt_epi8(bytes, _mm_set1_epi8(below)))));
}

/// Of the first `count` bytes under `continuations`, those that take a
/// column.
inline std::int64_t columns_of_first(unsigned count, unsigned continuations)
{
    return static_cast<std::int64_t>(count) - bits_set_16(continuations & ((1u << count) - 1));
}

/// `plain_word` for the sixteen bytes at `bytes`, with SSE2: `spaces` gets
/// one bit for each byte that is a space.
inline bool plain_sixteen(const unsigned char* bytes, unsigned after_space, unsigned& spaces,
                          std::int64_t& columns)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    if (controls_sse2(v) != 0) return false;
    spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    if ((spaces & (spaces << 1)) != 0 || (after_space != 0 && (spaces & 1) != 0)) return false;
    columns = 16 - bits_set_16(continuations_sse2(v));
    return true;
}
#endif

/// What `out_char` records for a visible byte, before it writes it.
inline void note_visible_byte(RenderState& render)
{
    WriterState& output = render.output;
    current_element(render).has_output = true;
    output.after_newline = false;
    output.newline_run = 0;
    output.skip_leading_space = false;
}

/// `out_text_char` for every byte from `next`, a visible one, to `end`,
/// without word wrap. Once a visible byte is on the line, white space can
/// only write one space and controls nothing, so the bytes go straight
/// into the stream's block.
void write_collapsed(RenderState& render, const unsigned char* next, const unsigned char* end)
{
    WriterState& output = render.output;
    // What out_char does for the first byte; the rest change none of it.
    note_visible_byte(render);
    if (output.line_chars == 0) begin_line(render);

    OutputStream& stream = render.stream;
    // After the first byte, a visible one, the space state is only ever
    // kSpaceVisible, or kSpaceVisible | kSpaceSeen after white space: so
    // white space writes its space exactly when the byte before it was not
    // white space.
    unsigned after_space = 0;
    std::int64_t written = 0;
    std::int64_t columns = 0;
    while (next != end) {
        if (stream.used == stream.block.size()) stream_flush(stream);
        std::size_t room = stream.block.size() - stream.used;
        auto count = static_cast<std::size_t>(end - next);
        if (count > room) count = room;
        char* to = stream.block.data() + stream.used;
        std::size_t used = 0;
        const unsigned char* stop = next + count;
        // Sixteen or eight bytes at a time while they are all visible and
        // hold no two spaces in a row: they are then written as they are.
        while (stop - next >= 8) {
#if defined(__x86_64__)
            unsigned sixteen_spaces = 0;
            std::int64_t sixteen_columns = 0;
            if (stop - next >= 16 &&
                plain_sixteen(next, after_space, sixteen_spaces, sixteen_columns)) {
                std::memcpy(to + used, next, 16);
                used += 16;
                columns += sixteen_columns;
                after_space = sixteen_spaces >> 15;
                next += 16;
                continue;
            }
#endif
            std::uint64_t spaces = 0;
            std::int64_t word_columns = 0;
            if (!plain_word(next, after_space, spaces, word_columns)) {
                for (const unsigned char* eight = next + 8; next != eight; ++next) {
                    collapse_byte(*next, to, used, columns, after_space);
                }
                continue;
            }
            std::memcpy(to + used, next, 8);
            used += 8;
            columns += word_columns;
            after_space = static_cast<unsigned>(spaces >> 63);
            next += 8;
        }
        for (; next != stop; ++next) collapse_byte(*next, to, used, columns, after_space);
        stream.used += used;
        written += static_cast<std::int64_t>(used);
    }
    output.space_state = after_space != 0 ? kSpaceVisible | kSpaceSeen : kSpaceVisible;
    output.line_chars += written;
    output.line_columns += columns;
}

constexpr bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

/// Whether a visible byte other than "-" goes into the pending word as it
/// is: while the word fits its room and the line its width. A continuation
/// byte takes no column, so only the room can stop it. The characters the
/// width table measures, and the words holding them, are left to
/// `out_wrapped`.
bool joins_word(RenderState& render, unsigned char byte)
{
    WriterState& output = render.output;
    return word_byte_table[byte] && !output.word_measured &&
           output.word_len < kWordMax &&
           (output.line_columns + output.word_columns < render.settings.term_width ||
            is_continuation(byte));
}

void out_wrapped(RenderState& render, unsigned char byte);

/// `out_text_char`, inlined where text is written in bulk.
[[gnu::always_inline]] inline void text_char(RenderState& render, unsigned char byte)
{
    WriterState& output = render.output;
    if (is_white_space(byte)) {
        // The space goes out at the first white space, not before the next word.
        if (output.space_state == kSpaceVisible) out_char(render, ' ');
        output.space_state |= kSpaceSeen;
        return;
    }
    output.space_state = kSpaceVisible;
    if (byte < 32 || byte == 127) return;
    out_char(render, byte);
}

/// The words from `next` on, each with the white space after it, while
/// they fit the line and are no longer than 15 bytes: nothing is pending,
/// the line has begun, and the word and its space then go out as the wrap
/// would write them, the space with its last column. Returns where it
/// stopped.
const unsigned char* write_fitting_words(RenderState& render, const unsigned char* next,
                                         const unsigned char* end)
{
    WriterState& output = render.output;
    OutputStream& stream = render.stream;
    const std::int64_t width = render.settings.term_width;
    std::int64_t columns = output.line_columns;
    std::size_t used = stream.used;
    const unsigned char* start = next;
    while (next != end && stream.block.size() - used >= 16) {
        // The word's bytes: those before a break byte (white space, a
        // control or "-"); `wide` of them take a column.
        std::size_t length = 0;
        std::int64_t wide = 0;
#if defined(__x86_64__)
        if (end - next >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
            // Sixteen ASCII bytes need no more than their breaks. Else a
            // measured character's lead ends the word where no white space
            // does, and the loop stops there.
            auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
            unsigned breaks = word_breaks_sse2(v) | (high == 0 ? 0 : measured_leads_sse2(v));
            if (breaks == 0) break;
            length = static_cast<std::size_t>(std::countr_zero(breaks));
            wide = high == 0 ? static_cast<std::int64_t>(length)
                             : columns_of_first(static_cast<unsigned>(length), continuations_sse2(v));
        } else
#endif
        {
            const auto limit = std::min<std::size_t>(static_cast<std::size_t>(end - next), 15);
            for (; length < limit; ++length) {
                unsigned char byte = next[length];
                if ((text_class_table[byte] & kTextVisible) == 0 || byte == '-') break;
                wide += is_continuation(byte) ? 0 : 1;
            }
            if (std::any_of(next, next + length,
                            [](unsigned char byte) { return byte >= kFirstLeadNotNarrow; })) {
                break;
            }
        }
        if (length == 0 || next + length == end || !is_white_space(next[length])) break;
        // Where the wrap would move the word to the next line.
        if (columns + wide >= width) break;
        if (end - next >= 16) {
            std::memcpy(stream.block.data() + used, next, 16);
        } else {
            for (std::size_t i = 0; i < length; ++i) stream.block[used + i] = static_cast<char>(next[i]);
        }
        stream.block[used + length] = ' ';
        used += length + 1;
        columns += wide + 1;
        next += length + 1;
        while (next != end && is_white_space(*next)) ++next;
    }
    if (next == start) return next;
    note_visible_byte(render);
    output.space_state = kSpaceVisible | kSpaceSeen;
    output.line_chars += static_cast<std::int64_t>(used - stream.used);
    output.line_columns = columns;
    stream.used = used;
    return next;
}

/// `out_text_char` for every byte from `next` to `end`, in word-wrap mode:
/// the bytes that join the pending word are added to it directly.
void write_wrapped(RenderState& render, const unsigned char* next, const unsigned char* end)
{
    WriterState& output = render.output;
    while (next != end) {
        if (output.word_len == 0 && output.line_chars > 0) {
            next = write_fitting_words(render, next, end);
            if (next == end) break;
        }
        if (!joins_word(render, *next)) {
            text_char(render, *next++);
            continue;
        }
        // What out_text_char, out_char and out_wrapped do for such a byte,
        // and for each after it that joins the word as well: found first,
        // in locals, then moved into the word at once.
        output.space_state = kSpaceVisible;
        note_visible_byte(render);
        char* word = render.storage.word_buf;
        std::int32_t length = output.word_len;
        std::int64_t columns = output.word_columns;
        const std::int64_t width_left = render.settings.term_width - output.line_columns;
#if defined(__x86_64__)
        bool sixteen = true;  // till the width cuts the word: then a byte at a time
#endif
        for (;;) {
#if defined(__x86_64__)
            // Sixteen bytes at a time while they fit the room, and the line
            // has a column for each that takes one: those up to the first
            // break byte (white space, a control or "-") join the word.
            if (sixteen && end - next >= 16 && length + 16 <= kWordMax) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
                // A character the width table measures ends the run too;
                // ASCII bytes take a column each.
                auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
                unsigned breaks = word_breaks_sse2(v) | (high == 0 ? 0 : measured_leads_sse2(v));
                unsigned joining = breaks == 0 ? 16 : static_cast<unsigned>(std::countr_zero(breaks));
                std::int64_t wide = high == 0 ? static_cast<std::int64_t>(joining)
                                              : columns_of_first(joining, continuations_sse2(v));
                if (columns + wide <= width_left) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(word + length), v);
                    length += static_cast<std::int32_t>(joining);
                    next += joining;
                    columns += wide;
                    if (joining == 16) continue;
                    break;
                }
                sixteen = false;
            }
#endif
            if (next == end || length >= kWordMax) break;
            unsigned char byte = *next;
            if (!word_byte_table[byte]) break;
            // A visible byte takes a column unless it continues a character.
            bool continuation = is_continuation(byte);
            if (columns >= width_left && !continuation) break;
            word[length++] = static_cast<char>(byte);
            columns += continuation ? 0 : 1;
            ++next;
        }
        output.word_len = length;
        output.word_columns = static_cast<std::int32_t>(columns);
        // White space after the word: out_char(' ') has nothing to do for it
        // but wrap, with the state the word left, and the rest of the run
        // nothing at all.
        if (next != end && is_white_space(*next)) {
            out_wrapped(render, ' ');
            output.space_state = kSpaceVisible | kSpaceSeen;
            do {
                ++next;
            } while (next != end && is_white_space(*next));
        }
    }
}

void put_direct(RenderState& render, const char* text)
{
    stream_puts(render.stream, text);
}

void end_line_directly(RenderState& render)
{
    WriterState& output = render.output;
    stream_put(render.stream, '\n');
    output.line_chars = 0;
    output.line_columns = 0;
}

void append_to_word(RenderState& render, unsigned char byte)
{
    WriterState& output = render.output;
    render.storage.word_buf[output.word_len++] = static_cast<char>(byte);
    output.word_columns += byte_width(byte);
}

void out_line_end(RenderState& render)
{
    WriterState& output = render.output;
    if (render.settings.wrap_words && !output.skip_leading_space) flush_reflow_line(render);
    if (output.line_chars > 0) output.after_newline = false;
    output.space_state &= ~kSpaceVisible;
    output.line_chars = 0;
    output.line_columns = 0;
    if (output.after_newline) ++output.newline_run;
    output.after_newline = true;
    if (output.skip_leading_space) return;  // counted, not written
    stream_put(render.stream, '\n');
}

/// Bytes at the end of the pending word that a continuation byte would
/// carry on: a lead byte and fewer continuation bytes than it announces.
std::int32_t unfinished_character_length(RenderState& render)
{
    WriterState& output = render.output;
    const auto* word = reinterpret_cast<const unsigned char*>(render.storage.word_buf);
    std::int32_t length = 0;
    while (length < 3 && length < output.word_len &&
           is_continuation(word[output.word_len - 1 - length])) {
        ++length;
    }
    if (length == output.word_len) return 0;
    unsigned char lead = word[output.word_len - 1 - length];
    std::int32_t announced = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2
                             : lead >= 0xC0 ? 1 : 0;
    return length < announced ? length + 1 : 0;
}

/// The cut of a word too long for its buffer, at a continuation byte: the
/// character it belongs to stays pending, so no line ends inside it.
void flush_before_unfinished_character(RenderState& render)
{
    WriterState& output = render.output;
    std::int32_t keep = unfinished_character_length(render);
    std::int32_t keep_columns = keep > 0 ? 1 : 0;  // the lead byte's
    PendingChar pending = output.word_char;
    char kept[4];
    output.word_len -= keep;
    output.word_columns -= keep_columns;
    std::memcpy(kept, render.storage.word_buf + output.word_len,
                static_cast<std::size_t>(keep));
    flush_reflow_line(render);
    std::memcpy(render.storage.word_buf, kept, static_cast<std::size_t>(keep));
    output.word_len = keep;
    output.word_columns = keep_columns;
    if (pending.missing > 0 && keep > 0) {
        pending.start = 0;
        output.word_char = pending;
        output.word_measured = true;
    }
}

/// Columns of the line as the word would find it: with a word the width
/// table measured, a line not yet begun counts the indentation it will get.
std::int64_t line_used(const WriterState& output)
{
    if (output.line_chars != 0 || !output.word_measured) return output.line_columns;
    return std::max(output.indent_width + kLeftMargin, 0);
}

std::int64_t fresh_line_columns(const WriterState& output)
{
    return std::max(output.indent_width + kLeftMargin, 0);
}

/// Writes the first `length` bytes of the word, of `columns` columns, to
/// the line, and keeps the rest as the word.
void write_word_part(RenderState& render, std::int32_t length, std::int32_t columns)
{
    WriterState& output = render.output;
    char* word = render.storage.word_buf;
    if (output.line_chars == 0) begin_line(render);
    stream_write(render.stream, word, static_cast<std::size_t>(length));
    output.line_chars += length;
    output.line_columns += columns;
    output.word_len -= length;
    output.word_columns -= columns;
    std::memmove(word, word + length, static_cast<std::size_t>(output.word_len));
    output.word_char.start -= length;
    output.word_break_at = 0;
}

/// The last byte of a measured character is in: its width replaces its lead
/// byte's column, a line may end before it beside another wide character,
/// and one that would cross the width starts the next line.
void settle_character(RenderState& render)
{
    WriterState& output = render.output;
    const PendingChar pending = output.word_char;
    const std::int64_t term_width = render.settings.term_width;
    bool whole = utf8_well_formed(pending.code_point, pending.continuations);
    int width = whole ? char_width(pending.code_point) : 1;
    std::uint8_t sides = whole ? line_break_sides(pending.code_point, width) : 0;
    output.word_measured = true;
    std::int32_t start = pending.start;
    std::int32_t before = output.word_columns - 1;  // the word's columns before the character
    if ((sides & kBreakBefore) != 0 && start > 0 && output.word_break_at == start) {
        write_word_part(render, start, before);
        start = 0;
        before = 0;
    }
    if (width > 0 && line_used(output) + before + width > term_width) {
        if (output.line_chars > 0 && fresh_line_columns(output) + before + width <= term_width) {
            end_line_directly(render);  // the word moves to the next line whole
        } else if (start > 0) {
            // Too long for a line of its own: cut before the character.
            write_word_part(render, start, before);
            end_line_directly(render);
            start = 0;
            before = 0;
        } else if (output.line_chars > 0) {
            end_line_directly(render);
        }
    }
    output.word_columns = before + width;
    if (width > 0) {
        output.word_break_at = (sides & kBreakAfter) != 0 ? output.word_len : 0;
    } else if (start > 0 && output.word_break_at == start) {
        output.word_break_at = output.word_len;  // stays with the character before it
    }
}

/// The wrap before a byte that would not fit the line, or the word's room:
/// the word moves to the next line, or is cut there if it would not fit
/// that line either.
void wrap_word(RenderState& render, bool full)
{
    WriterState& output = render.output;
    if (!output.word_measured) {
        end_line_directly(render);
        flush_reflow_line(render);
        return;
    }
    if (output.line_chars > 0) end_line_directly(render);
    if (full || fresh_line_columns(output) + output.word_columns >= render.settings.term_width) {
        flush_reflow_line(render);
        end_line_directly(render);
        output.word_measured = true;  // the rest of the word, measured as it began
    }
}

/// `out_wrapped` for a byte from kFirstLeadNotNarrow up, or any byte of a
/// word holding a measured character: characters from U+0300 up are
/// measured when their last byte is in.
[[gnu::noinline]] void out_wrapped_measured(RenderState& render, unsigned char byte)
{
    const RenderSettings& settings = render.settings;
    WriterState& output = render.output;
    PendingChar& pending = output.word_char;
    const bool continuation = is_continuation(byte);
    const int continuations = utf8_continuations(byte);
    // Measured once whole, so not wrapped before its lead byte.
    const bool deferred = continuations > 0 && byte >= kFirstLeadNotNarrow;
    if (!continuation) pending.missing = 0;  // one cut short keeps its lead's column
    // White space after a measured word is weighed below.
    const bool space = byte == ' ' || byte == '\t';
    // These line ends are the wrap's own: not counted as blank lines.
    bool full = output.word_len > kWordMax - 1;
    if (full && continuation) {
        end_line_directly(render);
        flush_before_unfinished_character(render);
    } else if (full || (!continuation && !deferred && !(space && output.word_measured) &&
                        line_used(output) + output.word_columns >= settings.term_width)) {
        wrap_word(render, full);
    }
    if (space || byte == '-') {
        if (line_used(output) + output.word_columns >= settings.term_width) {
            if (!output.word_measured ||
                (output.line_chars > 0 &&
                 fresh_line_columns(output) + output.word_columns < settings.term_width)) {
                end_line_directly(render);
            } else {
                // The word fills the line: white space after it is dropped.
                flush_reflow_line(render);
                end_line_directly(render);
                if (byte != '-') return;
            }
        }
        append_to_word(render, byte);
        flush_reflow_line(render);
        return;
    }
    append_to_word(render, byte);
    if (pending.missing > 0 && continuation) {
        pending.code_point = pending.code_point << 6 | (byte & 0x3Fu);
        if (--pending.missing == 0) settle_character(render);
    } else if (deferred) {
        pending.code_point = byte & (0x3Fu >> continuations);
        pending.start = output.word_len - 1;
        pending.continuations = static_cast<std::int8_t>(continuations);
        pending.missing = static_cast<std::int8_t>(continuations);
        output.word_measured = true;
    }
}

/// Word-wrap mode: the word is held until a break byte follows it, and moves
/// to the next line as soon as it would reach the terminal width. A
/// character wraps as one byte: its continuation bytes never end the line.
void out_wrapped(RenderState& render, unsigned char byte)
{
    const RenderSettings& settings = render.settings;
    WriterState& output = render.output;
    if (byte >= kFirstLeadNotNarrow || output.word_measured) {
        out_wrapped_measured(render, byte);
        return;
    }
    // These line ends are the wrap's own: not counted as blank lines.
    bool full = output.word_len > kWordMax - 1;
    if (full && is_continuation(byte)) {
        end_line_directly(render);
        flush_before_unfinished_character(render);
    } else if (full || (output.line_columns + output.word_columns >= settings.term_width &&
                        !is_continuation(byte))) {
        end_line_directly(render);
        flush_reflow_line(render);
    }
    if (byte == ' ' || byte == '\t' || byte == '-') {
        if (output.line_columns + output.word_columns >= settings.term_width) {
            end_line_directly(render);
        }
        append_to_word(render, byte);
        flush_reflow_line(render);
        return;
    }
    append_to_word(render, byte);
}

}  // namespace

void out_char(RenderState& render, unsigned char byte)
{
    WriterState& output = render.output;
    current_element(render).has_output = true;
    if (byte == '\n') {
        out_line_end(render);
        return;
    }
    output.after_newline = false;
    output.newline_run = 0;
    if (is_white_space(byte)) {
        if (output.skip_leading_space) return;
    } else {
        output.skip_leading_space = false;
    }
    if (is_dropped_control(byte)) return;
    if (render.settings.wrap_words) {
        out_wrapped(render, byte);
        return;
    }
    if (output.line_chars == 0) begin_line(render);
    stream_put(render.stream, static_cast<char>(byte));
    ++output.line_chars;
    output.line_columns += byte_width(byte);
}

void out_string(RenderState& render, const char* text)
{
    for (; *text != '\0'; ++text) out_char(render, static_cast<unsigned char>(*text));
}

void out_format(RenderState& render, const char* format, ...)
{
    char text[kFormatMax + 1];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    out_string(render, text);
}

void out_decimal(RenderState& render, std::size_t value, int width)
{
    WriterState& output = render.output;
    std::array<char, 24> digits{};
    auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    (void)error;  // 24 bytes hold every 64-bit value
    for (auto count = end - digits.data(); count < width; ++count) out_char(render, ' ');
    if (render.settings.wrap_words) {
        for (const char* digit = digits.data(); digit != end; ++digit) {
            out_char(render, static_cast<unsigned char>(*digit));
        }
        return;
    }
    // What out_char does for each digit, a visible byte of one column.
    auto count = static_cast<std::size_t>(end - digits.data());
    note_visible_byte(render);
    if (output.line_chars == 0) begin_line(render);
    stream_write(render.stream, digits.data(), count);
    output.line_chars += static_cast<std::int64_t>(count);
    output.line_columns += static_cast<std::int64_t>(count);
}

void out_text_char(RenderState& render, unsigned char byte)
{
    text_char(render, byte);
}

void out_text(RenderState& render, const char* text, std::size_t length)
{
    const auto* next = reinterpret_cast<const unsigned char*>(text);
    const auto* end = next + length;
    if (render.settings.wrap_words) {
        write_wrapped(render, next, end);
        return;
    }
    // White space before the first visible byte is looked at byte by byte.
    while (next != end && (text_class_table[*next] & kTextVisible) == 0) {
        out_text_char(render, *next++);
    }
    if (next != end) write_collapsed(render, next, end);
}

const unsigned char* write_plain_run(RenderState& render, const unsigned char* next,
                                     const unsigned char* end)
{
    WriterState& output = render.output;
    if (next == end || !plain_text_table[*next]) return next;
    if (output.line_chars == 0) begin_line(render);
    OutputStream& stream = render.stream;
    std::int64_t written = 0;
    std::int64_t columns = 0;
    for (;;) {
        if (stream.used == stream.block.size()) stream_flush(stream);
        char* to = stream.block.data() + stream.used;
        std::size_t room = stream.block.size() - stream.used;
        // One bound for the room and the run: a test less for every byte.
        std::size_t limit = std::min(room, static_cast<std::size_t>(end - next));
        std::size_t count = 0;
#if defined(__x86_64__)
        // Sixteen bytes at a time: all are stored, as the room holds them,
        // and those before the first control count; the byte loop below
        // then stops at that control.
        for (; limit - count >= 16; count += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + count));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count), v);
            unsigned stops = controls_sse2(v);
            unsigned continuations = continuations_sse2(v);
            if (stops != 0) {
                auto plain = static_cast<unsigned>(std::countr_zero(stops));
                columns += columns_of_first(plain, continuations);
                count += plain;
                break;
            }
            columns += 16 - bits_set_16(continuations);
        }
#endif
        for (; count < limit && plain_text_table[next[count]]; ++count) {
            to[count] = static_cast<char>(next[count]);
            columns += !is_continuation(next[count]);
        }
        next += count;
        stream.used += count;
        written += static_cast<std::int64_t>(count);
        if (count < room) break;  // at the end or a byte that is not plain
    }
    output.line_chars += written;
    output.line_columns += columns;
    return next;
}

void write_pending_word(RenderState& render)
{
    WriterState& output = render.output;
    if (output.line_chars == 0) begin_line(render);
    OutputStream& stream = render.stream;
    auto length = static_cast<std::size_t>(output.word_len);
    // Most words are short: copied as 32 bytes where the block has room,
    // one fixed-size move instead of a call. The bytes past the word land
    // past `used`, where the next write covers them.
    if (length <= 32 && stream.block.size() - stream.used >= 32) {
        std::memcpy(stream.block.data() + stream.used, render.storage.word_buf, 32);
        stream.used += length;
    } else {
        stream_write(stream, render.storage.word_buf, length);
    }
    output.line_chars += output.word_len;
    output.line_columns += output.word_columns;
    output.word_len = 0;
    output.word_columns = 0;
    output.word_char.missing = 0;
    output.word_break_at = 0;
    output.word_measured = false;
}

void apply_style(RenderState& render, TextStyle style)
{
    WriterState& output = render.output;
    if (!render.settings.ansi_enabled || style == output.current_style) return;
    if (style == 0) {
        put_raw(render, kResetCodes);
        output.current_style = 0;
        return;
    }
    for (const StyleCodes& codes : style_codes) {
        if ((style & codes.bit) != 0 && (output.current_style & codes.bit) == 0) {
            put_raw(render, codes.on);
        }
    }
    for (const StyleCodes& codes : style_codes) {
        if ((output.current_style & codes.bit) != 0 && (style & codes.bit) == 0) {
            put_raw(render, codes.off);
        }
    }
    output.current_style = style;
}

void write_style_codes(RenderState& render, TextStyle style)
{
    if (!render.settings.ansi_enabled) return;
    if (style == 0) {
        put_direct(render, kResetCodes);
        return;
    }
    for (const StyleCodes& codes : style_codes) {
        if ((style & codes.bit) != 0) put_direct(render, codes.on);
    }
}

void put_raw(RenderState& render, const char* text)
{
    const RenderSettings& settings = render.settings;
    WriterState& output = render.output;
    if (!settings.ansi_enabled) return;
    if (!settings.wrap_words) {
        put_direct(render, text);
        return;
    }
    std::size_t length = std::strlen(text);
    auto fits = [&output, length] {
        return static_cast<std::size_t>(output.word_len) + length + 1 <= kWordMax;
    };
    if (!fits()) flush_reflow_line(render);
    if (!fits()) return;  // longer than any escape sequence: dropped
    std::memcpy(render.storage.word_buf + output.word_len, text, length);
    // A line may still end where it could before the escape.
    if (output.word_break_at != 0 && output.word_break_at == output.word_len) {
        output.word_break_at += static_cast<std::int32_t>(length);
    }
    output.word_len += static_cast<std::int32_t>(length);
}

void write_indent(RenderState& render)
{
    WriterState& output = render.output;
    std::int32_t count = output.indent_width + kLeftMargin;
    for (std::int32_t i = 0; i < count; ++i) stream_put(render.stream, ' ');
    if (count > 0) {
        output.line_chars += count;
        output.line_columns += count;
    }
}

void begin_line(RenderState& render)
{
    WriterState& output = render.output;
    if (output.current_style != 0) write_style_codes(render, 0);
    write_indent(render);
    if (output.current_style != 0) write_style_codes(render, output.current_style);
}

std::int32_t current_indent(RenderState& render)
{
    const OpenElement& element = current_element(render);
    return element.outer_indent + element.indent;
}

void ensure_blank_lines(RenderState& render, std::int64_t count)
{
    WriterState& output = render.output;
    flush_reflow_line(render);
    while (output.newline_run < count) {
        // Directly: a pending skip of leading white space must not eat it.
        stream_put(render.stream, '\n');
        output.line_chars = 0;
        output.line_columns = 0;
        ++output.newline_run;
    }
    output.after_newline = true;
}

/// Written directly, never collapsed or wrapped; each line still starts with
/// the margin and indentation. A run of text may come in several pieces:
/// only the first can begin with the skipped line end, since every piece
/// turns `skip_leading_space` off.
void out_preformatted(RenderState& render, const unsigned char* text, std::size_t length)
{
    WriterState& output = render.output;
    output.after_newline = false;
    output.newline_run = 0;
    std::size_t i = 0;
    // The line end right after a pre start tag does not show, a CR LF pair
    // being one.
    if (output.skip_leading_space) {
        if (text[0] == '\r') i = length > 1 && text[1] == '\n' ? 2 : 1;
        if (text[0] == '\n') i = 1;
    }
    flush_reflow_line(render);
    output.skip_leading_space = false;
    if (i == length) return;

    current_element(render).has_output = true;
    const unsigned char* next = text + i;
    const unsigned char* end = text + length;
    while (next != end) {
        next = write_plain_run(render, next, end);
        if (next == end) break;
        unsigned char byte = *next++;
        if (byte == '\t') {
            output.after_newline = false;
            if (output.line_chars == 0) begin_line(render);
            stream_write(render.stream, "        ", 8);
            output.line_chars += 8;
            output.line_columns += 8;
        } else if (byte == '\n' || byte == '\r') {
            // A lone CR ends a line too, and a CR LF pair is one line end.
            if (byte == '\r' && next != end && *next == '\n') ++next;
            // An empty line gets no indentation.
            stream_put(render.stream, '\n');
            output.line_chars = 0;
            output.line_columns = 0;
        }
        // Other control bytes, NUL included, are dropped and the run goes on.
    }
}

void end_started_line(RenderState& render)
{
    const WriterState& output = render.output;
    if (output.line_columns > 0 && !output.skip_leading_space) out_char(render, '\n');
}

void reset_style(RenderState& render)
{
    if (render.settings.ansi_enabled && render.output.current_style != 0) {
        write_style_codes(render, 0);
        render.output.current_style = 0;
    }
}

void write_line_break(RenderState& render)
{
    flush_reflow_line(render);
    render.output.after_newline = false;
    out_char(render, '\n');
}

void write_after_text(RenderState& render, std::string_view text)
{
    stream_puts(render.stream, text);
}

void flush_text(RenderState& render)
{
    stream_flush(render.stream);
}
