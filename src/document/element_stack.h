// The chain of open elements, outermost first. No document tree is built:
// everything the renderer knows about the current position is read here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "document/tag_table.h"
#include "tokenizer/byte_source.h"
#include "tokenizer/tokenizer.h"


/// Slots the stack starts with and grows by.
inline constexpr std::uint32_t kStackGrowth = 16;
/// Open elements allowed; the start tag of one more ends the run.
inline constexpr std::int32_t kMaxDepth = 4095;
/// Bytes of a tag name kept in an element and compared by an end tag.
inline constexpr std::size_t kTagNameMax = 255;
/// Buckets of the index of open unknown elements by name: with every
/// element open of a name of its own, a few names each.
inline constexpr std::size_t kNameBuckets = 1024;

/// A growable NUL-terminated byte string; emptying it keeps its storage.
struct TextBuffer {
    std::string bytes;  ///< c_str() supplies the terminating NUL
};

/// The positions of the nearest open elements of the kinds the searches for
/// implied closing and the margins look for, counted from an element down:
/// each entry keeps them, so that no search walks the stack. 0 is none, as the
/// root is of no kind. The layout flags looked for are never gained at run
/// time.
struct Nearest {
    std::int32_t p = 0;
    std::int32_t li = 0;
    std::int32_t td = 0;
    std::int32_t tr = 0;
    std::int32_t option = 0;
    std::int32_t dd = 0;
    std::int32_t dt = 0;
    std::int32_t list = 0;       ///< kLayoutList
    std::int32_t list_item = 0;  ///< kLayoutListItem
    std::int32_t table = 0;      ///< kLayoutTable
    std::int32_t table_row = 0;  ///< kLayoutTableRow
    std::int32_t select = 0;     ///< kLayoutSelect
    std::int32_t def_list = 0;   ///< kLayoutDefList
};

/// The fields every tag reads come first, the name and selector strings
/// after them: a push and a close then touch a few cache lines of the
/// element, not lines a kilobyte apart.
struct OpenElement {
    TagInfo tag;              ///< copy of the table row; may gain flags at run time
    std::uint32_t child_count = 0;
    std::uint32_t visible_child_count = 0;
    std::int32_t indent = 0;  ///< columns this element adds for everything inside it
    /// The `indent` of the elements it is nested in, summed: only the current
    /// element's own indent ever changes.
    std::int32_t outer_indent = 0;
    bool has_output = false;  ///< written to while current, or a closed descendant was
    bool inside_pre = false;  ///< this element or one it is nested in is preformatted
    Nearest nearest;          ///< this element included
    /// The nearest position below that had `has_output` when this element
    /// was pushed, -1 for none; and the nearest such list item, 0 for none.
    /// Below the current element `has_output` is only ever set, and then on
    /// every open element at once, up to the top: these and `output_prefix`
    /// tell it at any time.
    std::int32_t written_below = -1;
    std::int32_t written_item_below = 0;
    /// For an unknown element: its bucket of names, and the next open unknown
    /// element below in the same bucket (0 for none).
    std::uint32_t name_bucket = 0;
    std::int32_t unknown_below = 0;
    /// For an ordered list, set at its start: an item's number is
    /// `list_offset` plus the list's `child_count`, or minus it when
    /// `list_reversed`; `list_type` is the markers' kind, "1", "a", "A", "i"
    /// or "I". An item's value moves the offset.
    std::int64_t list_offset = 0;
    bool list_reversed = false;
    char list_type = '1';
    char tag_name[256] = {};  ///< as written, cut to 255 bytes, ASCII lower case
    char id[256] = {};
    char classes[1024] = {};
};

/// Where the stack of a document stands, over the slots of `StackStorage`.
/// Position 0 is the all-zero root entry standing for the document; it is
/// never closed. The current element is `elements[top]`. Part of the
/// document's state (driver/run.h).
struct ElementStack {
    std::int32_t top = 0;
    /// `&elements[top]`, moved with it: nearly every handler reads the
    /// current element, and one pointer is cheaper than the vector and the
    /// position.
    OpenElement* current = nullptr;
    /// Open elements of each `tag_id`, 0 counting the unknown names, so that
    /// a search for an element that is not open ends at once.
    std::array<std::uint32_t, kTagCount + 1> open_count{};
    /// Every position below it has `has_output`; never above `top` + 1.
    std::int32_t output_prefix = 0;
};

