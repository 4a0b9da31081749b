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
#include "driver/settings.h"
#include "links/link_refs.h"
#include "render/element_render.h"
#include "render/output_writer.h"
#include "render/text_content.h"
#include "select/selection.h"
#include "tokenizer/byte_source.h"

RunState run_state;

namespace {

/// Standard output failed: the text is lost, and the caller must know.
void standard_output_failed(OutputStream&, int error)
{
    errno = error;
    fatal_errno(1, "write error");
}

/// One file operand as a document; "-" is standard input. A file that cannot
/// be opened is reported and skipped.
void render_file(const char* name)
{
    bool standard_input = name[0] == '-' && name[1] == '\0';
    int fd = standard_input ? 0 : open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report_error(errno, "%s", name);
        return;
    }
    source_open_fd(fd, name, run_state.settings.charset);
    run_document();
    if (!standard_input) close(fd);
}

}  // namespace

void install_handlers(TokenHandlers& record)
{
    record.on_attribute_start = on_attribute_start;
    record.on_attribute = on_attribute;
    record.on_attribute_ref = on_attribute_ref;
    record.on_attribute_end = on_attribute_end;
    record.on_cdata = on_text;
    record.on_text = on_text;
    record.on_text_ref = on_text_ref;
    record.on_tag_open = on_tag_open;
    record.on_tag_end = on_tag_end;
    record.on_tag_open_done = on_tag_open_done;
    // Text is rendered as it arrives: the starts and ends of runs need no handler.
    // The comment slots stay empty: comments are dropped.
    record.read_byte = source_read_byte;
}

void reset_run_state()
{
    source_open_memory(nullptr, 0);  // closes a conversion still open
    // The storage outlives the rebuild: its contents are written before
    // they are read, and made anew it would map the stack's reserve again
    // for every run of a process (in-process tests, the fuzzer).
    RunStorage storage = std::move(run_state.storage);
    // Made anew in place, and default- rather than value-initialised: the
    // scratch blocks are written before they are read, and a temporary of
    // the whole state would be zero-filled and copied.
    std::destroy_at(&run_state);
    ::new (static_cast<void*>(&run_state)) RunState;
    run_state.storage = std::move(storage);
    create_element_stack();  // the writer marks the current element from the first byte
    source_open_memory(nullptr, 0);
}

void start_document()
{
    // Value-initialised in place: a temporary of it would be zero-filled
    // and then copied. The storage and the tokenizer's buffers stay.
    DocumentState* document = &run_state.document;
    std::destroy_at(document);
    ::new (static_cast<void*>(document)) DocumentState{};
    start_element_stack();
    start_links();
    start_selection();
    restart_record(&run_state.token_handlers);
    install_handlers(run_state.token_handlers);
}

void finish_document()
{
    flush_reflow_line();
    if (run_state.document.output.line_columns > 0 && !run_state.document.output.skip_leading_space) out_char('\n');
    print_references();
    abandon_document_output();  // the last step of every document, whole or cut short
}

void abandon_document_output()
{
    flush_reflow_line();
    if (run_state.settings.ansi_enabled && run_state.document.output.current_style != 0) {
        write_style_codes(0);
        run_state.document.output.current_style = 0;
    }
    flush_run_output();
}

void flush_run_output()
{
    stream_flush(run_state.output_stream);
}

int run_document()
{
    start_document();
    try {
        parse_document(&run_state.token_handlers);
    } catch (const DocumentAbandoned&) {
        return 1;
    }
    finish_document();
    return 0;
}

int pagetxt_main(int argc, char** argv)
{
    try {
        if (argc > 0 && argv[0] != nullptr) run_state.settings.program_name = argv[0];
        run_state.output_stream.on_error = standard_output_failed;
        switch (info_request(argc, argv)) {
        case InfoRequest::kHelp: print_help(); return 0;
        case InfoRequest::kVersion: print_version(); return 0;
        case InfoRequest::kNone: break;
        }
        int first_operand = scan_options(argc, argv, run_state.settings);
        if (first_operand >= argc) {
            source_open_fd(0, nullptr, run_state.settings.charset);
            run_document();
        }
        for (int i = first_operand; i < argc; ++i) render_file(argv[i]);
        return run_state.errors.exit_status;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        fatal_errno(1, "realloc");
    }
}
