// What the renderer knows about a kind of element: one row per tag name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "document/tag_table_ids.h"

/// How an element is laid out.
using LayoutFlags = std::uint32_t;
enum : LayoutFlags {
    kLayoutInline = 0x1,  ///< no rule of its own; the row of an unknown tag
    kLayoutBlock = 0x4,
    kLayoutHidden = 0x8,  ///< writes nothing, nor does anything inside it
    kLayoutPre = 0x10,
    kLayoutList = 0x20,
    kLayoutOrdered = 0x40,
    kLayoutListItem = 0x80,
    kLayoutTable = 0x100,
    kLayoutTableRow = 0x200,
    kLayoutTableCell = 0x400,
    kLayoutHeading = 0x800,
    kLayoutDefList = 0x1000,
    kLayoutInput = 0x2000,
    kLayoutButton = 0x4000,
    kLayoutSelect = 0x8000,
    kLayoutMultiple = 0x10000,  ///< set at run time on a select with "multiple"
    kLayoutOption = 0x20000,
};

/// Elements that begin on a fresh line and end their last line.
inline constexpr LayoutFlags kLayoutBreaksLine = kLayoutBlock | kLayoutPre | kLayoutList |
                                                kLayoutListItem | kLayoutTable |
                                                kLayoutTableRow | kLayoutHeading;
/// Elements shown between "[" and "]".
inline constexpr LayoutFlags kLayoutBracketed = kLayoutButton | kLayoutOption;

/// Text styles, in the order their terminal sequences are written.
using TextStyle = std::uint32_t;
enum : TextStyle {
    kStyleBold = 0x1,
    kStyleItalic = 0x2,
    kStyleUnderline = 0x4,
    kStyleBlink = 0x8,
    kStyleReverse = 0x10,
    kStyleStrike = 0x20,
};

struct TagInfo {
    const char* name = nullptr;  ///< lower case
    std::int32_t tag_id = 0;     ///< `kTagP` and the like; 0 for an unknown tag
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
extern const std::array<TagInfo, kTagCount> tag_table;

/// The row named `name` compared ASCII case-insensitively, or null for an
/// unknown tag. `name` is NUL-terminated.
const TagInfo* lookup_tag(const char* name);
