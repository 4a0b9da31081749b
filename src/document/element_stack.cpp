#include "document/element_stack.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "tokenizer/abandon.h"

namespace {

bool is_open(const ElementStack& stack, std::int32_t tag_id)
{
    return stack.open_count[static_cast<std::size_t>(tag_id)] != 0;
}

/// The hash of a lower-cased name, a byte at a time, for the index of
/// unknown elements.
constexpr std::uint32_t kNameHashStart = 2166136261u;
constexpr std::uint32_t name_hash_step(std::uint32_t hash, char lower)
{
    return (hash ^ static_cast<unsigned char>(lower)) * 16777619u;
}

constexpr std::uint32_t hash_bucket(std::uint32_t hash)
{
    return (hash ^ (hash >> 16)) & (kNameBuckets - 1);
}

/// The bucket of `name`, letter case ignored.
std::uint32_t name_bucket(const char* name)
{
    std::uint32_t hash = kNameHashStart;
    for (; *name != '\0'; ++name) hash = name_hash_step(hash, ascii_lower(*name));
    return hash_bucket(hash);
}

/// A search from the current element down: `found`, the nearest element
/// searched for (0 for none), unless `stop`, the nearest with a stopping
/// flag, is as near or nearer; -1 then and when nothing is found.
std::int32_t unless_stopped(std::int32_t found, std::int32_t stop)
{
    return found > stop ? found : -1;
}

void grow_stack(ElementStack& element_stack, StackStorage& slots)
{
    const OpenElement* before = slots.elements.data();
    slots.capacity += kStackGrowth;
    slots.elements.resize(slots.capacity);
    slots.link_targets.resize(slots.capacity);
    element_stack.current = &element_at(slots, element_stack.top);
    if (slots.elements.data() == before) return;
    // An unknown tag's row names the element's own tag_name, which has moved.
    for (OpenElement& element : slots.elements) {
        if (element.tag.tag_id == 0 && element.tag.name != nullptr) {
            element.tag.name = element.tag_name;
        }
    }
}

/// Records the element at `position`, laid out by the row `tag`, in `near`.
void note_nearest(Nearest& near, const TagInfo& tag, std::int32_t position)
{
    // Each kind recorded has one of these flags (p, dd and dt are blocks, td
    // a cell): most elements are of none.
    constexpr LayoutFlags kinds = kLayoutList | kLayoutListItem | kLayoutTable | kLayoutTableRow |
                                  kLayoutSelect | kLayoutDefList;
    const LayoutFlags layout = tag.layout;
    if ((layout & (kinds | kLayoutBlock | kLayoutTableCell | kLayoutOption)) == 0) return;
    switch (tag.tag_id) {
    case kTagP: near.p = position; break;
    case kTagLi: near.li = position; break;
    case kTagTd: near.td = position; break;
    case kTagTr: near.tr = position; break;
    case kTagOption: near.option = position; break;
    case kTagDd: near.dd = position; break;
    case kTagDt: near.dt = position; break;
    default: break;
    }
    if ((layout & kinds) == 0) return;
    if ((layout & kLayoutList) != 0) near.list = position;
    if ((layout & kLayoutListItem) != 0) near.list_item = position;
    if ((layout & kLayoutTable) != 0) near.table = position;
    if ((layout & kLayoutTableRow) != 0) near.table_row = position;
    if ((layout & kLayoutSelect) != 0) near.select = position;
    if ((layout & kLayoutDefList) != 0) near.def_list = position;
}

/// The document nests too deep: it ends, naming its file when it has one.
[[noreturn]] __attribute__((noinline)) void depth_reached(const ByteSource& source,
                                                          std::int32_t position)
{
    if (const char* file = source_file_name(source)) {
        document_error("%s: max node depth reached: %d", ShownName(file).text, position);
    }
    document_error("max node depth reached: %d", position);
}

/// The innermost open element of the known `tag_id`, or -1. The walk ends
/// at the match, and all above it are then closed or dropped.
std::int32_t innermost_known(const ElementStack& stack, const StackStorage& slots,
                             std::int32_t tag_id)
{
    if (!is_open(stack, tag_id)) return -1;
    std::int32_t position = stack.top;
    while (element_at(slots, position).tag.tag_id != tag_id) --position;
    return position;
}

/// The innermost open unknown element named `name`, or -1.
std::int32_t innermost_unknown(const ElementStack& stack, const StackStorage& slots,
                               const char* name)
{
    // Most often the current element.
    const OpenElement& current = current_element(stack);
    if (current.tag.tag_id == 0 && stack.top > 0 && names_equal(current.tag_name, name)) {
        return stack.top;
    }
    std::int32_t position = slots.unknown_by_bucket[name_bucket(name)];
    for (; position != 0; position = element_at(slots, position).unknown_below) {
        if (names_equal(element_at(slots, position).tag_name, name)) return position;
    }
    return -1;
}

}  // namespace

