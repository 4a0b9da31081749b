#include "document/element_stack.h"

#include <algorithm>
#include <cstring>

#include "document/attribute_capture.h"
#include "driver/fatal.h"
#include "driver/run.h"
#include "links/link_refs.h"
#include "render/element_render.h"
#include "render/output_writer.h"
#include "select/selection.h"

namespace {

bool is_open(RunState& run, std::int32_t tag_id)
{
    return run.document.element_stack.open_count[static_cast<std::size_t>(tag_id)] != 0;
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

/// Makes `position` the current element: those above it are closed or
/// dropped.
void pop_to(RunState& run, std::int32_t position)
{
    ElementStack& element_stack = run.document.element_stack;
    for (; element_stack.top > position; --element_stack.top) {
        const OpenElement& element = element_at(run, element_stack.top);
        --element_stack.open_count[static_cast<std::size_t>(element.tag.tag_id)];
        // The top one of its bucket, being the top one of all.
        if (element.tag.tag_id == 0) {
            element_stack.unknown_by_bucket[element.name_bucket] = element.unknown_below;
        }
    }
    element_stack.current = &element_at(run, element_stack.top);
    element_stack.output_prefix = std::min(element_stack.output_prefix, position + 1);
}

/// A search from the current element down: `found`, the nearest element
/// searched for (0 for none), unless `stop`, the nearest with a stopping
/// flag, is as near or nearer; -1 then and when nothing is found.
std::int32_t unless_stopped(std::int32_t found, std::int32_t stop)
{
    return found > stop ? found : -1;
}

/// The ordinary end processing of the element at `top`.
void close_element(RunState& run, std::int32_t position)
{
    ElementStack& element_stack = run.document.element_stack;
    OpenElement& element = element_at(run, position);
    if (element.has_output) {
        // An element only loses the mark when it is pushed or starts, at
        // the top: the prefix already has it.
        for (std::int32_t below = element_stack.top; below >= element_stack.output_prefix; --below) {
            element_at(run, below).has_output = true;
        }
        element_stack.output_prefix = element_stack.top + 1;
    }
    apply_style(run, run.document.output.current_style & ~element.tag.style);
    finish_element_link(run, position);
    element_end_layout(run, element.tag);
}

/// Closes the elements whose end tag may be left out and that the start tag
/// of `row` ends.
void close_implied(TokenHandlers* record, const TagInfo& row, const char* name)
{
    RunState& run = run_of(record);
    const Nearest& near = current_element(run).nearest;
    std::int32_t found = -1;
    if ((row.layout & kLayoutList) != 0) {
        found = unless_stopped(near.p, near.list);
    } else {
        switch (row.tag_id) {
        case kTagLi:
            found = unless_stopped(near.li, near.list);
            break;
        case kTagTd:
            found = unless_stopped(near.td, near.table_row);
            break;
        case kTagTr:
            found = unless_stopped(near.tr, near.table);
            break;
        case kTagP:
            found = unless_stopped(near.p, 0);
            break;
        case kTagOption:
            found = unless_stopped(near.option, near.select);
            break;
        case kTagDt:
            found = unless_stopped(near.dd, near.def_list);
            break;
        case kTagDd:
            found = unless_stopped(std::max(near.dd, near.dt), near.def_list);
            break;
        default:
            if (row.end_optional) {
                if (current_element(run).tag.tag_id == row.tag_id) {
                    on_tag_end(record, name, std::strlen(name), false);
                }
                return;
            }
            if ((row.layout & kLayoutBlock) != 0) found = unless_stopped(near.p, near.def_list);
            break;
        }
    }
    if (found < 0) return;
    // Each run is a whole end tag by name, so it may close more than the one
    // element; the later runs then use the names still stored in the slots.
    for (std::int32_t position = run.document.element_stack.top; position >= found; --position) {
        char stored[kTagNameMax + 1];
        std::strncpy(stored, element_at(run, position).tag.name, kTagNameMax);
        stored[kTagNameMax] = '\0';
        on_tag_end(record, stored, std::strlen(stored), false);
    }
}

void grow_stack(RunState& run)
{
    ElementStack& element_stack = run.document.element_stack;
    StackStorage& slots = run.storage.element_stack;
    const OpenElement* before = slots.elements.data();
    slots.capacity += kStackGrowth;
    slots.elements.resize(slots.capacity);
    slots.link_targets.resize(slots.capacity);
    element_stack.current = &element_at(run, element_stack.top);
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
[[noreturn]] __attribute__((noinline)) void depth_reached(RunState& run, std::int32_t position)
{
    if (const char* file = source_file_name(run.token_handlers.source)) {
        document_error("%s: max node depth reached: %d", ShownName(file).text, position);
    }
    document_error("max node depth reached: %d", position);
}

void push_element(RunState& run, const char* name, const TagInfo* row)
{
    ElementStack& element_stack = run.document.element_stack;
    std::int32_t position = element_stack.top + 1;
    if (position > kMaxDepth) depth_reached(run, position);
    StackStorage& slots = run.storage.element_stack;
    if (static_cast<std::uint32_t>(position) == slots.capacity) grow_stack(run);
    buffer_clear(slots.link_targets[static_cast<std::size_t>(position)]);

    // Only what a reader can see is cleared: the strings up to their NUL.
    OpenElement& element = element_at(run, position);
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
    if (run.document.selection.selectors_active) {
        element.id[0] = '\0';
        element.classes[0] = '\0';
    }
    element.indent = 0;
    element.has_output = false;

    const OpenElement& parent = element_at(run, position - 1);
    element.written_below = nearest_output(run, position - 1);
    element.written_item_below = nearest_item_output(run, position - 1);
    element.nearest = parent.nearest;
    note_nearest(element.nearest, element.tag, position);
    if (element.tag.tag_id == 0) {
        element.name_bucket = hash_bucket(hash);
        element.unknown_below = element_stack.unknown_by_bucket[element.name_bucket];
        element_stack.unknown_by_bucket[element.name_bucket] = position;
    }

    element_stack.top = position;
    element_stack.current = &element;
    ++element_stack.open_count[static_cast<std::size_t>(element.tag.tag_id)];
    if ((parent.tag.layout & kLayoutHidden) != 0) element.tag.layout |= kLayoutHidden;
    element.inside_pre = parent.inside_pre || (element.tag.layout & kLayoutPre) != 0;
    element.outer_indent = parent.outer_indent + parent.indent;
}

/// Closes the elements from the current one down to `found`, if one was.
void close_down_to(RunState& run, std::int32_t found)
{
    if (found < 0) return;
    for (std::int32_t position = run.document.element_stack.top; position >= found; --position) {
        pop_to(run, position);
        close_element(run, position);
    }
    pop_to(run, found - 1);
}

/// The closing an end tag causes by the layout of its own row.
void close_by_layout(RunState& run, const TagInfo& row)
{
    const LayoutFlags layout = row.layout;
    const Nearest& near = current_element(run).nearest;
    if ((layout & kLayoutPre) != 0) {
        run.document.output.skip_leading_space = false;
    } else if ((layout & kLayoutList) != 0) {
        close_down_to(run, unless_stopped(near.li, near.list));
    } else if ((layout & kLayoutTableRow) != 0) {
        close_down_to(run, unless_stopped(near.td, near.table_row));
    } else if ((layout & kLayoutTable) != 0) {
        close_down_to(run, unless_stopped(near.td, near.table));
    } else if ((layout & kLayoutSelect) != 0) {
        close_down_to(run, unless_stopped(near.option, near.select));
    } else if ((layout & kLayoutDefList) != 0) {
        close_down_to(run, unless_stopped(std::max({near.p, near.dd, near.dt}), near.def_list));
    } else if ((layout & kLayoutBlock) != 0) {
        close_down_to(run, unless_stopped(near.p, 0));
    }
}

/// The innermost open element of the known `tag_id`, or -1. The walk ends
/// at the match, and all above it are then closed or dropped.
std::int32_t innermost_known(RunState& run, std::int32_t tag_id)
{
    if (!is_open(run, tag_id)) return -1;
    std::int32_t position = run.document.element_stack.top;
    while (element_at(run, position).tag.tag_id != tag_id) --position;
    return position;
}

/// The innermost open unknown element named `name`, or -1.
std::int32_t innermost_unknown(RunState& run, const char* name)
{
    ElementStack& element_stack = run.document.element_stack;
    // Most often the current element.
    const OpenElement& current = current_element(run);
    if (current.tag.tag_id == 0 && element_stack.top > 0 && names_equal(current.tag_name, name)) {
        return element_stack.top;
    }
    std::int32_t position = element_stack.unknown_by_bucket[name_bucket(name)];
    for (; position != 0; position = element_at(run, position).unknown_below) {
        if (names_equal(element_at(run, position).tag_name, name)) return position;
    }
    return -1;
}

/// Closes the innermost open element named `name`, whose row is `row`; the
/// elements above it are dropped without any end processing. The root never
/// matches. A known name can only be a known element's, whose row it then
/// is.
void close_matching(RunState& run, const char* name, const TagInfo* row)
{
    std::int32_t position =
        row != nullptr ? innermost_known(run, row->tag_id) : innermost_unknown(run, name);
    if (position > 0) {
        pop_to(run, position);
        close_element(run, position);
        pop_to(run, position - 1);
        return;
    }
    // A stray end tag still ends its line and writes its margin.
    if (row != nullptr) element_end_layout(run, *row);
}

/// The root entry current and nothing open, whatever the slots hold.
}  // namespace

void create_element_stack(RunState& run)
{
    StackStorage& slots = run.storage.element_stack;
    // Room for the deepest stack, never touched unless used: growing then
    // neither moves nor copies the elements.
    slots.elements.reserve(kMaxDepth + 1);
    slots.link_targets.reserve(kMaxDepth + 1);
    slots.elements.assign(kStackGrowth, OpenElement{});
    slots.link_targets.assign(kStackGrowth, TextBuffer{});
    slots.capacity = kStackGrowth;
    run.document.element_stack.current = &element_at(run, 0);
}

std::int32_t nearest_output(RunState& run, std::int32_t position)
{
    // Closing marks every open element, so below one that has not written
    // nothing has changed since it was pushed.
    const OpenElement& element = element_at(run, position);
    return element.has_output ? position : element.written_below;
}

std::int32_t nearest_item_output(RunState& run, std::int32_t position)
{
    const OpenElement& element = element_at(run, position);
    if (element.nearest.list_item == 0) return 0;
    std::int32_t found = element.written_item_below;
    if ((element.tag.layout & kLayoutListItem) != 0 && element.has_output) found = position;
    const std::int32_t prefix_end =
        std::min(run.document.element_stack.output_prefix - 1, position);
    if (prefix_end > 0) found = std::max(found, element_at(run, prefix_end).nearest.list_item);
    return found;
}

void start_element_stack(RunState& run)
{
    StackStorage& slots = run.storage.element_stack;
    if (slots.elements.empty()) {
        create_element_stack(run);
        return;
    }
    slots.elements[0] = OpenElement{};
    buffer_clear(slots.link_targets[0]);
    run.document.element_stack.current = &element_at(run, 0);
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
    RunState& run = run_of(record);
    reset_attribute_capture(run);
    const TagInfo* row = lookup_tag(name);
    if (row != nullptr) close_implied(record, *row, name);
    push_element(run, name, row);
}

void on_tag_end(TokenHandlers* record, const char* name, std::size_t name_length, bool self_closing)
{
    RunState& run = run_of(record);
    WriterState& output = run.document.output;
    // Most end tags name the current element, whose row (or lack of one,
    // for an unknown name) is at hand.
    const TagInfo& current = current_element(run).tag;
    const TagInfo* row = nullptr;
    if (current.name != nullptr && names_equal(current.name, name)) {
        if (current.tag_id != 0) row = &tag_table[static_cast<std::size_t>(current.tag_id - 1)];
    } else {
        row = lookup_tag(name);
    }
    if (row != nullptr && row->is_void && !self_closing) return;

    // An element keeps at most this much of its name, so an end tag must
    // compare no more, or a longer element could never be closed.
    char cut[kTagNameMax + 1];
    if (name_length > kTagNameMax && strnlen(name, kTagNameMax + 1) > kTagNameMax) {
        std::memcpy(cut, name, kTagNameMax);
        cut[kTagNameMax] = '\0';
        name = cut;
    }
    if (row != nullptr) close_by_layout(run, *row);
    close_matching(run, name, row);

    output.indent_width = current_indent(run);
    apply_style(run, current_element(run).tag.style | output.current_style);
    update_selection_on_end(run);
}
