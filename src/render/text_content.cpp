#include "render/text_content.h"

#include <cstdint>
#include <cstring>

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
    // The line end right after a pre start tag does not show, a CR LF pair
    // being one.
    if (output.skip_leading_space) {
        if (text[0] == '\r') i = length > 1 && text[1] == '\n' ? 2 : 1;
        if (text[0] == '\n') i = 1;
    }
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
        } else if (byte == '\n' || byte == '\r') {
            // A lone CR ends a line too, and a CR LF pair is one line end.
            if (byte == '\r' && next != end && *next == '\n') ++next;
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

/// Soft hyphens (U+00AD, C2 AD in UTF-8) are never written: terminals
/// draw them.
constexpr bool is_soft_hyphen(const char* text, std::size_t length)
{
    return length == 2 && text[0] == '\xC2' && text[1] == '\xAD';
}

}  // namespace

void on_text(TokenHandlers* record, const char* data, std::size_t length)
{
    // The tokenizer gives a soft hyphen as a chunk of its own.
    if (is_soft_hyphen(data, length)) return;
    RunState& run = run_of(record);
    render_text(run, data, length);
}

void on_cdata(TokenHandlers* record, const char* data, std::size_t length)
{
    RunState& run = run_of(record);
    const char* end = data + length;
    const char* from = data;
    // A chunk holds whole characters, so the AD of a pair is never its first.
    const char* at = data + 1;
    while (at < end && (at = static_cast<const char*>(std::memchr(at, 0xAD, end - at))) != nullptr) {
        if (at[-1] == '\xC2') {
            render_text(run, from, static_cast<std::size_t>(at - 1 - from));
            from = at + 1;
        }
        at += 2;
    }
    render_text(run, from, static_cast<std::size_t>(end - from));
}

void on_text_ref(TokenHandlers* record, const char* reference, std::size_t length)
{
    RunState& run = run_of(record);
    char decoded[16];
    int count = decode_char_ref(reference, decoded, sizeof decoded);
    // A reference that does not decode, "&#0;" included, stays as written.
    if (count > 0) {
        if (is_soft_hyphen(decoded, static_cast<std::size_t>(count))) return;
        render_text(run, decoded, static_cast<std::size_t>(count));
    } else {
        render_text(run, reference, length);
    }
}
