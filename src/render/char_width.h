// Columns a character takes in a terminal, and where a line of Chinese,
// Japanese or Korean text may end, from tables generated from the Unicode
// Character Database by tools/gen_char_widths.py.
#pragma once

#include <cstddef>
#include <cstdint>

/// Columns `code_point` takes: 0 for combining marks, format characters
/// (but the soft hyphen) and Hangul medial and final jamo, 2 for East Asian
/// Wide and Fullwidth characters, 1 for the rest.
int char_width(char32_t code_point);

/// Two-byte UTF-8 forms whose lead byte is below this (U+0080 to U+02FF)
/// are all one column wide, so the writer counts them without decoding.
inline constexpr unsigned char kFirstLeadNotNarrow = 0xCC;

/// `line_break_sides` bits.
enum : std::uint8_t {
    kBreakBefore = 1,  ///< a line may start with the character
    kBreakAfter = 2,   ///< a line may end with it
};

/// Beside which sides of a character of `width` columns a line may end, when
/// the character on that side allows it too: both for wide characters and
/// halfwidth kana, but no line starts with closing punctuation or a small
/// kana and none ends with opening punctuation; none for other characters.
std::uint8_t line_break_sides(char32_t code_point, int width);

/// The Unicode version the tables were generated from: "15.0.0".
const char* unicode_version();

/// Continuation bytes a UTF-8 lead byte announces: 1 to 3; 0 for a byte
/// that leads nothing (ASCII, a continuation byte, F8 to FF).
constexpr int utf8_continuations(unsigned char byte)
{
    return byte >= 0xF8 ? 0 : byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
}

/// Whether a code point read from a lead byte and `continuations`
/// continuation bytes is well-formed UTF-8: not overlong, no surrogate, at
/// most U+10FFFF.
constexpr bool utf8_well_formed(char32_t code_point, int continuations)
{
    constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    return code_point >= least[continuations] && code_point <= 0x10FFFF &&
           (code_point < 0xD800 || code_point > 0xDFFF);
}

/// Columns of `length` bytes of text as the writer counts them on a line:
/// each well-formed character its width, a tab 8, other controls none; of
/// the bytes of a malformed sequence, a lead byte 1, a continuation byte 0.
std::int64_t text_columns(const char* text, std::size_t length);
