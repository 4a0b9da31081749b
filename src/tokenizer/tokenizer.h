// The HTML tokenizer: one forward pass over a byte source, delivering tag,
// attribute, text, comment and CDATA events to the handlers of one record.
// It knows no element rules: no case folding, no decoding, no nesting checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tokenizer/byte_class.h"
#include "tokenizer/byte_source.h"

struct TokenHandlers;

/// Bytes of a tag or attribute name kept; the rest of a longer name is dropped.
inline constexpr std::size_t kNameMax = 1023;
/// Bytes in one delivered chunk of text, value, reference, comment or CDATA.
inline constexpr std::size_t kChunkMax = 16383;

// Handler shapes. Every text argument is NUL-terminated at its length and
// valid only during the call; a handler copies what it keeps.
using EventHandler = void (*)(TokenHandlers* record);
using DataHandler = void (*)(TokenHandlers* record, const char* data, std::size_t length);
using TagHandler = void (*)(TokenHandlers* record, const char* tag, std::size_t tag_length);
/// `self_closing` is the record's 0-or-1 field as a bool.
using TagDoneHandler = void (*)(TokenHandlers* record, const char* tag, std::size_t tag_length,
                                bool self_closing);
using AttributeHandler = void (*)(TokenHandlers* record, const char* tag, std::size_t tag_length,
                                  const char* attr, std::size_t attr_length);
using AttributeDataHandler = void (*)(TokenHandlers* record, const char* tag,
                                      std::size_t tag_length, const char* attr,
                                      std::size_t attr_length, const char* data,
                                      std::size_t length);
/// The next input byte as 0 to 255, or -1 at the end (and on every call after it).
using ByteReader = int (*)(TokenHandlers* record);

/// The byte source installed for the content of a script or style element
/// (tokenizer/raw_text.h); in the record, so that it needs no caller's state.
struct RawTextReader {
    ByteReader raw_saved_reader = nullptr;  ///< the source it replaced, and reads through
    const char* raw_pattern = nullptr;      ///< "</script>" or "</style>", lower case
    std::size_t raw_match = 0;              ///< bytes of `raw_pattern` matched so far
    /// The pattern's name was followed by white space or "/": the end tag
    /// lasts up to the next ">".
    bool raw_in_end_tag = false;
};

/// The handler slots, the tokenizer's input and its working storage. An empty slot drops
/// its event. Any handler may store another `read_byte` during an event, and
/// a reader in the slot may store another while it reads: the slot is read
/// afresh after every event and every byte a reader gives, and nothing is
/// ever read ahead.
struct TokenHandlers {
    AttributeDataHandler on_attribute = nullptr;    ///< a value chunk (a final one, maybe empty)
    AttributeHandler on_attribute_end = nullptr;
    AttributeHandler on_attribute_start = nullptr;  ///< a value begins, or the attribute has none
    AttributeDataHandler on_attribute_ref = nullptr;  ///< "&...;" inside a value, undecoded
    EventHandler on_cdata_start = nullptr;
    DataHandler on_cdata = nullptr;
    EventHandler on_cdata_end = nullptr;
    EventHandler on_comment_start = nullptr;
    DataHandler on_comment = nullptr;
    EventHandler on_comment_end = nullptr;
    /// A chunk of text; a soft hyphen (U+00AD, C2 AD) comes as one of its own.
    DataHandler on_text = nullptr;
    EventHandler on_text_end = nullptr;  ///< at every "<" ending a run of text, and at the end
    DataHandler on_text_ref = nullptr;   ///< "&...;" in text, undecoded
    EventHandler on_text_start = nullptr;
    TagDoneHandler on_tag_end = nullptr;  ///< an end tag, or right after a self-closing start tag
    TagHandler on_tag_open = nullptr;     ///< a start tag's name is complete
    TagDoneHandler on_tag_open_done = nullptr;  ///< all its attributes have been delivered
    ByteReader read_byte = nullptr;
    /// The document's bytes, which `source_read_byte` hands out. While that
    /// reader is in the slot the tokenizer reads the source's blocks in
    /// place; whatever the slot holds, it keeps its cursor there.
    ByteSource source;
    /// The caller's own state, handed to every handler with the record.
    void* context = nullptr;

    // The buffers are written before they are read (`restart_record`), so
    // not zero-filled: creating the run's state touches none of their pages.
    char tag_buf[kNameMax + 1];  ///< name of the tag being read, NUL-terminated
    std::uint32_t tag_len = 0;
    std::int32_t self_closing = 0;    ///< 0 or 1; cleared at the "<" of every tag
    char attr_buf[kNameMax + 1];  ///< name of the attribute being read
    /// The current chunk, or the look-ahead after "<!".
    char data_buf[kChunkMax + 1];
    RawTextReader raw_text;  ///< inside a script or style element; anew with each document
};

/// Reads the whole input through `record->read_byte`, delivering events in
/// document order, and returns at its end. Never fails. Does not reset the
/// record's storage: `restart_record` does, for the next document.
void parse_document(TokenHandlers* record);

/// The `read_byte` contract over the record's `source`.
int source_read_byte(TokenHandlers* record);

/// Makes the record's storage that of a record never used; its slots, its
/// `source` and its `context` stay. The buffers are written before they
/// are read, so they are left as they are.
void restart_record(TokenHandlers* record);
