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


void render_text(RunState& run, const char* text, std::size_t length)
{
    if (length == 0 || text_dropped(run)) return;
    if (current_element(run).inside_pre) {
        out_preformatted(run, reinterpret_cast<const unsigned char*>(text), length);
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