void pop_to(ElementStack& element_stack, StackStorage& slots, std::int32_t position)
{
    for (; element_stack.top > position; --element_stack.top) {
        const OpenElement& element = element_at(slots, element_stack.top);
        --element_stack.open_count[static_cast<std::size_t>(element.tag.tag_id)];
        // The top one of its bucket, being the top one of all.
        if (element.tag.tag_id == 0) {
            slots.unknown_by_bucket[element.name_bucket] = element.unknown_below;
        }
    }
    element_stack.current = &element_at(slots, element_stack.top);
    element_stack.output_prefix = std::min(element_stack.output_prefix, position + 1);
}

void note_closed(ElementStack& element_stack, StackStorage& slots, std::int32_t position)
{
    if (!element_at(slots, position).has_output) return;
    // An element only loses the mark when it is pushed or starts, at the
    // top: the prefix already has it.
    for (std::int32_t below = element_stack.top; below >= element_stack.output_prefix; --below) {
        element_at(slots, below).has_output = true;
    }
    element_stack.output_prefix = element_stack.top + 1;
}

std::int32_t implied_end(const OpenElement& current, const TagInfo& row)
{
    const Nearest& near = current.nearest;
    if ((row.layout & kLayoutList) != 0) return unless_stopped(near.p, near.list);
    switch (row.tag_id) {
    case kTagLi: return unless_stopped(near.li, near.list);
    case kTagTd: return unless_stopped(near.td, near.table_row);
    case kTagTr: return unless_stopped(near.tr, near.table);
    case kTagP: return unless_stopped(near.p, 0);
    case kTagOption: return unless_stopped(near.option, near.select);
    case kTagDt: return unless_stopped(near.dd, near.def_list);
    case kTagDd: return unless_stopped(std::max(near.dd, near.dt), near.def_list);
    default:
        if (row.end_optional) return current.tag.tag_id == row.tag_id ? kEndsCurrent : -1;
        if ((row.layout & kLayoutBlock) != 0) return unless_stopped(near.p, near.def_list);
        return -1;
    }
}

std::int32_t layout_end(const Nearest& near, const TagInfo& row)
{
    const LayoutFlags layout = row.layout;
    if ((layout & kLayoutList) != 0) return unless_stopped(near.li, near.list);
    if ((layout & kLayoutTableRow) != 0) return unless_stopped(near.td, near.table_row);
    if ((layout & kLayoutTable) != 0) return unless_stopped(near.td, near.table);
    if ((layout & kLayoutSelect) != 0) return unless_stopped(near.option, near.select);
    if ((layout & kLayoutDefList) != 0) {
        return unless_stopped(std::max({near.p, near.dd, near.dt}), near.def_list);
    }
    if ((layout & kLayoutBlock) != 0) return unless_stopped(near.p, 0);
    return -1;
}

std::int32_t innermost_open(const ElementStack& stack, const StackStorage& slots, const char* name,
                            const TagInfo* row)
{
    return row != nullptr ? innermost_known(stack, slots, row->tag_id)
                          : innermost_unknown(stack, slots, name);
}

