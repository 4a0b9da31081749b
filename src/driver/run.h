// The run: options, the handler record, one pass over each document, the end.
// All of the run's mutable state is the one `RunState` below; each
// subsystem's header defines its part and the operations on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "driver/fatal.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "render/element_render.h"
#include "render/output_writer.h"
#include "select/selection.h"
#include "tokenizer/byte_source.h"
#include "tokenizer/tokenizer.h"

/// Everything the run changes, in one place.
struct RunState {
    Settings settings;            ///< filled by option scanning, read-only afterwards
    ErrorState errors;            ///< how the run is to end, over all its documents
    TokenHandlers token_handlers; ///< the one handler record and the tokenizer's storage
    ByteSource byte_source;       ///< the document's bytes, block by block
    // Per document, each started afresh by its subsystem (`start_document`),
    // which keeps the storage of its scratch buffers.
    ElementStack element_stack;
    OutputState output;           ///< the writer; its stream outlives documents
    AttributeCapture capture;
    LinkState links;              ///< the references; the -x stream outlives documents
    SelectionState selection;
    RawTextReader raw_reader;
};

extern RunState run_state;

/// The open element at `position`; 0 is the root entry.
inline OpenElement& element_at(std::int32_t position)
{
    return run_state.element_stack.elements[static_cast<std::size_t>(position)];
}

/// The innermost open element, the one at `top`.
inline OpenElement& current_element()
{
    return *run_state.element_stack.current;
}

/// The same as `source_read_byte`, inlined for the tokenizer's loops.
inline int source_next()
{
    ByteSource& source = run_state.byte_source;
    if (source.next != source.end) return *source.next++;
    return source_refill();
}

/// Fills `record` with the program's handlers and the block byte source.
void install_handlers(TokenHandlers& record);

/// Makes `run_state` anew, as at the start of the process, so that one
/// process can render many runs (tests, the fuzzer). Output goes to standard
/// output and input comes from nowhere until pointed elsewhere.
void reset_run_state();

/// Starts a document with the current settings: everything a document
/// changes (the stack, the writer, the attribute capture, the references,
/// the selection, the raw-text reader and the handler record) starts afresh.
/// The bytes waiting in the output streams stay.
void start_document();

/// After the last byte: writes out the pending word, ends a last line that
/// holds anything, lists the references, resets the terminal style and
/// flushes standard output. Elements still open are not closed.
void finish_document();

/// A document ends early: its pending word is written out as it stands, a
/// terminal style still on is reset and `flush_run_output` follows, so that
/// nothing rendered is lost and the terminal is left as it was.
/// `document_error` (the depth limit, a read or conversion error) takes it.
void abandon_document_output();

/// Writes out what standard output holds. The one step by which rendered
/// text leaves the run on every path: each document's end, whole or cut
/// short, ends with it, and every exit (`fatal`, `fatal_errno`,
/// `usage_error`) takes it before its message, so that the message follows
/// the text.
void flush_run_output();

/// Renders the document from `byte_source` with the current settings, from
/// `start_document` to `finish_document`; 1 when it ended early through
/// `document_error`, else 0.
int run_document();

/// The whole program: options, then each file operand, or standard input, as
/// a document of its own. Running out of memory in a standard container ends
/// it with "pagetxt: realloc: " and the system's text for ENOMEM.
int pagetxt_main(int argc, char** argv);
