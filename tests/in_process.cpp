/*
 * Parses HTML held in memory with one global run state, gathering text in the object's `out` and
 * link lines in its `fd3`. Construction points that state at these two strings, so the object must
 * stay at its address, and building another redirects the output. Feeding can repeat before the
 * finishing step.
 */
#include "in_process.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/options_object.h"
#include "document/element_stack.h"
#include "driver/run.h"
#include "links/link_refs.h"
#include "render/output_writer.h"
#include "tokenizer/abandon.h"
#include "tokenizer/byte_source.h"
#include "words_options.h"

// Static, as the program's is: its blocks are too big for a stack.
RunState test_run;

namespace {

/// An -x line, as descriptor 3 gets it.
void export_line(void* context, const char* kind, std::string_view url, bool)
{
    // `context` is the `&fd3` registered by the constructor.
    std::string& lines = *static_cast<std::string*>(context);
    lines.append(kind).append(1, '\t').append(url).append(1, '\n');
}

}  // namespace

InProcessRun::InProcessRun(const std::vector<std::string>& options)
{
    reset_run_state(test_run);
    // The words must parse, since the result is dereferenced at once.
    test_run.settings = options_from_words(options)->settings;
    test_run.render.stream.memory = &out;
    test_run.links.target = {export_line, &fd3};
    start_document(test_run);
}

bool InProcessRun::feed(const std::string& html)
{
    RunState& run = test_run;
    source_open_memory(run.token_handlers.source, html.data(), html.size(), run.settings.charset);
    try {
        parse_document(&run.token_handlers);
    } catch (DocumentAbandoned& abandoned) {
        // As the command line ends a document cut short: its text, then the message.
        abandon_document_output(run);
        const std::size_t length = end_line(abandoned.message);
        // A short write aborts the process, so no truncated message passes unnoticed.
        if (std::fwrite(abandoned.message.text, 1, length, stderr) != length) std::abort();
        std::fflush(stderr);
        status = 1;
        return false;
    }
    return true;
}

const std::string& InProcessRun::written()
{
    // Flushing first brings text still buffered in the stream into `out`.
    stream_flush(test_run.render.stream);
    return out;
}

const std::string& InProcessRun::finish()
{
    finish_document(test_run);
    return out;
}

std::string InProcessRun::open_elements() const
{
    std::string names;
    // Position 0 is skipped and `top` is included: a `top` of 2 gives two names, 0 an empty
    // string.
    for (std::int32_t position = 1; position <= test_run.render.element_stack.top; ++position) {
        if (position > 1) names += '/';
        names += element_at(test_run, position).tag_name;
    }
    return names;
}
