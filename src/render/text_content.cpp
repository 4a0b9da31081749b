/*
 * Passes document text to the writer, kept or collapsed as the current element asks. CDATA chunks
 * and references also go through render_text, so its early return for empty or hidden text covers
 * them; their soft hyphens are taken out before it.
 */
#include "render/text_content.h"

#include <cstdint>
#include <cstring>

#include "tokenizer/char_ref.h"

void render_text(RenderState& render, const char* text, std::size_t length)
{
    const OpenElement& element = current_element(render);
    if (length == 0 || (element.tag.layout & kLayoutHidden) != 0) return;
    if (element.inside_pre) {
        out_preformatted(render, reinterpret_cast<const unsigned char*>(text), length);
    } else {
        out_text(render, text, length);
    }
}

void render_cdata(RenderState& render, const char* data, std::size_t length)
{
    const char* end = data + length;
    const char* from = data;
    // A chunk holds whole characters, so the AD of a pair is never its first.
    const char* at = data + 1;
    while (at < end && (at = static_cast<const char*>(
                            std::memchr(at, 0xAD, static_cast<std::size_t>(end - at)))) != nullptr) {
        // E5 AD 97 is one character with an AD inside, so only a C2 before it marks a soft hyphen.
        if (at[-1] == '\xC2') {
            render_text(render, from, static_cast<std::size_t>(at - 1 - from));
            from = at + 1;
        }
        // The next soft hyphen needs its own C2 first, so its AD is at least two bytes on.
        at += 2;
    }
    render_text(render, from, static_cast<std::size_t>(end - from));
}

void render_text_ref(RenderState& render, const char* reference, std::size_t length)
{
    char decoded[16];
    int count = decode_char_ref(reference, decoded, sizeof decoded);
    // A reference that does not decode, "&#0;" included, stays as written.
    if (count > 0) {
        if (is_soft_hyphen(decoded, static_cast<std::size_t>(count))) return;
        render_text(render, decoded, static_cast<std::size_t>(count));
    } else {
        render_text(render, reference, length);
    }
}