void push_element(ElementStack& element_stack, StackStorage& slots, const char* name, const TagInfo* row,
                  bool keep_names, const ByteSource& source)
{
    std::int32_t position = element_stack.top + 1;
    if (position > kMaxDepth) depth_reached(source, position);
    if (static_cast<std::uint32_t>(position) == slots.capacity) grow_stack(element_stack, slots);
    buffer_clear(slots.link_targets[static_cast<std::size_t>(position)]);

    // Only what a reader can see is cleared: the strings up to their NUL.
    OpenElement& element = element_at(slots, position);
    std::size_t length = 0;
    std::uint32_t hash = kNameHashStart;  // an unknown name's, for its bucket
    for (; length < kTagNameMax && name[length] != '\0'; ++length) {
        const char lower = ascii_lower(name[length]);
        element.tag_name[length] = lower;
        hash = name_hash_step(hash, lower);
    }
    element.tag_name[length] = '\0';
    if (row != nullptr) {
        element.tag = *row;
    } else {
        element.tag = TagInfo{};
        element.tag.name = element.tag_name;
        element.tag.layout = kLayoutInline;
    }
    element.child_count = 0;
    element.visible_child_count = 0;
    if (keep_names) {
        element.id[0] = '\0';
        element.classes[0] = '\0';
    }
    element.indent = 0;
    element.has_output = false;

    const OpenElement& parent = element_at(slots, position - 1);
    element.written_below = nearest_output(slots, position - 1);
    element.written_item_below = nearest_item_output(element_stack, slots, position - 1);
    element.nearest = parent.nearest;
    note_nearest(element.nearest, element.tag, position);
    if (element.tag.tag_id == 0) {
        element.name_bucket = hash_bucket(hash);
        element.unknown_below = slots.unknown_by_bucket[element.name_bucket];
        slots.unknown_by_bucket[element.name_bucket] = position;
    }

    element_stack.top = position;
    element_stack.current = &element;
    ++element_stack.open_count[static_cast<std::size_t>(element.tag.tag_id)];
    if ((parent.tag.layout & kLayoutHidden) != 0) element.tag.layout |= kLayoutHidden;
    element.inside_pre = parent.inside_pre || (element.tag.layout & kLayoutPre) != 0;
    element.outer_indent = parent.outer_indent + parent.indent;
}


void create_element_stack(ElementStack& stack, StackStorage& slots)
{
    // Room for the deepest stack, never touched unless used: growing then
    // neither moves nor copies the elements.
    slots.elements.reserve(kMaxDepth + 1);
    slots.link_targets.reserve(kMaxDepth + 1);
    slots.elements.assign(kStackGrowth, OpenElement{});
    slots.link_targets.assign(kStackGrowth, TextBuffer{});
    slots.capacity = kStackGrowth;
    stack.current = &element_at(slots, 0);
}

std::int32_t nearest_output(const StackStorage& slots, std::int32_t position)
{
    // Closing marks every open element, so below one that has not written
    // nothing has changed since it was pushed.
    const OpenElement& element = element_at(slots, position);
    return element.has_output ? position : element.written_below;
}

std::int32_t nearest_item_output(const ElementStack& stack, const StackStorage& slots,
                                 std::int32_t position)
{
    const OpenElement& element = element_at(slots, position);
    if (element.nearest.list_item == 0) return 0;
    std::int32_t found = element.written_item_below;
    if ((element.tag.layout & kLayoutListItem) != 0 && element.has_output) found = position;
    const std::int32_t prefix_end =
        std::min(stack.output_prefix - 1, position);
    if (prefix_end > 0) found = std::max(found, element_at(slots, prefix_end).nearest.list_item);
    return found;
}

void start_element_stack(ElementStack& stack, StackStorage& slots)
{
    if (slots.elements.empty()) {
        create_element_stack(stack, slots);
        return;
    }
    // The root's strings are never written: the fields before them are
    // reset alone, not 1.5 KiB a document.
    static_assert(std::is_standard_layout_v<OpenElement> &&
                  std::is_trivially_copyable_v<OpenElement>);
    static const OpenElement fresh{};
    OpenElement& root = slots.elements[0];
    std::memcpy(static_cast<void*>(&root), &fresh, offsetof(OpenElement, tag_name));
    buffer_clear(slots.link_targets[0]);
    stack.current = &element_at(slots, 0);
}

void leave_element_stack(const ElementStack& stack, StackStorage& slots)
{
    // Only an open unknown element's bucket can be set.
    for (std::int32_t position = 1; position <= stack.top; ++position) {
        const OpenElement& element = element_at(slots, position);
        if (element.tag.tag_id == 0) slots.unknown_by_bucket[element.name_bucket] = 0;
    }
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
