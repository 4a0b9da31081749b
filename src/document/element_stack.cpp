#include "document/element_stack.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "document/attribute_capture.h"
#include "driver/fatal.h"
#include "links/link_refs.h"
#include "render/element_render.h"
#include "render/output_writer.h"
#include "select/selection.h"

ElementStack element_stack;

namespace {

bool is_open(std::int32_t tag_id)
{
    return element_stack.open_count[static_cast<std::size_t>(tag_id)] != 0;
}

/// Makes `position` the current element: those above it are closed or
/// dropped.
void pop_to(std::int32_t position)
{
    for (; element_stack.top > position; --element_stack.top) {
        --element_stack.open_count[static_cast<std::size_t>(current_element().tag.tag_id)];
    }
    element_stack.output_prefix = std::min(element_stack.output_prefix, position + 1);
}

/// From the current element down to the root: the position of the first
/// element whose tag is one of `tag_ids`, or -1 when an element with a flag
/// of `stop` comes first.
std::int32_t search_below(std::initializer_list<std::int32_t> tag_ids, LayoutFlags stop)
{
    bool any_open = false;
    for (std::int32_t tag_id : tag_ids) any_open |= is_open(tag_id);
    if (!any_open) return -1;
    for (std::int32_t position = element_stack.top; position >= 0; --position) {
        const TagInfo& tag = element_at(position).tag;
        if ((tag.layout & stop) != 0) return -1;
        for (std::int32_t tag_id : tag_ids) {
            if (tag.tag_id == tag_id) return position;
        }
    }
    return -1;
}

/// The ordinary end processing of the element at `top`.
void close_element(std::int32_t position)
{
    OpenElement& element = element_at(position);
    if (element.has_output) {
        // An element only loses the mark when it is pushed or starts, at
        // the top: the prefix already has it.
        for (std::int32_t below = element_stack.top; below >= element_stack.output_prefix; --below) {
            element_at(below).has_output = true;
        }
        element_stack.output_prefix = element_stack.top + 1;
    }
    apply_style(output.current_style & ~element.tag.style);
    finish_element_link(position);
    element_end_layout(element.tag);
}

/// Closes the elements whose end tag may be left out and that the start tag
/// of `row` ends.
void close_implied(TokenHandlers* record, const TagInfo& row, const char* name)
{
    std::int32_t found = -1;
    if ((row.layout & LayoutList) != 0) {
        found = search_below({TagP}, LayoutList);
    } else {
        switch (row.tag_id) {
        case TagLi:
            found = search_below({TagLi}, LayoutList);
            break;
        case TagTd:
            found = search_below({TagTd}, LayoutTableRow);
            break;
        case TagTr:
            found = search_below({TagTr}, LayoutTable);
            break;
        case TagP:
            found = search_below({TagP}, 0);
            break;
        case TagOption:
            found = search_below({TagOption}, LayoutSelect);
            break;
        case TagDt:
            found = search_below({TagDd}, LayoutDefList);
            break;
        case TagDd:
            found = search_below({TagDd, TagDt}, LayoutDefList);
            break;
        default:
            if (row.end_optional) {
                if (current_element().tag.tag_id == row.tag_id) {
                    on_tag_end(record, name, std::strlen(name), false);
                }
                return;
            }
            if ((row.layout & LayoutBlock) != 0) found = search_below({TagP}, LayoutDefList);
            break;
        }
    }
    if (found < 0) return;
    // Each run is a whole end tag by name, so it may close more than the one
    // element; the later runs then use the names still stored in the slots.
    for (std::int32_t position = element_stack.top; position >= found; --position) {
        char stored[TagNameMax + 1];
        std::strncpy(stored, element_at(position).tag.name, TagNameMax);
        stored[TagNameMax] = '\0';
        on_tag_end(record, stored, std::strlen(stored), false);
    }
}

void grow_stack()
{
    const OpenElement* before = element_stack.elements.data();
    element_stack.capacity += StackGrowth;
    element_stack.elements.resize(element_stack.capacity);
    element_stack.link_targets.resize(element_stack.capacity);
    if (element_stack.elements.data() == before) return;
    // An unknown tag's row names the element's own tag_name, which has moved.
    for (OpenElement& element : element_stack.elements) {
        if (element.tag.tag_id == 0 && element.tag.name != nullptr) {
            element.tag.name = element.tag_name;
        }
    }
}

void push_element(const char* name, const TagInfo* row)
{
    std::int32_t position = element_stack.top + 1;
    if (position > MaxDepth) document_error("max node depth reached: %d", position);
    if (static_cast<std::uint32_t>(position) == element_stack.capacity) grow_stack();
    buffer_clear(element_stack.link_targets[static_cast<std::size_t>(position)]);

    // Only what a reader can see is cleared: the strings up to their NUL.
    OpenElement& element = element_at(position);
    std::size_t length = 0;
    for (; length < TagNameMax && name[length] != '\0'; ++length) {
        element.tag_name[length] = ascii_lower(name[length]);
    }
    element.tag_name[length] = '\0';
    if (row != nullptr) {
        element.tag = *row;
    } else {
        element.tag = TagInfo{};
        element.tag.name = element.tag_name;
        element.tag.layout = LayoutInline;
    }
    element.child_count = 0;
    element.visible_child_count = 0;
    element.id[0] = '\0';
    element.classes[0] = '\0';
    element.indent = 0;
    element.has_output = false;

    element_stack.top = position;
    ++element_stack.open_count[static_cast<std::size_t>(element.tag.tag_id)];
    const OpenElement& parent = element_at(position - 1);
    if ((parent.tag.layout & LayoutHidden) != 0) element.tag.layout |= LayoutHidden;
    element.inside_pre = parent.inside_pre || (element.tag.layout & LayoutPre) != 0;
    element.outer_indent = parent.outer_indent + parent.indent;
}

/// Closes the elements from the current one down to the first of `tag_ids`
/// met before an element with a flag of `stop`.
void close_down_to(std::initializer_list<std::int32_t> tag_ids, LayoutFlags stop)
{
    std::int32_t found = search_below(tag_ids, stop);
    if (found < 0) return;
    for (std::int32_t position = element_stack.top; position >= found; --position) {
        pop_to(position);
        close_element(position);
    }
    pop_to(found - 1);
}

/// The closing an end tag causes by the layout of its own row.
void close_by_layout(const TagInfo& row)
{
    LayoutFlags layout = row.layout;
    if ((layout & LayoutPre) != 0) {
        output.skip_leading_space = false;
    } else if ((layout & LayoutList) != 0) {
        close_down_to({TagLi}, LayoutList);
    } else if ((layout & LayoutTableRow) != 0) {
        close_down_to({TagTd}, LayoutTableRow);
    } else if ((layout & LayoutTable) != 0) {
        close_down_to({TagTd}, LayoutTable);
    } else if ((layout & LayoutSelect) != 0) {
        close_down_to({TagOption}, LayoutSelect);
    } else if ((layout & LayoutDefList) != 0) {
        close_down_to({TagP, TagDd, TagDt}, LayoutDefList);
    } else if ((layout & LayoutBlock) != 0) {
        close_down_to({TagP}, 0);
    }
}

/// Whether the open `element` is named `name`, whose row is `row`. A known
/// name can only be a known element's, whose row it then is, so known names
/// are compared by their tag ids.
bool element_named(const OpenElement& element, const char* name, const TagInfo* row)
{
    if (row != nullptr) return element.tag.tag_id == row->tag_id;
    return element.tag.tag_id == 0 && element.tag.name != nullptr &&
           names_equal(element.tag.name, name);
}

/// Closes the innermost open element named `name`; the elements above it
/// are dropped without any end processing. The root never matches.
void close_matching(const char* name, const TagInfo* row)
{
    std::int32_t position = is_open(row != nullptr ? row->tag_id : 0) ? element_stack.top : -1;
    for (; position >= 0; --position) {
        if (element_named(element_at(position), name, row)) {
            pop_to(position);
            close_element(position);
            pop_to(position - 1);
            return;
        }
    }
    // A stray end tag still ends its line and writes its margin.
    if (row != nullptr) element_end_layout(*row);
}

}  // namespace

