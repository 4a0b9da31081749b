#include "in_process.h"

#include "document/element_stack.h"
#include "driver/fatal.h"
#include "driver/run.h"
#include "cli/options.h"
#include "cli/program.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "render/output_writer.h"
#include "tokenizer/byte_source.h"

// Static, as the program's is: its blocks are too big for a stack.
RunState test_run;

InProcessRun::InProcessRun(const std::vector<std::string>& options)
{
    reset_run_state(test_run);
    std::vector<std::string> words{"pagetxt"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    scan_options(static_cast<int>(words.size()), argv.data(), test_run.settings);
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

void InProcessRun::render_file(const std::string& name)
{
    ::render_file(test_run, name.c_str());
}

int InProcessRun::exit_status() const
{
    return test_run.errors.exit_status;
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
