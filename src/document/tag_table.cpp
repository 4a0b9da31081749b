#include "document/tag_table.h"

namespace {

constexpr unsigned char fold(char c)
{
    return static_cast<unsigned char>(ascii_lower(c));
}

/// Byte order after folding ASCII capitals; a prefix sorts first.
constexpr int compare_names(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = fold(*a);
        unsigned char y = fold(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// Fields: name, tag_id, layout, style, parent_layout, is_void, end_optional,
// margin_top, margin_bottom, indent.
constexpr std::array<TagInfo, TagCount> rows = {{
    {"a", 1, LayoutInline, StyleUnderline, 0, false, false, 0, 0, 0},
    {"address", 2, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"area", 3, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"article", 4, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"aside", 5, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"audio", 6, LayoutInline, StyleUnderline, 0, false, false, 0, 0, 0},
    {"b", 7, LayoutInline, StyleBold, 0, false, false, 0, 0, 0},
    {"base", 8, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"blink", 9, LayoutInline, StyleBlink, 0, false, false, 0, 0, 0},
    {"blockquote", 10, LayoutBlock, 0, 0, false, false, 0, 0, 2},
    {"body", 11, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"br", 12, 0, 0, 0, true, false, 0, 0, 0},
    {"button", 13, LayoutInline | LayoutButton, 0, 0, false, false, 0, 0, 0},
    {"cite", 14, LayoutInline, StyleItalic, 0, false, false, 0, 0, 0},
    {"col", 15, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"colgroup", 16, LayoutInline, 0, 0, false, true, 0, 0, 0},
    {"datalist", 17, LayoutHidden, 0, 0, false, false, 0, 0, 0},
    {"dd", 18, LayoutBlock, 0, 0, false, true, 0, 0, 4},
    {"del", 19, LayoutInline, StyleStrike, 0, false, false, 0, 0, 0},
    {"details", 20, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"dfn", 21, LayoutInline, StyleItalic, 0, false, false, 0, 0, 0},
    {"dir", 22, LayoutList, 0, 0, false, false, 1, 1, 2},
    {"div", 23, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"dl", 24, LayoutBlock | LayoutDefList, 0, 0, false, false, 0, 0, 0},
    {"dt", 25, LayoutBlock, StyleBold, 0, false, true, 0, 0, 0},
    {"em", 26, LayoutInline, StyleItalic, 0, false, false, 0, 0, 0},
    {"embed", 27, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"fieldset", 28, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"figcaption", 29, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"figure", 30, LayoutBlock, 0, 0, false, false, 1, 1, 4},
    {"footer", 31, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"form", 32, LayoutBlock, 0, 0, false, false, 0, 1, 0},
    {"frame", 33, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"h1", 34, LayoutHeading, StyleBold, 0, false, false, 1, 1, -2},
    {"h2", 35, LayoutHeading, StyleBold, 0, false, false, 1, 1, -2},
    {"h3", 36, LayoutHeading, StyleBold, 0, false, false, 1, 1, -2},
    {"h4", 37, LayoutHeading, StyleBold, 0, false, false, 1, 1, -2},
    {"h5", 38, LayoutHeading, StyleBold, 0, false, false, 1, 1, -2},
    {"h6", 39, LayoutHeading, StyleBold, 0, false, false, 1, 1, -2},
    {"head", 40, LayoutBlock, 0, 0, false, true, 0, 0, 0},
    {"header", 41, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"hr", 42, LayoutBlock, 0, 0, true, false, 0, 0, 0},
    {"html", 43, LayoutBlock, 0, 0, false, true, 0, 0, 0},
    {"i", 44, LayoutInline, StyleItalic, 0, false, false, 0, 0, 0},
    {"iframe", 45, LayoutInline, 0, 0, false, false, 0, 0, 0},
    {"img", 46, LayoutInline, StyleUnderline, 0, true, false, 0, 0, 0},
    {"input", 47, LayoutInput, 0, 0, true, false, 0, 0, 0},
    {"ins", 48, LayoutInline, StyleUnderline, 0, false, false, 0, 0, 0},
    {"label", 49, LayoutInline, 0, 0, false, false, 0, 0, 0},
    {"legend", 50, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"li", 51, LayoutListItem, 0, LayoutList, false, true, 0, 0, 0},
    {"link", 52, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"main", 53, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"mark", 54, LayoutInline, StyleReverse, 0, false, false, 0, 0, 0},
    {"menu", 55, LayoutList, 0, 0, false, false, 1, 1, 2},
    {"meta", 56, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"nav", 57, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"object", 58, LayoutInline, 0, 0, false, false, 0, 0, 0},
    {"ol", 59, LayoutList | LayoutOrdered, 0, 0, false, false, 1, 1, 0},
    {"option", 60, LayoutInline | LayoutOption, 0, 0, false, true, 0, 0, 0},
    {"p", 61, LayoutBlock, 0, 0, false, true, 1, 1, 0},
    {"param", 62, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"pre", 63, LayoutPre, 0, 0, false, false, 1, 1, 4},
    {"s", 64, LayoutInline, StyleStrike, 0, false, false, 0, 0, 0},
    {"script", 65, LayoutHidden, 0, 0, false, false, 0, 0, 0},
    {"search", 66, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"section", 67, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"select", 68, LayoutInline | LayoutSelect, 0, 0, false, false, 0, 0, 0},
    {"source", 69, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"strike", 70, LayoutInline, StyleStrike, 0, false, false, 0, 0, 0},
    {"strong", 71, LayoutInline, StyleBold, 0, false, false, 0, 0, 0},
    {"style", 72, LayoutHidden, 0, 0, false, false, 0, 0, 0},
    {"summary", 73, LayoutBlock, 0, 0, false, false, 0, 0, 0},
    {"svg", 74, LayoutHidden, 0, 0, false, false, 0, 0, 0},
    {"table", 75, LayoutTable, 0, 0, false, false, 0, 0, 0},
    {"tbody", 76, LayoutInline, 0, LayoutTable, false, true, 0, 0, 0},
    {"td", 77, LayoutTableCell, 0, LayoutTableRow, false, true, 0, 0, 0},
    {"template", 78, LayoutHidden, 0, 0, false, false, 0, 0, 0},
    {"textarea", 79, LayoutInline, 0, 0, false, false, 0, 0, 0},
    {"tfoot", 80, LayoutInline, 0, LayoutTable, false, true, 0, 0, 0},
    {"th", 81, LayoutTableCell, StyleBold, LayoutTableRow, false, true, 0, 0, 0},
    {"thead", 82, LayoutInline, 0, LayoutTable, false, true, 0, 0, 0},
    {"title", 83, LayoutBlock, 0, 0, false, false, 0, 1, -2},
    {"tr", 84, LayoutTableRow, 0, LayoutTable, false, true, 0, 0, 0},
    {"track", 85, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"u", 86, LayoutInline, StyleUnderline, 0, false, false, 0, 0, 0},
    {"ul", 87, LayoutList, 0, 0, false, false, 1, 1, 2},
    {"var", 88, LayoutInline, StyleItalic, 0, false, false, 0, 0, 0},
    {"video", 89, LayoutInline, StyleUnderline, 0, false, false, 0, 0, 0},
    {"wbr", 90, LayoutInline, 0, 0, true, false, 0, 0, 0},
    {"xmp", 91, LayoutPre, 0, 0, false, false, 1, 1, 4},
}};

constexpr bool rows_are_ordered()
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].tag_id != static_cast<std::int32_t>(i + 1)) return false;
        if (i > 0 && compare_names(rows[i - 1].name, rows[i].name) >= 0) return false;
    }
    return true;
}
static_assert(rows_are_ordered(), "the search needs sorted rows with tag_id = position + 1");

