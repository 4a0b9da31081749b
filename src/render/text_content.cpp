#include "render/text_content.h"

#include <cstdint>

#include "render/output_writer.h"
#include "select/selection.h"
#include "tokenizer/char_ref.h"

TextBuffer pending_text;

namespace {

bool text_dropped()
{
    return selection.awaiting_selection || (current_element().tag.layout & LayoutHidden) != 0;
}

/// Preformatting is not inherited as a flag, so the open elements are asked.
bool inside_preformatted()
{
    for (std::int32_t position = element_stack.top; position >= 0; --position) {
        if ((element_at(position).tag.layout & LayoutPre) != 0) {
            return true;
        }
    }
    return false;
}

/// Written directly, never collapsed or wrapped; each line still starts with
/// the margin and indentation.
void render_preformatted(const std::string& text)
{
    output.after_newline = false;
    output.newline_run = 0;
    std::size_t i = 0;
    // The line end right after a pre start tag does not show.
    if (output.skip_leading_space && text[0] == '\n') i = 1;
    flush_reflow_line();
    output.skip_leading_space = false;
    if (i == text.size()) return;

    current_element().has_output = true;
    for (; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\t') {
            output.after_newline = false;
            if (output.line_chars == 0) begin_line();
            stream_write(output.stream, "        ", 8);
            output.line_chars += 8;
            output.line_columns += 8;
        } else if (byte == '\n') {
            // An empty line gets no indentation.
            stream_put(output.stream, '\n');
            output.line_chars = 0;
            output.line_columns = 0;
        } else if (byte < 32 || byte == 127) {
            // Control bytes, NUL included, are dropped and the run goes on.
        } else {
            if (output.line_chars == 0) begin_line();
            stream_put(output.stream, static_cast<char>(byte));
            ++output.line_chars;
            output.line_columns += byte_width(byte);
        }
    }
}

}  // namespace

void on_text(TokenHandlers*, const char* data, std::size_t length)
{
    if (!text_dropped()) buffer_append(pending_text, data, length);
}

void on_text_ref(TokenHandlers*, const char* reference, std::size_t length)
{
    if (text_dropped()) return;
    char decoded[16];
    int count = decode_char_ref(reference, decoded, sizeof decoded);
    // A reference that does not decode, "&#0;" included, stays as written.
    if (count > 0) {
        buffer_append(pending_text, decoded, static_cast<std::size_t>(count));
    } else {
        buffer_append(pending_text, reference, length);
    }
}

void flush_text(TokenHandlers*)
{
    const std::string& text = pending_text.bytes;
    if (text.empty()) return;
    if (!text_dropped()) {
        if (inside_preformatted()) {
            render_preformatted(text);
        } else {
            for (char byte : text) out_text_char(static_cast<unsigned char>(byte));
        }
    }
    buffer_clear(pending_text);
}
