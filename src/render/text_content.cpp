#include "render/text_content.h"

#include <cstdint>

#include "driver/run.h"
#include "render/output_writer.h"
#include "select/selection.h"
#include "tokenizer/char_ref.h"

namespace {

bool text_dropped(RunState& run)
{
    return run.document.selection.awaiting_selection ||
           (current_element(run).tag.layout & kLayoutHidden) != 0;
}

/// Written directly, never collapsed or wrapped; each line still starts with
/// the margin and indentation. A run of text may come in several pieces:
/// only the first can begin with the skipped line end, since every piece
/// turns `skip_leading_space` off.
void render_preformatted(RunState& run, const unsigned char* text, std::size_t length)
{
    WriterState& output = run.document.output;
    output.after_newline = false;
    output.newline_run = 0;
    std::size_t i = 0;
    // The line end right after a pre start tag does not show.
    if (output.skip_leading_space && text[0] == '\n') i = 1;
    flush_reflow_line(run);
    output.skip_leading_space = false;
    if (i == length) return;

    current_element(run).has_output = true;
    const unsigned char* next = text + i;
    const unsigned char* end = text + length;
    while (next != end) {
        next = write_plain_run(run, next, end);
        if (next == end) break;
        unsigned char byte = *next++;
        if (byte == '\t') {
            output.after_newline = false;
            if (output.line_chars == 0) begin_line(run);
            stream_write(run.output_stream, "        ", 8);
            output.line_chars += 8;
            output.line_columns += 8;
        } else if (byte == '\n') {
            // An empty line gets no indentation.
            stream_put(run.output_stream, '\n');
            output.line_chars = 0;
            output.line_columns = 0;
        }
        // Other control bytes, NUL included, are dropped and the run goes on.
    }
}

void render_text(RunState& run, const char* text, std::size_t length)
{
    if (length == 0 || text_dropped(run)) return;
    if (current_element(run).inside_pre) {
        render_preformatted(run, reinterpret_cast<const unsigned char*>(text), length);
    } else {
        out_text(run, text, length);
    }
}

}  // namespace

void on_text(TokenHandlers* record, const char* data, std::size_t length)
{
    RunState& run = run_of(record);
    render_text(run, data, length);
}

void on_text_ref(TokenHandlers* record, const char* reference, std::size_t length)
{
    RunState& run = run_of(record);
    char decoded[16];
    int count = decode_char_ref(reference, decoded, sizeof decoded);
    // A reference that does not decode, "&#0;" included, stays as written.
    if (count > 0) {
        render_text(run, decoded, static_cast<std::size_t>(count));
    } else {
        render_text(run, reference, length);
    }
}
