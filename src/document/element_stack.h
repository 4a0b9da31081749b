// The chain of open elements, outermost first. No document tree is built:
// everything the renderer knows about the current position is read here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/tag_table.h"
#include "tokenizer/tokenizer.h"

/// Slots the stack starts with and grows by.
inline constexpr std::uint32_t StackGrowth = 16;
/// Open elements allowed; the start tag of one more ends the run.
inline constexpr std::int32_t MaxDepth = 4095;
/// Bytes of a tag name kept in an element and compared by an end tag.
inline constexpr std::size_t TagNameMax = 255;

/// A growable NUL-terminated byte string; emptying it keeps its storage.
struct TextBuffer {
    std::string bytes;  ///< c_str() supplies the terminating NUL
};

struct OpenElement {
    char tag_name[256] = {};  ///< as written, cut to 255 bytes, ASCII lower case
    TagInfo tag;              ///< copy of the table row; may gain flags at run time
    std::uint32_t child_count = 0;
    std::uint32_t visible_child_count = 0;
    char id[256] = {};
    char classes[1024] = {};
    std::int32_t indent = 0;  ///< columns this element adds for everything inside it
    /// The `indent` of the elements it is nested in, summed: only the current
    /// element's own indent ever changes.
    std::int32_t outer_indent = 0;
    bool has_output = false;  ///< written to while current, or a closed descendant was
    bool inside_pre = false;  ///< this element or one it is nested in is preformatted
};

/// Position 0 is the all-zero root entry standing for the document; it is
/// never closed. The current element is `elements[top]`.
struct ElementStack {
    std::vector<OpenElement> elements;
    std::int32_t top = 0;
    std::uint32_t capacity = 0;
    /// The link target of the element at each position.
    std::vector<TextBuffer> link_targets;
    /// Open elements of each `tag_id`, 0 counting the unknown names, so that
    /// a search for an element that is not open ends at once.
    std::array<std::uint32_t, TagCount + 1> open_count{};
    /// Every position below it has `has_output`; never above `top` + 1.
    std::int32_t output_prefix = 0;
};

extern ElementStack element_stack;

/// The open element at `position`; 0 is the root entry.
inline OpenElement& element_at(std::int32_t position)
{
    return element_stack.elements[static_cast<std::size_t>(position)];
}

/// The innermost open element, the one at `top`.
inline OpenElement& current_element()
{
    return element_at(element_stack.top);
}

/// The stack of a new run: `StackGrowth` zeroed slots, the root entry current.
void create_element_stack();
/// The stack of a new document: a fresh root entry current, no element open.
/// The slots above keep their storage: a push sets everything a reader of
/// the slot can see.
void start_element_stack();

/// Empties `buffer`, keeping its storage.
void buffer_clear(TextBuffer& buffer);
/// Appends `count` bytes of any value; storage grows to powers of two from 64.
void buffer_append(TextBuffer& buffer, const char* bytes, std::size_t count);

/// Start tag: closes the elements it implies the end of, then pushes it.
/// `name` is NUL-terminated.
void on_tag_open(TokenHandlers* record, const char* name, std::size_t name_length);
/// End tag, or the end of a self-closing start tag: finds the element it
/// belongs to and closes it.
void on_tag_end(TokenHandlers* record, const char* name, std::size_t name_length,
                bool self_closing);