constexpr bool names(std::int32_t tag_id, const char* name)
{
    return compare_names(rows[static_cast<std::size_t>(tag_id - 1)].name, name) == 0;
}
static_assert(names(TagA, "a") && names(TagAudio, "audio") && names(TagBase, "base") &&
              names(TagDd, "dd") && names(TagDt, "dt") && names(TagEmbed, "embed") &&
              names(TagFrame, "frame") && names(TagIframe, "iframe") && names(TagImg, "img") &&
              names(TagLi, "li") && names(TagObject, "object") && names(TagOption, "option") &&
              names(TagP, "p") && names(TagSelect, "select") && names(TagSource, "source") &&
              names(TagTd, "td") && names(TagTr, "tr") && names(TagTrack, "track") &&
              names(TagVideo, "video"));

}  // namespace

constinit const std::array<TagInfo, TagCount> tag_table = rows;

namespace {

/// Bytes in the longest name of the table.
constexpr std::size_t LongestName = [] {
    std::size_t longest = 0;
    for (const TagInfo& row : rows) {
        std::size_t length = 0;
        while (row.name[length] != '\0') ++length;
        longest = length > longest ? length : longest;
    }
    return longest;
}();

constexpr std::uint32_t name_hash(const char* lower, std::size_t length)
{
    std::uint32_t hash = static_cast<std::uint32_t>(length);
    for (std::size_t i = 0; i < length; ++i) {
        hash = hash * 33 + static_cast<unsigned char>(lower[i]);
    }
    return hash;
}

/// An open-addressing hash of the rows: each slot holds a row's position
/// plus one, or 0.
constexpr std::size_t SlotCount = 256;

constexpr std::array<std::uint8_t, SlotCount> slots = [] {
    std::array<std::uint8_t, SlotCount> table{};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::size_t length = 0;
        while (rows[row].name[length] != '\0') ++length;
        std::size_t slot = name_hash(rows[row].name, length) % SlotCount;
        while (table[slot] != 0) slot = (slot + 1) % SlotCount;
        table[slot] = static_cast<std::uint8_t>(row + 1);
    }
    return table;
}();

}  // namespace

const TagInfo* lookup_tag(const char* name)
{
    // Folded once; a name longer than every row's is nobody's.
    char lower[LongestName];
    std::size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        if (length == LongestName) return nullptr;
        lower[length] = ascii_lower(name[length]);
    }
    for (std::size_t slot = name_hash(lower, length) % SlotCount; slots[slot] != 0;
         slot = (slot + 1) % SlotCount) {
        const TagInfo& row = tag_table[slots[slot] - 1u];
        std::size_t same = 0;
        while (same < length && row.name[same] == lower[same]) ++same;
        if (same == length && row.name[length] == '\0') return &row;
    }
    return nullptr;
}
