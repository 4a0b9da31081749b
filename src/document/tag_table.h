// What the renderer knows about a kind of element: one row per tag name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "document/tag_table_ids.h"

/// How an element is laid out.
using LayoutFlags = std::uint32_t;
enum : LayoutFlags {
    LayoutInline = 0x1,  ///< no rule of its own; the row of an unknown tag
    LayoutBlock = 0x4,
    LayoutHidden = 0x8,  ///< writes nothing, nor does anything inside it
    LayoutPre = 0x10,
    LayoutList = 0x20,
    LayoutOrdered = 0x40,
    LayoutListItem = 0x80,
    LayoutTable = 0x100,
    LayoutTableRow = 0x200,
    LayoutTableCell = 0x400,
    LayoutHeading = 0x800,
    LayoutDefList = 0x1000,
    LayoutInput = 0x2000,
    LayoutButton = 0x4000,
    LayoutSelect = 0x8000,
    LayoutMultiple = 0x10000,  ///< set at run time on a select with "multiple"
    LayoutOption = 0x20000,
};

/// Elements that begin on a fresh line and end their last line.
inline constexpr LayoutFlags LayoutBreaksLine = LayoutBlock | LayoutPre | LayoutList |
                                                LayoutListItem | LayoutTable |
                                                LayoutTableRow | LayoutHeading;
/// Elements shown between "[" and "]".
inline constexpr LayoutFlags LayoutBracketed = LayoutButton | LayoutOption;

/// Text styles, in the order their terminal sequences are written.
using TextStyle = std::uint32_t;
enum : TextStyle {
    StyleBold = 0x1,
    StyleItalic = 0x2,
    StyleUnderline = 0x4,
    StyleBlink = 0x8,
    StyleReverse = 0x10,
    StyleStrike = 0x20,
};

struct TagInfo {
    const char* name = nullptr;  ///< lower case
    std::int32_t tag_id = 0;     ///< `TagP` and the like; 0 for an unknown tag
    LayoutFlags layout = 0;
    TextStyle style = 0;           ///< switched on while the element is open
    LayoutFlags parent_layout = 0; ///< the container the element belongs in
    bool is_void = false;          ///< no content and no end tag
    bool end_optional = false;     ///< a later start tag may close it
    std::int32_t margin_top = 0;   ///< blank lines wanted before
    std::int32_t margin_bottom = 0;
    std::int32_t indent = 0;       ///< columns added for the content; may be negative
};

/// ASCII capitals to small letters; every other byte stays as it is.
constexpr char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

/// Whether two NUL-terminated names are equal, ASCII letter case ignored.
inline bool names_equal(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (*a != *b && ascii_lower(*a) != ascii_lower(*b)) return false;
        if (*a == '\0') return true;
    }
}

/// One row per tag, in name order: the row of `tag_id` is at `tag_id` - 1.
/// Generated with the ids by tools/gen_tag_table.py.
extern const std::array<TagInfo, TagCount> tag_table;

/// The row named `name` compared ASCII case-insensitively, or null for an
/// unknown tag. `name` is NUL-terminated.
const TagInfo* lookup_tag(const char* name);
