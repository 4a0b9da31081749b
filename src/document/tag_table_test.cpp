/*
 * Checks the generated tag table and its lookup by name. Two tests drive lookup_tag with mixed
 * case, near misses and the name of each row; another filters the whole table and compares the
 * exact set of names that share a property; the last two look up chosen tags and compare their
 * layout values or id constants. The tests share nothing but the constant table, so their order
 * does not matter.
 */
#include "document/tag_table.h"

#include <cctype>
#include <set>
#include <utility>
#include <string>

#include <gtest/gtest.h>

namespace {

// The misses fail in different ways: a prefix of a row ("pr"), a row with a byte more ("divx", "A
// "), the empty name, and UTF-8 letters that ascii_lower leaves alone, so "d\xC4\xB1v" stays four
// bytes and cannot equal "div".
TEST(TagTable, LookupIgnoresAsciiCaseOnly)
{
    struct Case {
        const char* name;
        const char* row;  ///< null: unknown tag
    } cases[] = {
        {"div", "div"},       {"DIV", "div"},     {"Div", "div"},   {"P", "p"},
        {"pre", "pre"},       {"PARAM", "param"}, {"s", "s"},       {"SCRIPT", "script"},
        {"h1", "h1"},         {"H6", "h6"},       {"head", "head"}, {"a", "a"},
        {"xmp", "xmp"},       {"h7", nullptr},    {"font", nullptr}, {"center", nullptr},
        {"span", nullptr},    {"tt", nullptr},    {"", nullptr},    {"pr", nullptr},
        {"divx", nullptr},    {"d\xC4\xB1v", nullptr}, {"\xC4\xB0MG", nullptr},
        {"zz", nullptr},      {"A ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TagInfo* row = lookup_tag(c.name);
        if (c.row == nullptr) {
            EXPECT_EQ(row, nullptr);
        } else {
            // On failure ASSERT returns from the test, which keeps the next line from reading
            // through a null row; the remaining cases are then skipped.
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->name, c.row);
        }
    }
}

TEST(TagTable, EveryRowIsFoundInCapitals)
{
    for (const TagInfo& row : tag_table) {
        std::string upper = row.name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        SCOPED_TRACE(upper);
        // Addresses are compared, so the lookup must return the element of tag_table itself, not
        // an equal row elsewhere.
        EXPECT_EQ(lookup_tag(upper.c_str()), &row);
        // One byte too many must miss. For the longest name lookup_tag leaves early on length; for
        // shorter ones it searches the slots in vain. This holds while no row is another row's
        // name plus "x".
        EXPECT_EQ(lookup_tag((upper + "x").c_str()), nullptr);
    }
}

/// The names of the rows for which `has` holds.
template <typename Test>
std::set<std::string> rows_where(Test has)
{
    // The set makes the result independent of table order, and no row is lost in it because the
    // table's static_assert demands strictly increasing names.
    std::set<std::string> names;
    for (const TagInfo& row : tag_table) {
        if (has(row)) names.insert(row.name);
    }
    return names;
}

TEST(TagTable, RowsOfEachKind)
{
    using Names = std::set<std::string>;
    EXPECT_EQ(rows_where([](const TagInfo& r) { return r.is_void; }),
              (Names{"area", "base", "br", "col", "embed", "frame", "hr", "img", "input", "link",
                     "meta", "param", "source", "track", "wbr"}));
    EXPECT_EQ(rows_where([](const TagInfo& r) { return r.end_optional; }),
              (Names{"colgroup", "dd", "dt", "head", "html", "li", "option", "p", "tbody", "td",
                     "tfoot", "th", "thead", "tr"}));
    EXPECT_EQ(rows_where([](const TagInfo& r) { return (r.layout & kLayoutHidden) != 0; }),
              (Names{"datalist", "script", "style", "svg", "template"}));
    EXPECT_EQ(rows_where([](const TagInfo& r) { return r.parent_layout != 0; }),
              (Names{"li", "tbody", "td", "tfoot", "th", "thead", "tr"}));
    // Zero is not the same as inline: inline rows carry kLayoutInline, 0x1.
    EXPECT_EQ(rows_where([](const TagInfo& r) { return r.layout == 0; }), (Names{"br"}));
    // kLayoutBreaksLine includes kLayoutBlock, so block rows are filtered out to leave those that
    // break lines through another bit, such as "tr" through kLayoutTableRow.
    EXPECT_EQ(rows_where([](const TagInfo& r) { return (r.layout & kLayoutBreaksLine) != 0 &&
                                                      (r.layout & kLayoutBlock) == 0; }),
              (Names{"dir", "h1", "h2", "h3", "h4", "h5", "h6", "li", "menu", "ol", "pre",
                     "table", "tr", "ul", "xmp"}));
    EXPECT_EQ(rows_where([](const TagInfo& r) { return r.margin_top != 0; }),
              (Names{"dir", "figure", "h1", "h2", "h3", "h4", "h5", "h6", "menu", "ol", "p",
                     "pre", "ul", "xmp"}));
    EXPECT_EQ(rows_where([](const TagInfo& r) { return r.margin_bottom != r.margin_top; }),
              (Names{"form", "title"}));
}

TEST(TagTable, RowsWithTheirOwnValues)
{
    struct Case {
        const char* name;
        LayoutFlags layout;
        TextStyle style;
        LayoutFlags parent_layout;
        std::int32_t margin_top, margin_bottom, indent;
    } cases[] = {
        {"a", kLayoutInline, kStyleUnderline, 0, 0, 0, 0},
        {"blockquote", kLayoutBlock, 0, 0, 0, 0, 2},
        {"button", kLayoutInline | kLayoutButton, 0, 0, 0, 0, 0},
        {"dd", kLayoutBlock, 0, 0, 0, 0, 4},
        {"dl", kLayoutBlock | kLayoutDefList, 0, 0, 0, 0, 0},
        {"dt", kLayoutBlock, kStyleBold, 0, 0, 0, 0},
        {"figure", kLayoutBlock, 0, 0, 1, 1, 4},
        {"form", kLayoutBlock, 0, 0, 0, 1, 0},
        {"h3", kLayoutHeading, kStyleBold, 0, 1, 1, -2},
        {"input", kLayoutInput, 0, 0, 0, 0, 0},
        {"li", kLayoutListItem, 0, kLayoutList, 0, 0, 0},
        {"mark", kLayoutInline, kStyleReverse, 0, 0, 0, 0},
        {"ol", kLayoutList | kLayoutOrdered, 0, 0, 1, 1, 0},
        {"option", kLayoutInline | kLayoutOption, 0, 0, 0, 0, 0},
        {"pre", kLayoutPre, 0, 0, 1, 1, 4},
        {"s", kLayoutInline, kStyleStrike, 0, 0, 0, 0},
        {"select", kLayoutInline | kLayoutSelect, 0, 0, 0, 0, 0},
        {"table", kLayoutTable, 0, 0, 0, 0, 0},
        {"td", kLayoutTableCell, 0, kLayoutTableRow, 0, 0, 0},
        {"th", kLayoutTableCell, kStyleBold, kLayoutTableRow, 0, 0, 0},
        {"title", kLayoutBlock, 0, 0, 0, 1, -2},
        {"tr", kLayoutTableRow, 0, kLayoutTable, 0, 0, 0},
        {"ul", kLayoutList, 0, 0, 1, 1, 2},
        {"xmp", kLayoutPre, 0, 0, 1, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TagInfo* row = lookup_tag(c.name);
        ASSERT_NE(row, nullptr);
        // Whole masks are compared, so an extra bit fails as well as a missing one: "ol" must be
        // exactly 0x20 | 0x40 = 0x60.
        EXPECT_EQ(row->layout, c.layout);
        EXPECT_EQ(row->style, c.style);
        EXPECT_EQ(row->parent_layout, c.parent_layout);
        EXPECT_EQ(row->margin_top, c.margin_top);
        EXPECT_EQ(row->margin_bottom, c.margin_bottom);
        EXPECT_EQ(row->indent, c.indent);
    }
    // 0x4 + 0x10 + 0x20 + 0x80 + 0x100 + 0x200 + 0x800 = 0xbb4; table cells, 0x400, are left out.
    EXPECT_EQ(kLayoutBreaksLine, 0xbb4u);
    EXPECT_EQ(kLayoutBracketed, 0x24000u);
}

TEST(TagTable, NamedIdsAreTheirRows)
{
    const std::pair<std::int32_t, const char*> ids[] = {
        {kTagA, "a"},         {kTagAudio, "audio"},   {kTagBase, "base"},     {kTagBr, "br"},
        {kTagDd, "dd"},       {kTagDt, "dt"},         {kTagEmbed, "embed"},   {kTagFrame, "frame"},
        {kTagHr, "hr"},       {kTagIframe, "iframe"}, {kTagImg, "img"},       {kTagLi, "li"},
        {kTagObject, "object"}, {kTagOption, "option"}, {kTagP, "p"},         {kTagScript, "script"},
        {kTagSelect, "select"}, {kTagSource, "source"}, {kTagStyle, "style"}, {kTagTd, "td"},
        {kTagTr, "tr"},       {kTagTrack, "track"},   {kTagVideo, "video"},
        {kTagH1, "h1"},       {kTagSvg, "svg"},       {kTagXmp, "xmp"},
    };
    // The table's static_assert ties tag_id to position; this ties the named constants to the
    // spelling of their tags.
    for (const auto& [id, name] : ids) {
        SCOPED_TRACE(name);
        const TagInfo* row = lookup_tag(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->tag_id, id);
    }
}

}  // namespace
