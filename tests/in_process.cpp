#include "in_process.h"

#include "api/options_object.h"
#include "document/element_stack.h"
#include "driver/run.h"
#include "links/link_refs.h"
#include "render/output_writer.h"
#include "tokenizer/byte_source.h"
#include "words_options.h"

// Static, as the program's is: its blocks are too big for a stack.
RunState test_run;

InProcessRun::InProcessRun(const std::vector<std::string>& options)
{
    reset_run_state(test_run);
    test_run.settings = options_from_words(options)->settings;
    test_run.render.stream.memory = &out;
    test_run.export_stream.memory = &fd3;
    start_document(test_run);
}

bool InProcessRun::feed(const std::string& html)
{
    RunState& run = test_run;
    source_open_memory(run.token_handlers.source, html.data(), html.size(), run.settings.charset);
    return parse_or_abandon(run);
}

const std::string& InProcessRun::written()
{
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
    for (std::int32_t position = 1; position <= test_run.render.element_stack.top; ++position) {
        if (position > 1) names += '/';
        names += element_at(test_run, position).tag_name;
    }
    return names;
}
