// Document text: collected run by run between tags, then written collapsed
// through the writer, or kept as it stands inside preformatted elements.
#pragma once

#include <cstddef>

#include "document/element_stack.h"
#include "tokenizer/tokenizer.h"

/// The run of text since the last flush.
extern TextBuffer pending_text;

/// Text or CDATA bytes; dropped inside a hidden element or while output waits
/// for a selection.
void on_text(TokenHandlers* record, const char* data, std::size_t length);
/// "&...;" in text: the decoded character, or the reference as written.
void on_text_ref(TokenHandlers* record, const char* reference, std::size_t length);
/// Renders the collected run and empties it.
void flush_text(TokenHandlers* record);
