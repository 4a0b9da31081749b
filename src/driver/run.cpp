#include "driver/run.h"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "driver/fatal.h"
#include "driver/handlers.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "render/element_render.h"
#include "render/output_writer.h"
#include "render/text_content.h"
#include "select/selection.h"
#include "tokenizer/byte_source.h"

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
    // Made anew in place, and default- rather than value-initialised: the
    // scratch blocks are written before they are read, and a temporary of
    // the whole state would be zero-filled and copied.
    std::destroy_at(&run);
    ::new (static_cast<void*>(&run)) RunState;
    run.storage = std::move(storage);
    create_element_stack(run.document.element_stack, run.storage.element_stack);  // the writer marks the current element from the first byte
    source_open_memory(run.token_handlers.source, nullptr, 0);
}

void start_document(RunState& run)
{
    // Value-initialised in place: a temporary of it would be zero-filled
    // and then copied. The storage and the tokenizer's buffers stay.
    DocumentState* document = &run.document;
    std::destroy_at(document);
    ::new (static_cast<void*>(document)) DocumentState{};
    start_element_stack(run.document.element_stack, run.storage.element_stack);
    start_links(run);
    start_selection(run.document.selection, run.settings.show_selectors,
                    run.settings.hide_selectors);
    AttributeCapture& capture = run.document.capture;
    capture.read_names = run.document.selection.selectors_active;
    capture.read_links = collecting_links(run.settings);
    capture.base_known = run.document.links.base != nullptr;
    restart_record(&run.token_handlers);
    install_handlers(run);
}

void finish_document(RunState& run)
{
    flush_reflow_line(run);
    end_started_line(run);
    print_references(run);
    abandon_document_output(run);  // the last step of every document, whole or cut short
}

void abandon_document_output(RunState& run)
{
    flush_reflow_line(run);
    reset_style(run);
    flush_run_output(run);
}

void flush_run_output(RunState& run)
{
    stream_flush(run.output_stream);
}

int run_document(RunState& run)
{
    start_document(run);
    if (!parse_or_abandon(run)) return 1;
    finish_document(run);
    return 0;
}

bool parse_or_abandon(RunState& run)
{
    try {
        parse_document(&run.token_handlers);
    } catch (DocumentAbandoned& abandoned) {
        abandon_document_output(run);
        report_abandoned(run.errors, abandoned);
        return false;
    }
    return true;
}
