#include "driver/handlers.h"

#include <cstring>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "driver/run.h"
#include "links/link_refs.h"
#include "render/element_render.h"
#include "render/output_writer.h"
#include "render/text_content.h"
#include "select/selection.h"
#include "tokenizer/char_ref.h"
#include "tokenizer/raw_text.h"

namespace {

/// Bytes of an element's id and classes kept.
constexpr std::size_t kIdMax = sizeof OpenElement::id - 1;
constexpr std::size_t kClassesMax = sizeof OpenElement::classes - 1;

/// Copies `text` into `field`, cut to `max` bytes, NUL-terminated.
void copy_cut(char* field, const TextBuffer& text, std::size_t max)
{
    std::size_t length = text.bytes.size() < max ? text.bytes.size() : max;
    std::memcpy(field, text.bytes.data(), length);
    field[length] = '\0';
}

/// The ordinary end processing of the element at `position`, just popped.
void close_element(RunState& run, std::int32_t position)
{
    RenderState& render = run.render;
    note_closed(render.element_stack, render.stack_storage, position);
    const OpenElement& element = element_at(render, position);
    apply_style(render, render.output.current_style & ~element.tag.style);
    if (run.document.selection.awaiting_selection) return;
    finish_element_link(run.links, render, position);
    element_end_layout(render, element.tag);
}

/// Closes the elements whose end tag may be left out and that the start tag
/// of `row` ends.
void close_implied(TokenHandlers* record, const TagInfo& row, const char* name)
{
    RunState& run = run_of(record);
    const std::int32_t found = implied_end(current_element(run), row);
    if (found == kEndsCurrent) {
        on_tag_end(record, name, std::strlen(name), false);
        return;
    }
    if (found < 0) return;
    // Each run is a whole end tag by name, so it may close more than the one
    // element; the later runs then use the names still stored in the slots.
    for (std::int32_t position = run.render.element_stack.top; position >= found; --position) {
        char stored[kTagNameMax + 1];
        std::strncpy(stored, element_at(run, position).tag.name, kTagNameMax);
        stored[kTagNameMax] = '\0';
        on_tag_end(record, stored, std::strlen(stored), false);
    }
}

/// Closes the elements from the current one down to `found`, if one was.
void close_down_to(RunState& run, std::int32_t found)
{
    if (found < 0) return;
    ElementStack& stack = run.render.element_stack;
    StackStorage& slots = run.render.stack_storage;
    for (std::int32_t position = stack.top; position >= found; --position) {
        pop_to(stack, slots, position);
        close_element(run, position);
    }
    pop_to(stack, slots, found - 1);
}

/// The closing an end tag causes by the layout of its own row.
void close_by_layout(RunState& run, const TagInfo& row)
{
    if ((row.layout & kLayoutPre) != 0) {
        keep_leading_space(run.render);  // the end of a pre
        return;
    }
    close_down_to(run, layout_end(current_element(run).nearest, row));
}

/// Closes the innermost open element named `name`, whose row is `row`; the
/// elements above it are dropped without any end processing. The root never
/// matches. A known name can only be a known element's, whose row it then
/// is.
void close_matching(RunState& run, const char* name, const TagInfo* row)
{
    ElementStack& stack = run.render.element_stack;
    StackStorage& slots = run.render.stack_storage;
    const std::int32_t position = innermost_open(stack, slots, name, row);
    if (position > 0) {
        pop_to(stack, slots, position);
        close_element(run, position);
        pop_to(stack, slots, position - 1);
        return;
    }
    // A stray end tag still ends its line and writes its margin.
    if (row != nullptr && !run.document.selection.awaiting_selection) {
        element_end_layout(run.render, *row);
    }
}

/// The end of an attribute that is kept; a base's href makes the document's base.
__attribute__((noinline)) void end_attribute(RunState& run)
{
    AttributeCapture& capture = run.document.capture;
    if (!end_kept_attribute(capture, run.storage.capture, current_element(run))) return;
    if (set_document_base(run.links, run.storage.capture.base_href_text)) capture.base_known = true;
}

}  // namespace

void on_text(TokenHandlers* record, const char* data, std::size_t length)
{
    // The tokenizer gives a soft hyphen as a chunk of its own.
    if (is_soft_hyphen(data, length)) return;
    RunState& run = run_of(record);
    if (!run.document.selection.awaiting_selection) render_text(run.render, data, length);
}

void on_cdata(TokenHandlers* record, const char* data, std::size_t length)
{
    RunState& run = run_of(record);
    if (!run.document.selection.awaiting_selection) render_cdata(run.render, data, length);
}

void on_text_ref(TokenHandlers* record, const char* reference, std::size_t length)
{
    RunState& run = run_of(record);
    if (!run.document.selection.awaiting_selection) render_text_ref(run.render, reference, length);
}

