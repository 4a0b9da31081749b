#include "driver/run.h"

#include <cerrno>
#include <new>

#include "document/element_stack.h"
#include "driver/fatal.h"
#include "driver/settings.h"
#include "render/output_stream.h"
#include "tokenizer/byte_source.h"

TokenHandlers token_handlers;

namespace {

void ignore_event(TokenHandlers*) {}

}  // namespace

void install_handlers(TokenHandlers& record)
{
    record.on_cdata_start = ignore_event;
    record.on_text_start = ignore_event;
    // TODO(document): on_attribute_start, on_attribute, on_attribute_ref and
    // on_attribute_end capture attributes; on_tag_open and on_tag_end keep the stack.
    // TODO(render): on_text and on_cdata collect text, on_text_ref decodes references,
    // on_text_end and on_cdata_end flush it; on_tag_open_done renders an element's start.
    // The comment slots stay empty: comments are dropped.
    record.read_byte = source_read_byte;
}

void reset_run_state()
{
    settings = {};
    token_handlers = {};
    standard_output.fd = 1;
    standard_output.memory = nullptr;
    standard_output.used = 0;
    source_open_memory(nullptr, 0);
}

int run_document()
{
    create_element_stack();
    install_handlers(token_handlers);
    parse_document(&token_handlers);
    // TODO(render): write out a pending word and end a non-empty last line.
    // TODO(links): print_references when -l or -x is on, then the pending word again.
    // TODO(render): "\033[0m" when -a is on and a style is still in force.
    stream_flush(standard_output);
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
