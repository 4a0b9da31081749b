#include "driver/run.h"

#include <cerrno>
#include <new>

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

TokenHandlers token_handlers;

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
    settings = {};
    token_handlers = {};
    output = {};
    capture = {};
    links = {};
    selection = {};
    raw_reader = {};
    create_element_stack();  // the writer marks the current element from the first byte
    source_open_memory(nullptr, 0);
}

void start_document()
{
    create_element_stack();
    install_handlers(token_handlers);
}

void finish_document()
{
    flush_reflow_line();
    if (output.line_columns > 0 && !output.skip_leading_space) out_char('\n');
    print_references();
    flush_reflow_line();
    if (settings.ansi_enabled && output.current_style != 0) {
        write_style_codes(0);
        output.current_style = 0;
    }
    stream_flush(output.stream);
}

int run_document()
{
    start_document();
    parse_document(&token_handlers);
    finish_document();
    return 0;
}

int pagetxt_main(int argc, char** argv)
{
    try {
        if (argc > 0 && argv[0] != nullptr) settings.program_name = argv[0];
        scan_options(argc, argv);
        source_open_fd(0);
        return run_document();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        fatal_errno(1, "realloc");
    }
}