void on_attribute_start(TokenHandlers* record, const char*, std::size_t, const char* name,
                        std::size_t name_length)
{
    RunState& run = run_of(record);
    capture_attribute_start(run.document.capture, run.storage.capture, current_element(run), name,
                            name_length);
}

__attribute__((flatten)) void on_attribute(TokenHandlers* record, const char*, std::size_t,
                                           const char*, std::size_t, const char* value,
                                           std::size_t value_length)
{
    RunState& run = run_of(record);
    capture_attribute(run.document.capture, run.storage.capture, current_element(run), value,
                      value_length);
}

void on_attribute_ref(TokenHandlers* record, const char*, std::size_t, const char*, std::size_t,
                      const char* reference, std::size_t reference_length)
{
    RunState& run = run_of(record);
    if (run.document.capture.attribute == AttributeName::kOther) return;
    char decoded[16];
    int count = decode_char_ref(reference, decoded, sizeof decoded);
    if (count > 0) {
        capture_attribute(run.document.capture, run.storage.capture, current_element(run), decoded,
                          static_cast<std::size_t>(count));
    } else {
        capture_attribute(run.document.capture, run.storage.capture, current_element(run),
                          reference, reference_length);
    }
}

void on_attribute_end(TokenHandlers* record, const char*, std::size_t, const char*, std::size_t)
{
    RunState& run = run_of(record);
    // Most attributes are none that is kept: apart, so that they cost no
    // more than this test.
    if (run.document.capture.attribute != AttributeName::kOther) end_attribute(run);
}

void on_tag_open(TokenHandlers* record, const char* name, std::size_t)
{
    RunState& run = run_of(record);
    reset_attribute_capture(run.document.capture, run.storage.capture);
    const TagInfo* row = lookup_tag(name);
    if (row != nullptr) close_implied(record, *row, name);
    push_element(run.render.element_stack, run.render.stack_storage, name, row,
                 run.document.selection.selectors_active, record->source);
}

void on_tag_open_done(TokenHandlers* record, const char* name, std::size_t name_length,
                      bool self_closing)
{
    RunState& run = run_of(record);
    CaptureStorage& captured = run.storage.capture;
    SelectionState& selection = run.document.selection;
    OpenElement& element = current_element(run);
    const std::int32_t tag_id = element.tag.tag_id;
    if (tag_id == kTagScript || tag_id == kTagStyle) {
        // Their content never reaches the tokenizer; the element is over at once.
        start_raw_text(record, tag_id == kTagScript ? "</script>" : "</style>");
        on_tag_end(record, name, name_length, false);
        return;
    }

    // Only selectors read an element's id and classes.
    if (selection.selectors_active) {
        copy_cut(element.id, captured.attr_id, kIdMax);
        copy_cut(element.classes, captured.attr_class, kClassesMax);
    }
    OpenElement& parent = element_at(run, run.render.element_stack.top - 1);
    ++parent.child_count;
    if ((element.tag.layout & kLayoutHidden) == 0) ++parent.visible_child_count;
    if ((element.tag.layout & (kLayoutOrdered | kLayoutListItem)) != 0) {
        number_list(run.document.capture, captured, element, parent);
    }

    update_selection_on_start(run.document.selection, run.storage.selection,
                              run.render.element_stack, run.render.stack_storage);
    element.indent = element.tag.indent;

    if (!selection.awaiting_selection) {
        collect_element_link(run.links, captured, run.render.element_stack, run.render.stack_storage);
        if ((element.tag.layout & kLayoutHidden) == 0) write_replacement(run.render, captured, tag_id);
    }

    if ((element.tag.layout & kLayoutOption) != 0) {
        // A single-choice list shows only its first choice.
        if ((parent.tag.layout & kLayoutMultiple) != 0) {
            element.tag.layout |= kLayoutBlock;
        } else if (parent.child_count > 1 && element.nearest.select != 0) {
            // Outside a select an option is shown as the first one is: it
            // must not hide the rest of the document, which nothing closes.
            element.tag.layout |= kLayoutHidden;
        }
    }

    if ((element.tag.layout & kLayoutHidden) == 0 && !selection.awaiting_selection) {
        element_start_layout(run.render, captured, element, parent);
    }

    // Void elements never stay open, shown or not.
    if (!self_closing && element.tag.is_void) on_tag_end(record, name, name_length, true);
}

void on_tag_end(TokenHandlers* record, const char* name, std::size_t name_length, bool self_closing)
{
    RunState& run = run_of(record);
    const WriterState& output = run.render.output;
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

    set_indent(run.render, current_indent(run.render));
    apply_style(run.render, current_element(run).tag.style | output.current_style);
    if (update_selection_on_end(run.document.selection, run.storage.selection,
                                run.render.element_stack, run.render.stack_storage) &&
        !output.skip_leading_space) {
        out_char(run.render, '\n');
    }
}
