#include "tokenizer/char_ref.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tokenizer/named_char_refs.h"

namespace {

constexpr char kSentinel = '\x5A';

struct DecodeCase {
    const char* reference;
    const char* bytes;  ///< expected before the NUL; null when it must not decode
};

/// Decodes each case into a 16-byte buffer of sentinels and compares the
/// whole buffer: the bytes, the NUL, and nothing else touched.
void check_decodes(const std::vector<DecodeCase>& cases)
{
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.reference)));
        std::array<char, 16> expected;
        expected.fill(kSentinel);
        int expected_result = -1;
        if (c.bytes != nullptr) {
            expected_result = static_cast<int>(std::strlen(c.bytes));
            std::memcpy(expected.data(), c.bytes, std::strlen(c.bytes) + 1);
        }
        std::array<char, 16> out;
        out.fill(kSentinel);
        EXPECT_EQ(decode_char_ref(c.reference, out.data(), out.size()), expected_result);
        EXPECT_EQ(std::string(out.begin(), out.end()),
                  std::string(expected.begin(), expected.end()));
    }
}

TEST(DecodeCharRef, Named)
{
    check_decodes({
        {"&amp;", "&"},
        {"&AMP;", "&"},
        {"&Amp;", nullptr},  // case counts
        {"&lt;", "<"},
        {"&Tab;", "\t"},
        {"&nbsp;", "\xC2\xA0"},
        {"&euro;", "\xE2\x82\xAC"},
        {"&zopf;", "\xF0\x9D\x95\xAB"},
        {"&AElig;", "\xC3\x86"},  // first and last rows
        {"&zwnj;", "\xE2\x80\x8C"},
        {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
        // Two code points in HTML5: not in the table.
        {"&NotEqualTilde;", nullptr},
        // The ";" belongs to the name, and the name runs to the NUL.
        {"&amp", nullptr},
        {"&amp;x", nullptr},
        {"&amp;;", nullptr},
        {"&lt", nullptr},
        {"&ltx;", nullptr},
        {"&gt;;", nullptr},
        {"&quot", nullptr},
        {"&quot;x", nullptr},
        {"&nbsp", nullptr},
        {"&nbs;", nullptr},
        {"&ap;", "\xE2\x89\x88"},
        {"&quot;", "\""},
        {"&gt;", ">"},
        {"&", nullptr},
        {"&;", nullptr},
        {"&\xC3\xA9;", nullptr},
        {"&\xFF;", nullptr},
        {"amp;", nullptr},
        {"", nullptr},
    });
}

TEST(DecodeCharRef, NamedRowsThatDifferFromHtml5)
{
    check_decodes({
        {"&angst;", "\xE2\x84\xAB"},       // U+212B
        {"&epsi;", "\xCF\xB5"},            // U+03F5
        {"&epsiv;", "\xCE\xB5"},           // U+03B5
        {"&ohm;", "\xE2\x84\xA6"},         // U+2126
        {"&OverBar;", "\xC2\xAF"},         // U+00AF
        {"&phiv;", "\xCF\x86"},            // U+03C6
        {"&UnderBar;", "\xCC\xB2"},        // U+0332
        {"&varepsilon;", "\xCE\xB5"},      // U+03B5
        {"&varphi;", "\xCF\x86"},          // U+03C6
        {"&race;", "\xE2\xA7\x9A"},        // U+29DA
        {"&bsolhsub;", nullptr},
        {"&suphsol;", nullptr},
    });
}

TEST(DecodeCharRef, NumericDecodes)
{
    check_decodes({
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#x0041;", "A"},
        {"&#x6a;", "j"},
        {"&#x6A;", "j"},
        // What strtol lets through: white space, a sign, a second "0x".
        {"&#+65;", "A"},
        {"&# 65;", "A"},
        {"&#\n\t65;", "A"},
        {"&#x+41;", "A"},
        {"&#x 41;", "A"},
        {"&#x0x41;", "A"},
        {"&#x0X41;", "A"},
        // Nothing after the ";" is looked at.
        {"&#65;x", "A"},
        {"&#65;;", "A"},
        // Code point 0 writes only the NUL.
        {"&#0;", ""},
        {"&#x0;", ""},
        {"&#-0;", ""},
        // Around the remapped C1 range.
        {"&#127;", "\x7F"},
        {"&#160;", "\xC2\xA0"},
        {"&#xD7FF;", "\xED\x9F\xBF"},
        {"&#xE000;", "\xEE\x80\x80"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
    });
}

TEST(DecodeCharRef, C1RangeStandsForWindows1252)
{
    // 0x80 to 0x9F; 0 where windows-1252 has no character.
    const std::uint32_t meant[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        char utf8[5] = {};
        int length = encode_utf8(meant[byte - 0x80], utf8);
        const std::string expected(utf8, static_cast<std::size_t>(length));
        char hex[16];
        std::snprintf(hex, sizeof hex, "&#x%x;", byte);
        for (const std::string& reference : {"&#" + std::to_string(byte) + ";", std::string(hex)}) {
            SCOPED_TRACE(reference);
            char out[16] = "untouched";
            int got = decode_char_ref(reference.c_str(), out, sizeof out);
            if (length == 0) {
                EXPECT_EQ(got, -1);
                EXPECT_STREQ(out, "untouched");
            } else {
                EXPECT_EQ(std::string(out, static_cast<std::size_t>(std::max(got, 0))), expected);
            }
        }
    }
    // Spot checks of the bytes themselves.
    check_decodes({
        {"&#150;", "\xE2\x80\x93"},   // en dash
        {"&#x92;", "\xE2\x80\x99"},   // right single quotation mark
        {"&#128;", "\xE2\x82\xAC"},   // euro sign
        {"&#155;", "\xE2\x80\xBA"},   // not the CSI control
        {"&#x9D;", nullptr},
    });
}

TEST(DecodeCharRef, NumericFailures)
{
    check_decodes({
        // Only a small "x" means hexadecimal.
        {"&#X41;", nullptr},
        // No digits.
        {"&#", nullptr},
        {"&#;", nullptr},
        {"&#x", nullptr},
        {"&#x;", nullptr},
        {"&#-;", nullptr},
        {"&#+-65;", nullptr},
        {"&# ;", nullptr},
        {"&#xg;", nullptr},
        // Something other than ";" right after the digits.
        {"&#65", nullptr},
        {"&#65 ;", nullptr},
        {"&#65x;", nullptr},
        {"&#0x41;", nullptr},  // decimal: the "0" is taken, then "x"
        {"&#0x;", nullptr},
        {"&#x0x;", nullptr},   // hexadecimal: only the "0" is taken
        {"&#1.0;", nullptr},
        // Outside the code points, or a surrogate.
        {"&#-1;", nullptr},
        {"&#x-41;", nullptr},
        {"&#xD800;", nullptr},
        {"&#xDFFF;", nullptr},
        {"&#x110000;", nullptr},
        {"&#1114112;", nullptr},
        // Past 32 bits; a conversion that wrapped would give "A".
        {"&#2147483648;", nullptr},
        {"&#4294967361;", nullptr},
        {"&#-4294967231;", nullptr},
        {"&#x100000041;", nullptr},
        {"&#99999999999999999999999;", nullptr},
    });
}

TEST(DecodeCharRef, BufferOfFourOrLessDecodesNothing)
{
    // Exact-size heap buffers, so a sanitizer sees any write past the end.
    for (const char* reference : {"&amp;", "&#65;", "&#x1F600;"}) {
        for (std::size_t size = 0; size <= 4; ++size) {
            SCOPED_TRACE(std::string(reference) + " size " + std::to_string(size));
            std::vector<char> out(size, kSentinel);
            EXPECT_EQ(decode_char_ref(reference, out.data(), size), -1);
            EXPECT_EQ(std::string(out.begin(), out.end()), std::string(size, kSentinel));
        }
    }
    std::vector<char> out(kCharRefMinOut, kSentinel);
    EXPECT_EQ(decode_char_ref("&#x1F600;", out.data(), out.size()), 4);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string("\xF0\x9F\x98\x80", 5));
}

TEST(EncodeUtf8, LengthBoundariesAndNoNul)
{
    struct Case {
        std::uint32_t code_point;
        const char* bytes;
    };
    const Case cases[] = {
        {0x0, ""},
        {0x1, "\x01"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Unchecked: a surrogate encodes, and past 0x10FFFF the low 21 bits do.
        {0xD800, "\xED\xA0\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200041, "\xF0\x80\x81\x81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.code_point);
        std::array<char, 8> out;
        out.fill(kSentinel);
        std::string expected = std::string(c.bytes) + std::string(8 - std::strlen(c.bytes), kSentinel);
        EXPECT_EQ(encode_utf8(c.code_point, out.data()), static_cast<int>(std::strlen(c.bytes)));
        EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    }
}

/// Compares as the decoder's search does: unsigned bytes.
int compare_unsigned(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (; *x != 0 && *x == *y; ++x) ++y;
    return *x - *y;
}

TEST(NamedCharRefs, TableShape)
{
    ASSERT_EQ(named_char_refs.size(), 2031u);
    EXPECT_STREQ(named_char_refs.front().name, "AElig;");
    EXPECT_STREQ(named_char_refs.back().name, "zwnj;");
    std::size_t longest = 0;
    for (std::size_t i = 0; i < named_char_refs.size(); ++i) {
        const NamedCharRef& row = named_char_refs[i];
        SCOPED_TRACE(row.name);
        std::size_t length = std::strlen(row.name);
        longest = std::max(longest, length);
        EXPECT_GE(length, 3u);
        EXPECT_LE(length, 32u);
        EXPECT_EQ(row.name[length - 1], ';');
        EXPECT_EQ(std::strchr(row.name, '&'), nullptr);
        EXPECT_TRUE(row.code_point >= 1 && row.code_point <= 0x10FFFF &&
                    (row.code_point < 0xD800 || row.code_point > 0xDFFF));
        if (i > 0) {
            EXPECT_LT(compare_unsigned(named_char_refs[i - 1].name, row.name), 0);
        }
    }
    EXPECT_EQ(longest, 32u);

    struct Row {
        const char* name;
        std::uint32_t code_point;
    };
    for (const Row& want : {Row{"Tab;", 0x9}, Row{"amp;", 0x26}, Row{"AMP;", 0x26},
                            Row{"race;", 0x29DA}, Row{"zopf;", 0x1D56B}}) {
        SCOPED_TRACE(want.name);
        const NamedCharRef* found = nullptr;
        for (const NamedCharRef& row : named_char_refs)
            if (std::strcmp(row.name, want.name) == 0) found = &row;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->code_point, want.code_point);
    }
}

TEST(NamedCharRefs, EveryRowIsFound)
{
    // Walks the search down every path of the table.
    for (const NamedCharRef& row : named_char_refs) {
        SCOPED_TRACE(row.name);
        std::string reference = std::string("&") + row.name;
        char expected[kCharRefMinOut] = {};
        int length = encode_utf8(row.code_point, expected);
        char out[kCharRefMinOut] = {};
        ASSERT_EQ(decode_char_ref(reference.c_str(), out, sizeof out), length);
        EXPECT_EQ(std::string(out, kCharRefMinOut), std::string(expected, kCharRefMinOut));
    }
}

}  // namespace
