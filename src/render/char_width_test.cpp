/*
 * Checks widths, line-break sides and column sums against characters picked from each kind the
 * tables distinguish. The break test decodes its characters itself and feeds char_width's result
 * to line_break_sides, so a wrong width can fail it too. The column test passes raw bytes,
 * including malformed UTF-8.
 */
#include "render/char_width.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CharWidth, ByKind)
{
    struct Case {
        char32_t code_point;
        int width;
    } cases[] = {
        {U'a', 1},      {0xE9, 1},     {0xAD, 1},      // soft hyphen: shown as a hyphen
        {0x300, 0},     {0x36F, 0},    {0x20DD, 0},    // Mn, Me
        {0x200B, 0},    {0x200F, 0},   {0x2060, 0},    {0x2064, 0}, {0xFEFF, 0},
        {0x1160, 0},    {0x11FF, 0},   {0x1100, 2},    // jamo: medial and final none, initial 2
        {0x4E00, 2},    {0x3042, 2},   {0xAC00, 2},    {0xFF21, 2}, {0x3000, 2},
        {0xFF76, 1},    {0x0E01, 1},   {0x0E31, 0},    // halfwidth kana; Thai vowel sign
        {0x1F600, 2},   {0x20000, 2},  {0x3FFFD, 2},   // emoji, planes 2 and 3
        {0xE0001, 0},   {0xE0100, 0},  {0x10FFFF, 1},  // tags, variation selectors
    };
    for (const Case& c : cases) {
        // The cast makes a failure print the code point as a hexadecimal number.
        EXPECT_EQ(char_width(c.code_point), c.width) << std::hex << static_cast<unsigned>(c.code_point);
    }
}

TEST(CharWidth, LineBreakSides)
{
    struct Case {
        const char* character;
        std::uint8_t sides;
    } cases[] = {
        {"漢", kBreakBefore | kBreakAfter}, {"あ", kBreakBefore | kBreakAfter},
        {"。", kBreakAfter},  {"」", kBreakAfter}, {"っ", kBreakAfter}, {"ー", kBreakAfter},
        {"ｯ", kBreakAfter},   {"｡", kBreakAfter},  {"「", kBreakBefore}, {"（", kBreakBefore},
        {"ｶ", kBreakBefore | kBreakAfter}, {"a", 0}, {"é", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.character;
        char32_t code_point = 0;
        for (unsigned char byte : text) {
            // Works for a string of exactly one character, whose byte count gives the lead byte's
            // mask: three bytes leave 0x0F, so E3 81 82 becomes 3, then 0xC1, then 0x3042. A
            // single ASCII byte keeps all seven bits.
            code_point = (byte & 0xC0) == 0x80 ? code_point << 6 | (byte & 0x3Fu)
                         : byte & (0x7Fu >> (text.size() > 1 ? text.size() : 0));
        }
        EXPECT_EQ(line_break_sides(code_point, char_width(code_point)), c.sides) << c.character;
    }
}

// A tab counts 8 wherever it stands, so "a\tb" is 1 + 8 + 1 = 10.
TEST(CharWidth, TextColumns)
{
    struct Case {
        const char* text;
        std::int64_t columns;
    } cases[] = {
        {"abc", 3},          {"a\tb", 10},         {"\x01x", 1},
        {"日本", 4},         {"e\xCC\x81", 1},     {"\xE6\x97", 1},  // cut short: its lead
        {"\xC0\x80", 1},     {"\xED\xA0\x80", 1},  {"\x80\xBF", 0},  // overlong, surrogate, strays
        {"\xF4\x90\x80\x80", 1},                   {"\xFF", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_columns(c.text, std::strlen(c.text)), c.columns) << c.text;
    }
}

}  // namespace
