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

static_assert(LongestName <= 16, "a name key holds 16 bytes");

/// A folded name of up to 16 bytes as two words, byte i at bits 8 * (i % 8)
/// of word i / 8. No name holds a NUL, so equal keys are equal names.
struct NameKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    constexpr bool operator==(const NameKey&) const = default;

    constexpr void add(std::size_t position, char lower)
    {
        auto byte = std::uint64_t{static_cast<unsigned char>(lower)};
        if (position < 8) {
            low |= byte << (8 * position);
        } else {
            high |= byte << (8 * (position - 8));
        }
    }
};

/// An open-addressing hash of the rows: each slot holds a row's position
/// plus one, or 0.
constexpr std::size_t SlotCount = 256;

constexpr std::size_t key_slot(const NameKey& key)
{
    std::uint64_t mixed = (key.low ^ (key.high * 0x9E3779B97F4A7C15ULL)) * 0xFF51AFD7ED558CCDULL;
    return static_cast<std::size_t>(mixed >> 56) % SlotCount;
}

constexpr std::array<NameKey, TagCount> row_keys = [] {
    std::array<NameKey, TagCount> keys{};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t i = 0; rows[row].name[i] != '\0'; ++i) keys[row].add(i, rows[row].name[i]);
    }
    return keys;
}();

constexpr std::array<std::uint8_t, SlotCount> slots = [] {
    std::array<std::uint8_t, SlotCount> table{};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::size_t slot = key_slot(row_keys[row]);
        while (table[slot] != 0) slot = (slot + 1) % SlotCount;
        table[slot] = static_cast<std::uint8_t>(row + 1);
    }
    return table;
}();

}  // namespace

const TagInfo* lookup_tag(const char* name)
{
    // Folded into a key as it is read; a name longer than every row's is
    // nobody's. A row is then found with two compares of words.
    NameKey key;
    for (std::size_t length = 0; name[length] != '\0'; ++length) {
        if (length == LongestName) return nullptr;
        key.add(length, ascii_lower(name[length]));
    }
    for (std::size_t slot = key_slot(key); slots[slot] != 0; slot = (slot + 1) % SlotCount) {
        std::size_t row = slots[slot] - 1u;
        if (row_keys[row] == key) return &tag_table[row];
    }
    return nullptr;
}
