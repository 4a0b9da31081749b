#include "in_process.h"

#include "document/element_stack.h"
#include "driver/fatal.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "render/output_writer.h"
#include "tokenizer/byte_source.h"

InProcessRun::InProcessRun(const std::vector<std::string>& options)
{
    reset_run_state();
    std::vector<std::string> words{"pagetxt"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    scan_options(static_cast<int>(words.size()), argv.data(), run_state.settings);
    run_state.output_stream.memory = &out;
    run_state.export_stream.memory = &fd3;
    start_document();
}

bool InProcessRun::feed(const std::string& html)
{
    source_open_memory(html.data(), html.size(), run_state.settings.charset);
    try {
        parse_document(&run_state.token_handlers);
    } catch (const DocumentAbandoned&) {
        return false;
    }
    return true;
}

const std::string& InProcessRun::written()
{
    stream_flush(run_state.output_stream);
    return out;
}

const std::string& InProcessRun::finish()
{
    finish_document();
    return out;
}

std::string InProcessRun::open_elements() const
{
    std::string names;
    for (std::int32_t position = 1; position <= run_state.document.element_stack.top; ++position) {
        if (position > 1) names += '/';
        names += element_at(position).tag_name;
    }
    return names;
}
