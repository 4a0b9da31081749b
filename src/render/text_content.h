// Document text: rendered as it arrives, collapsed through the writer, or
// kept as it stands inside preformatted elements.
#pragma once

#include <cstddef>

#include "document/element_stack.h"
#include "tokenizer/tokenizer.h"

/// Text bytes; dropped inside a hidden element or while output waits
/// for a selection.
void on_text(TokenHandlers* record, const char* data, std::size_t length);
/// A chunk of a CDATA section: text, and its soft hyphens are dropped too.
void on_cdata(TokenHandlers* record, const char* data, std::size_t length);
/// "&...;" in text: the decoded character, or the reference as written.
void on_text_ref(TokenHandlers* record, const char* reference, std::size_t length);
