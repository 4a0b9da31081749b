/*
 * Looks up terminal widths and line-break sides in generated tables, and adds up the columns of
 * UTF-8 text. text_columns decodes the bytes and passes each well-formed character to char_width;
 * line_break_sides expects the width its caller got there.
 */
#include "render/char_width.h"

namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "render/char_width_table.inc"

// Stops the build when regenerated tables disagree with the header's constant, which would make
// the writer miscount columns.
static_assert(kFirstLeadNotNarrow == kTableFirstLeadNotNarrow,
              "the writer's narrow two-byte forms are not the table's");

// Each block has 256 bits in eight words: U+3042 is block 0, offset 66, so word 2, bit 2. Blocks
// other than U+30xx and U+FFxx have no bits.
bool in_bitmap(const std::uint32_t (&bitmaps)[2][8], char32_t code_point)
{
    std::size_t block = (code_point >> 8) == 0x30 ? 0 : (code_point >> 8) == 0xFF ? 1 : 2;
    if (block == 2) return false;
    unsigned offset = code_point & 0xFF;
    return ((bitmaps[block][offset >> 5] >> (offset & 31)) & 1) != 0;
}

}  // namespace

// Widths are packed four to a byte: offset 6 in a row is byte 1, bits 4 and 5. Beyond the table
// only 0 or 1 can result, so two-column characters must lie below kWidthTableEnd.
int char_width(char32_t code_point)
{
    if (code_point < kWidthTableEnd) {
        unsigned row = width_row_of_block[code_point >> kWidthShift];
        unsigned offset = code_point & ((1u << kWidthShift) - 1);
        return (width_rows[row][offset >> 2] >> ((offset & 3) * 2)) & 3;
    }
    for (const CodeRange& range : high_zero_ranges) {
        if (code_point >= range.first && code_point <= range.last) return 0;
    }
    return 1;
}

std::uint8_t line_break_sides(char32_t code_point, int width)
{
    if (width != 2 && (code_point < kHalfwidthKanaFirst || code_point > kHalfwidthKanaLast)) {
        return 0;
    }
    // Tested first, so it wins for a character in both bitmaps.
    if (in_bitmap(no_line_start, code_point)) return kBreakAfter;
    if (in_bitmap(no_line_end, code_point)) return kBreakBefore;
    return kBreakBefore | kBreakAfter;
}

const char* unicode_version()
{
    return kUnicodeVersion;
}

std::int64_t text_columns(const char* text, std::size_t length)
{
    const auto* next = reinterpret_cast<const unsigned char*>(text);
    const auto* end = next + length;
    std::int64_t columns = 0;
    while (next != end) {
        unsigned char lead = *next++;
        if (lead < 0x80) {
            columns += lead == '\t' ? 8 : (lead < 32 || lead == 127) ? 0 : 1;
            continue;
        }
        int continuations = utf8_continuations(lead);
        if (continuations == 0) {
            columns += (lead & 0xC0) == 0x80 ? 0 : 1;
            continue;
        }
        char32_t code_point = lead & (0x3Fu >> continuations);
        int seen = 0;
        // A byte that does not continue the sequence is left unread and becomes the next lead.
        while (seen < continuations && next != end && (*next & 0xC0) == 0x80) {
            code_point = code_point << 6 | (*next++ & 0x3Fu);
            ++seen;
        }
        bool whole = seen == continuations && utf8_well_formed(code_point, continuations);
        columns += whole ? char_width(code_point) : 1;
    }
    return columns;
}
