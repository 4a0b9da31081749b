// Document text: rendered as it arrives, collapsed through the writer, or
// kept as it stands inside preformatted elements.
#pragma once

#include <cstddef>

#include "render/output_writer.h"

/// Soft hyphens (U+00AD, C2 AD in UTF-8) are never written: terminals draw
/// them. The tokenizer gives one as a chunk of its own.
constexpr bool is_soft_hyphen(const char* text, std::size_t length)
{
    return length == 2 && text[0] == '\xC2' && text[1] == '\xAD';
}

/// Text bytes in the current element; dropped inside a hidden one.
void render_text(RenderState& render, const char* text, std::size_t length);
/// A chunk of a CDATA section: text, and its soft hyphens are dropped too.
void render_cdata(RenderState& render, const char* data, std::size_t length);
/// "&...;" in text: the decoded character, or the reference as written.
void render_text_ref(RenderState& render, const char* reference, std::size_t length);
