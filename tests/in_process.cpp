#include "in_process.h"

#include "document/element_stack.h"
#include "driver/run.h"
#include "links/link_refs.h"
#include "render/output_writer.h"
#include "tokenizer/byte_source.h"

InProcessRun::InProcessRun()
{
    reset_run_state();
    output.stream.memory = &out;
    links.export_stream.memory = &fd3;
    start_document();
}

void InProcessRun::feed(const std::string& html)
{
    source_open_memory(html.data(), html.size());
    parse_document(&token_handlers);
}

const std::string& InProcessRun::written()
{
    stream_flush(output.stream);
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
    for (std::int32_t position = 1; position <= element_stack.top; ++position) {
        if (position > 1) names += '/';
        names += element_at(position).tag_name;
    }
    return names;
}