void create_element_stack()
{
    element_stack.elements.assign(StackGrowth, OpenElement{});
    element_stack.link_targets.assign(StackGrowth, TextBuffer{});
    element_stack.capacity = StackGrowth;
    element_stack.top = 0;
    element_stack.open_count = {};
    element_stack.output_prefix = 0;
}

void start_element_stack()
{
    if (element_stack.elements.empty()) create_element_stack();
    element_stack.elements[0] = OpenElement{};
    buffer_clear(element_stack.link_targets[0]);
    element_stack.top = 0;
    element_stack.open_count = {};
    element_stack.output_prefix = 0;
}

void buffer_clear(TextBuffer& buffer)
{
    buffer.bytes.clear();
}

void buffer_append(TextBuffer& buffer, const char* bytes, std::size_t count)
{
    if (count == 0) return;
    std::size_t needed = buffer.bytes.size() + count;
    // Storage counts the NUL: powers of two from 64, above needed + 1.
    if (needed >= buffer.bytes.capacity() + 1) {
        std::size_t storage = 64;
        while (storage <= needed + 1) storage *= 2;
        buffer.bytes.reserve(storage - 1);
    }
    buffer.bytes.append(bytes, count);
}

void on_tag_open(TokenHandlers* record, const char* name, std::size_t)
{
    reset_attribute_capture();
    const TagInfo* row = lookup_tag(name);
    if (row != nullptr) close_implied(record, *row, name);
    push_element(name, row);
}

void on_tag_end(TokenHandlers*, const char* name, std::size_t name_length, bool self_closing)
{
    // Most end tags name the current element, whose row (or lack of one,
    // for an unknown name) is at hand.
    const TagInfo& current = current_element().tag;
    const TagInfo* row = nullptr;
    if (current.name != nullptr && names_equal(current.name, name)) {
        if (current.tag_id != 0) row = &tag_table[static_cast<std::size_t>(current.tag_id - 1)];
    } else {
        row = lookup_tag(name);
    }
    if (row != nullptr && row->is_void && !self_closing) return;

    // An element keeps at most this much of its name, so an end tag must
    // compare no more, or a longer element could never be closed.
    char cut[TagNameMax + 1];
    if (name_length > TagNameMax && strnlen(name, TagNameMax + 1) > TagNameMax) {
        std::memcpy(cut, name, TagNameMax);
        cut[TagNameMax] = '\0';
        name = cut;
    }
    if (row != nullptr) close_by_layout(*row);
    close_matching(name, row);

    output.indent_width = current_indent();
    apply_style(current_element().tag.style | output.current_style);
    update_selection_on_end();
}
