/*
 * Checks how an encoding is picked: by label, by the prescan for a document's own declaration, and
 * by the order in which a byte order mark, the caller's choice and that declaration are tried. The
 * first test walks the whole shared label table, while the other three walk local rows of input
 * and expected name. Those rows compare names as text, with "none" standing for a null result. The
 * tests share no state, and a trace in every loop tells which row failed.
 */
#include "tokenizer/encoding.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tokenizer/encoding_labels.h"

namespace {

// Null is handled apart because building a std::string from a null pointer is undefined. The
// std::string result also makes EXPECT_EQ compare characters with a row's char pointer, not
// addresses.
std::string name_of(const Encoding* encoding)
{
    return encoding != nullptr ? encoding->name : "none";
}

TEST(Encoding, EveryLabelOfTheTableResolves)
{
    std::set<std::string> reached;
    for (const EncodingLabel& row : encoding_labels) {
        SCOPED_TRACE(row.label);
        const Encoding* encoding = find_encoding(row.label);
        // This has to end the test on failure, since the lines below dereference the pointer.
        ASSERT_NE(encoding, nullptr);
        EXPECT_STREQ(encoding->name, row.encoding);
        // Comparing the two conditions checks both directions: a single-byte encoding has an
        // index, and one decoded any other way has none.
        EXPECT_EQ(encoding->decoding == Decoding::kSingleByte, encoding->index != nullptr);
        reached.insert(encoding->name);
    }
    // Several labels lead to one encoding, so the set counts distinct names. The total notices an
    // encoding that has lost all its labels, which the loop cannot.
    EXPECT_EQ(reached.size(), 40u);
}

TEST(Encoding, LabelsAreTrimmedAndFolded)
{
    // The five white space characters before "utf8" are trimmed, but a vertical tab is not one of
    // them, so "utf-8\v" stays unknown. The last two rows lengthen known labels: matching a prefix
    // is not enough.
    const struct {
        const char* label;
        const char* encoding;
    } cases[] = {
        {"latin1", "windows-1252"},   {"ISO-8859-1", "windows-1252"}, {"ascii", "windows-1252"},
        {"US-ASCII", "windows-1252"}, {" \t\n\f\rutf8 ", "UTF-8"},    {"gb2312", "GBK"},
        {"Shift_JIS", "Shift_JIS"},   {"sjis", "Shift_JIS"},         {"utf-16", "UTF-16LE"},
        {"latin-1", "none"},          {"utf-8\v", "none"},           {"", "none"},
        {"iso-2022-kr", "replacement"}, {"x-user-defined", "x-user-defined"},
        {"unicode-1-1-utf-8x", "none"},
        {"ansi_x3.4-1968xxxxxx", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(name_of(find_encoding(c.label)), c.encoding);
    }
}

TEST(Encoding, Prescan)
{
    // An unknown label does not end the search, so the second meta of "unknown, then another meta"
    // decides. In "<!-->" the ">" at offset 4 follows the opening's own dashes at 2 and 3, which
    // closes the comment.
    const struct {
        const char* name;
        std::string bytes;
        const char* encoding;
    } cases[] = {
        {"quoted", "<meta charset=\"koi8-r\">", "KOI8-R"},
        {"single quotes", "<meta charset='koi8-r'>", "KOI8-R"},
        {"unquoted, any case", "<META CHARSET=KOI8-R>", "KOI8-R"},
        {"line end after meta", "<meta\ncharset=koi8-r>", "KOI8-R"},
        {"slash after meta", "<meta/charset=koi8-r>", "KOI8-R"},
        {"no break after meta", "<metacharset=koi8-r>", "none"},
        {"spaces around the equals sign", "<meta charset = koi8-r >", "KOI8-R"},
        {"unclosed quote", "<meta charset=\"koi8-r>", "none"},
        {"first charset attribute counts", "<meta charset=koi8-r charset=latin2>", "KOI8-R"},
        {"unknown, then another meta", "<meta charset=nope><meta charset=latin2>", "ISO-8859-2"},
        {"declared UTF-16", "<meta charset=utf-16be>", "UTF-8"},
        {"declared x-user-defined", "<meta charset=x-user-defined>", "windows-1252"},
        {"declared replacement", "<meta charset=iso-2022-kr>", "replacement"},
        {"pragma first", "<meta http-equiv=content-type content='text/html; charset=koi8-r'>",
         "KOI8-R"},
        {"pragma last", "<meta content=\"text/html;charset=koi8-r\" http-equiv=\"CONTENT-TYPE\">",
         "KOI8-R"},
        {"content without the pragma", "<meta content='text/html; charset=koi8-r'>", "none"},
        {"other pragma", "<meta http-equiv=refresh content='charset=koi8-r'>", "none"},
        {"charset attribute beats content",
         "<meta http-equiv=content-type content='charset=latin2' charset=koi8-r>", "KOI8-R"},
        {"content after charset attribute",
         "<meta charset=koi8-r http-equiv=content-type content='charset=latin2'>", "KOI8-R"},
        {"quoted label in content", "<meta http-equiv=content-type content='charset = \"koi8-r\"'>",
         "KOI8-R"},
        {"unmatched quote in content", "<meta http-equiv=content-type content='charset=\"koi8-r'>",
         "none"},
        {"charset word without equals", "<meta http-equiv=content-type content='charsetx; charset=koi8-r'>",
         "KOI8-R"},
        {"in a comment", "<!-- <meta charset=koi8-r> -->", "none"},
        {"after the shortest comment", "<!--><meta charset=koi8-r>", "KOI8-R"},
        {"after a comment of dashes", "<!---><meta charset=koi8-r>", "KOI8-R"},
        {"comment never closed", "<!-- <meta charset=koi8-r>", "none"},
        {"in another tag's attribute", "<p title=\"<meta charset=koi8-r>\">", "none"},
        {"after other tags", "<!DOCTYPE html><html lang=x><head><title>t</title><meta charset=koi8-r>",
         "KOI8-R"},
        {"in a processing instruction", "<?x <meta charset=koi8-r> ?>", "none"},
        {"cut off by the end", "<meta charset=koi8-r", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // The length leaves out the string's terminator. In "cut off by the end" the bytes
        // therefore stop right after "koi8-r", before anything that ends the value, and the result
        // is null.
        EXPECT_EQ(name_of(prescan_encoding(bytes, c.bytes.size())), c.encoding);
    }
}

TEST(Encoding, ChoiceOrder)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* given;
        const char* encoding;
        std::size_t mark;
    } cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF<meta charset=latin2>", "koi8-r", "UTF-8", 3},
        {"UTF-16BE mark", "\xFE\xFF\x00<", "koi8-r", "UTF-16BE", 2},
        {"UTF-16LE mark", "\xFF\xFE<\x00", nullptr, "UTF-16LE", 2},
        {"half a mark", "\xEF\xBB", nullptr, "none", 0},
        {"given", "<meta charset=latin2>", "koi8-r", "KOI8-R", 0},
        {"declared", "<meta charset=latin2>", nullptr, "ISO-8859-2", 0},
        {"nothing", "<p>x", nullptr, "none", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 99, so a row expecting 0 passes only if the call writes the length
        // itself.
        std::size_t mark = 99;
        // A null label means the caller named nothing; it must not reach find_encoding, whose
        // string_view cannot be built from null.
        const Encoding* given = c.given != nullptr ? find_encoding(c.given) : nullptr;
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(name_of(choose_encoding(bytes, c.bytes.size(), given, mark)), c.encoding);
        EXPECT_EQ(mark, c.mark);
    }
    // Only the first bytes are searched.
    std::string late = std::string(kPrescanSize, ' ') + "<meta charset=latin2>";
    // The 1024 spaces put the "<" at offset 1024, the first byte past the searched range of 0 to
    // 1023. The "declared" row finds the same tag at offset 0, so only its position makes the
    // difference.
    std::size_t mark = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(late.data());
    EXPECT_EQ(choose_encoding(bytes, late.size(), nullptr, mark), nullptr);
}

}  // namespace
