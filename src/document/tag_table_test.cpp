#include "document/tag_table.h"

#include <cctype>
#include <set>
#include <utility>
#include <string>

#include <gtest/gtest.h>

namespace {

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
        EXPECT_EQ(lookup_tag(upper.c_str()), &row);
        EXPECT_EQ(lookup_tag((upper + "x").c_str()), nullptr);
    }
}

/// The names of the rows for which `has` holds.
template <typename Test>
std::set<std::string> rows_where(Test has)
{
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
    EXPECT_EQ(rows_where([](const TagInfo& r) { return (r.layout & LayoutHidden) != 0; }),
              (Names{"datalist", "script", "style", "svg", "template"}));
    EXPECT_EQ(rows_where([](const TagInfo& r) { return r.parent_layout != 0; }),
              (Names{"li", "tbody", "td", "tfoot", "th", "thead", "tr"}));
    EXPECT_EQ(rows_where([](const TagInfo& r) { return r.layout == 0; }), (Names{"br"}));
    EXPECT_EQ(rows_where([](const TagInfo& r) { return (r.layout & LayoutBreaksLine) != 0 &&
                                                      (r.layout & LayoutBlock) == 0; }),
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
        {"a", LayoutInline, StyleUnderline, 0, 0, 0, 0},
        {"blockquote", LayoutBlock, 0, 0, 0, 0, 2},
        {"button", LayoutInline | LayoutButton, 0, 0, 0, 0, 0},
        {"dd", LayoutBlock, 0, 0, 0, 0, 4},
        {"dl", LayoutBlock | LayoutDefList, 0, 0, 0, 0, 0},
        {"dt", LayoutBlock, StyleBold, 0, 0, 0, 0},
        {"figure", LayoutBlock, 0, 0, 1, 1, 4},
        {"form", LayoutBlock, 0, 0, 0, 1, 0},
        {"h3", LayoutHeading, StyleBold, 0, 1, 1, -2},
        {"input", LayoutInput, 0, 0, 0, 0, 0},
        {"li", LayoutListItem, 0, LayoutList, 0, 0, 0},
        {"mark", LayoutInline, StyleReverse, 0, 0, 0, 0},
        {"ol", LayoutList | LayoutOrdered, 0, 0, 1, 1, 0},
        {"option", LayoutInline | LayoutOption, 0, 0, 0, 0, 0},
        {"pre", LayoutPre, 0, 0, 1, 1, 4},
        {"s", LayoutInline, StyleStrike, 0, 0, 0, 0},
        {"select", LayoutInline | LayoutSelect, 0, 0, 0, 0, 0},
        {"table", LayoutTable, 0, 0, 0, 0, 0},
        {"td", LayoutTableCell, 0, LayoutTableRow, 0, 0, 0},
        {"th", LayoutTableCell, StyleBold, LayoutTableRow, 0, 0, 0},
        {"title", LayoutBlock, 0, 0, 0, 1, -2},
        {"tr", LayoutTableRow, 0, LayoutTable, 0, 0, 0},
        {"ul", LayoutList, 0, 0, 1, 1, 2},
        {"xmp", LayoutPre, 0, 0, 1, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TagInfo* row = lookup_tag(c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->layout, c.layout);
        EXPECT_EQ(row->style, c.style);
        EXPECT_EQ(row->parent_layout, c.parent_layout);
        EXPECT_EQ(row->margin_top, c.margin_top);
        EXPECT_EQ(row->margin_bottom, c.margin_bottom);
        EXPECT_EQ(row->indent, c.indent);
    }
    EXPECT_EQ(LayoutBreaksLine, 0xbb4u);
    EXPECT_EQ(LayoutBracketed, 0x24000u);
}

TEST(TagTable, NamedIdsAreTheirRows)
{
    const std::pair<std::int32_t, const char*> ids[] = {
        {TagA, "a"},         {TagAudio, "audio"},   {TagBase, "base"},     {TagBr, "br"},
        {TagDd, "dd"},       {TagDt, "dt"},         {TagEmbed, "embed"},   {TagFrame, "frame"},
        {TagHr, "hr"},       {TagIframe, "iframe"}, {TagImg, "img"},       {TagLi, "li"},
        {TagObject, "object"}, {TagOption, "option"}, {TagP, "p"},         {TagScript, "script"},
        {TagSelect, "select"}, {TagSource, "source"}, {TagStyle, "style"}, {TagTd, "td"},
        {TagTr, "tr"},       {TagTrack, "track"},   {TagVideo, "video"},
        {TagH1, "h1"},       {TagSvg, "svg"},       {TagXmp, "xmp"},
    };
    for (const auto& [id, name] : ids) {
        SCOPED_TRACE(name);
        const TagInfo* row = lookup_tag(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->tag_id, id);
    }
}

}  // namespace
