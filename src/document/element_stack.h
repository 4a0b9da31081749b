// The chain of open elements, outermost first. No document tree is built:
// everything the renderer knows about the current position is read here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/tag_table.h"

/// Slots the stack starts with and grows by.
inline constexpr std::uint32_t StackGrowth = 16;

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
    bool has_output = false;  ///< written to while current, or a closed descendant was
};

/// Position 0 is the all-zero root entry standing for the document; it is
/// never closed. The current element is `elements[top]`.
struct ElementStack {
    std::vector<OpenElement> elements;
    std::int32_t top = 0;
    std::uint32_t capacity = 0;
    /// The link target of the element at each position.
    std::vector<TextBuffer> link_targets;
};

extern ElementStack element_stack;

/// The stack of a new run: `StackGrowth` zeroed slots, the root entry current.
void create_element_stack();
