#include "driver/run.h"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "driver/handlers.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "render/element_render.h"
#include "render/output_writer.h"
#include "select/selection.h"
#include "tokenizer/byte_source.h"

namespace {

/// The listing on standard output and, with -x, the references to the
/// caller that takes them.
void finish_references(RunState& run)
{
    export_references(run.links, run.render);
    if (references_listed(run.links)) list_references(run.links, run.render);
}

}  // namespace

void install_handlers(RunState& run)
{
    TokenHandlers& record = run.token_handlers;
    record.on_attribute_start = on_attribute_start;
    record.on_attribute = on_attribute;
    record.on_attribute_ref = on_attribute_ref;
    record.on_attribute_end = on_attribute_end;
    record.on_cdata = on_cdata;
    record.on_text = on_text;
    record.on_text_ref = on_text_ref;
    record.on_tag_open = on_tag_open;
    record.on_tag_end = on_tag_end;
    record.on_tag_open_done = on_tag_open_done;
    // Text is rendered as it arrives: the starts and ends of runs need no handler.
    // The comment slots stay empty: comments are dropped.
    record.read_byte = source_read_byte;
    record.context = &run;
}

void reset_run_state(RunState& run)
{
    source_open_memory(run.token_handlers.source, nullptr, 0);  // closes a conversion still open
    // The storage outlives the rebuild: its contents are written before
    // they are read, and made anew it would map the stack's reserve again
    // for every run of a process (in-process tests, the fuzzer).
    RunStorage storage = std::move(run.storage);
    leave_element_stack(run.render.element_stack, run.render.stack_storage);
    StackStorage stack_storage = std::move(run.render.stack_storage);
    LinkStorage link_storage = std::move(run.links.storage);
    // Made anew in place, and default- rather than value-initialised: the
    // scratch blocks are written before they are read, and a temporary of
    // the whole state would be zero-filled and copied.
    std::destroy_at(&run);
    ::new (static_cast<void*>(&run)) RunState;
    run.storage = std::move(storage);
    run.render.stack_storage = std::move(stack_storage);
    run.links.storage = std::move(link_storage);
    prepare_run_state(run);
}

void prepare_run_state(RunState& run)
{
    // The writer marks the current element from the first byte.
    create_element_stack(run.render.element_stack, run.render.stack_storage);
    source_open_memory(run.token_handlers.source, nullptr, 0);
}

void start_document(RunState& run)
{
    // Value-initialised in place: a temporary of it would be zero-filled
    // and then copied. The storage and the tokenizer's buffers stay.
    const Settings& settings = run.settings;
    DocumentState* document = &run.document;
    std::destroy_at(document);
    ::new (static_cast<void*>(document)) DocumentState{};
    RenderState& render = run.render;
    ElementStack* stack = &render.element_stack;
    leave_element_stack(*stack, render.stack_storage);
    std::destroy_at(stack);
    ::new (static_cast<void*>(stack)) ElementStack{};
    render.output = WriterState{};
    render.settings = {settings.rule_string, settings.bullet_string, settings.ansi_enabled,
                       settings.wrap_words,  settings.show_link_urls,  settings.term_width};
    start_element_stack(render.element_stack, render.stack_storage);
    Links& links = run.links;
    links.document = LinkState{};
    links.settings = {settings.base_uri_set ? &settings.base_uri : nullptr,
                      settings.unique_links, settings.show_link_numbers, settings.show_link_urls,
                      settings.list_links,   settings.export_links,
                      settings.list_exported};
    start_links(links);
    start_selection(run.document.selection, settings.show_selectors, settings.hide_selectors);
    AttributeCapture& capture = run.document.capture;
    capture.read_names = run.document.selection.selectors_active;
    capture.read_links = collecting_links(links.settings);
    capture.base_known = links.document.base != nullptr;
    restart_record(&run.token_handlers);
    install_handlers(run);
}

void finish_document(RunState& run)
{
    flush_reflow_line(run.render);
    end_started_line(run.render);
    finish_references(run);
    abandon_document_output(run);  // the last step of every document, whole or cut short
}

void abandon_document_output(RunState& run)
{
    flush_reflow_line(run.render);
    reset_style(run.render);
    flush_run_output(run);
}

void flush_run_output(RunState& run)
{
    flush_text(run.render);
}
