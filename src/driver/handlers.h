// The handlers: each event of the tokenizer becomes the steps of the stack,
// the writer, the links and the selection that it takes, in their order.
#pragma once

#include <cstddef>

#include "tokenizer/tokenizer.h"

/// Text bytes; dropped inside a hidden element or while output waits
/// for a selection.
void on_text(TokenHandlers* record, const char* data, std::size_t length);
/// A chunk of a CDATA section.
void on_cdata(TokenHandlers* record, const char* data, std::size_t length);
/// "&...;" in text.
void on_text_ref(TokenHandlers* record, const char* reference, std::size_t length);

/// The attributes of a start tag: each kept that some rule reads; a base
/// element's href becomes the document's base.
void on_attribute_start(TokenHandlers* record, const char* tag, std::size_t tag_length,
                        const char* name, std::size_t name_length);
void on_attribute(TokenHandlers* record, const char* tag, std::size_t tag_length,
                  const char* name, std::size_t name_length, const char* value,
                  std::size_t value_length);
/// A character reference in a value, decoded, or else kept as written.
void on_attribute_ref(TokenHandlers* record, const char* tag, std::size_t tag_length,
                      const char* name, std::size_t name_length, const char* reference,
                      std::size_t reference_length);
void on_attribute_end(TokenHandlers* record, const char* tag, std::size_t tag_length,
                      const char* name, std::size_t name_length);

/// Start tag: closes the elements it implies the end of, then pushes it.
/// `name` is NUL-terminated.
void on_tag_open(TokenHandlers* record, const char* name, std::size_t name_length);

/// All attributes of a start tag have been read: completes the current
/// element and writes its start.
void on_tag_open_done(TokenHandlers* record, const char* name, std::size_t name_length,
                      bool self_closing);

/// End tag, or the end of a self-closing start tag: finds the element it
/// belongs to and closes it.
void on_tag_end(TokenHandlers* record, const char* name, std::size_t name_length,
                bool self_closing);