/// The stack's slots, kept from document to document: a push writes
/// everything a reader of its slot can see, and the root entry is written
/// at the start of each document.
struct StackStorage {
    std::vector<OpenElement> elements;
    std::uint32_t capacity = 0;
    /// The link target of the element at each position.
    std::vector<TextBuffer> link_targets;
    /// The innermost open unknown element of each bucket of names, 0 for
    /// none: a stray end tag of an unknown name looks at its bucket only.
    /// Kept here, and emptied by `leave_element_stack` as a document is
    /// left, so that starting a document does not clear 4 KiB.
    std::array<std::int32_t, kNameBuckets> unknown_by_bucket{};
};

/// The open element at `position`; 0 is the root entry.
inline OpenElement& element_at(StackStorage& slots, std::int32_t position)
{
    return slots.elements[static_cast<std::size_t>(position)];
}
inline const OpenElement& element_at(const StackStorage& slots, std::int32_t position)
{
    return slots.elements[static_cast<std::size_t>(position)];
}

/// The innermost open element, the one at `top`.
inline OpenElement& current_element(const ElementStack& stack)
{
    return *stack.current;
}

/// The open elements from the root entry to the current one.
inline std::span<const OpenElement> open_path(const ElementStack& stack, const StackStorage& slots)
{
    return {slots.elements.data(), static_cast<std::size_t>(stack.top) + 1};
}

/// The slots of a new run: `kStackGrowth` zeroed ones, the root entry current.
void create_element_stack(ElementStack& stack, StackStorage& slots);
/// The stack of a new document, whose state has just been value-initialised:
/// a fresh root entry current, no element open.
void start_element_stack(ElementStack& stack, StackStorage& slots);

/// The document of `stack` is left, however it ended: the buckets of its
/// open unknown elements are emptied. Before the stack is made anew.
void leave_element_stack(const ElementStack& stack, StackStorage& slots);

/// The nearest position at or below the open `position` whose element has
/// `has_output`, or -1.
std::int32_t nearest_output(const StackStorage& slots, std::int32_t position);
/// The nearest position at or below the open `position` of a list item
/// that has `has_output`, or 0.
std::int32_t nearest_item_output(const ElementStack& stack, const StackStorage& slots,
                                 std::int32_t position);

/// Empties `buffer`, keeping its storage.
void buffer_clear(TextBuffer& buffer);
/// Appends `count` bytes of any value; storage grows to powers of two from 64.
void buffer_append(TextBuffer& buffer, const char* bytes, std::size_t count);

/// Pushes the element `name` (NUL-terminated) with its tag table row, or
/// none for an unknown name. `keep_names`: its id and classes will be
/// read (selectors), so they are cleared. Past `kMaxDepth` the document
/// ends (`document_error`), naming `source`'s file if it has one.
void push_element(ElementStack& stack, StackStorage& slots, const char* name, const TagInfo* row,
                  bool keep_names, const ByteSource& source);
/// Pops the elements above `position`.
void pop_to(ElementStack& stack, StackStorage& slots, std::int32_t position);
/// The element at `position`, just popped, closes: if it wrote, every open
/// element has written.
void note_closed(ElementStack& stack, StackStorage& slots, std::int32_t position);

/// What a start tag of `row` ends: the position from which every element is
/// closed, -1 for none, or `kEndsCurrent` when the current element is of
/// the same tag and ends as if by its end tag.
inline constexpr std::int32_t kEndsCurrent = -2;
std::int32_t implied_end(const OpenElement& current, const TagInfo& row);
/// What an end tag of `row`, other than of a preformatted element, closes
/// before the element it names: the position from which every element is
/// closed, or -1.
std::int32_t layout_end(const Nearest& near, const TagInfo& row);
/// The innermost open element that an end tag of `name` (with its row, or
/// none) closes, or a position of 0 or less for none.
std::int32_t innermost_open(const ElementStack& stack, const StackStorage& slots, const char* name,
                            const TagInfo* row);
