// The run: options, the handler record, one pass over each document, the end.
// All of the run's mutable state is the one `RunState` below, which every
// operation on it is handed; the handlers find it through their record's
// `context`. Each subsystem's header defines its part and the operations
// on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "document/attribute_capture.h"
#include "document/element_stack.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "render/element_render.h"
#include "render/output_writer.h"
#include "select/selection.h"
#include "tokenizer/byte_source.h"
#include "tokenizer/tokenizer.h"

/// What a document changes. Value-initialised at the start of every
/// document (`start_document`), so that nothing of one document reaches the
/// next; then each subsystem sets what it builds from the settings. It holds
/// no storage of its own, so that starting a document allocates nothing.
struct DocumentState {
    AttributeCapture capture;
    SelectionState selection;
};
static_assert(std::is_trivially_destructible_v<DocumentState>,
              "a document's state holds no storage: that goes in RunStorage");

/// Storage the documents of a run reuse, so that a batch of small files
/// does not pay for clearing or allocating it anew. Its contents are always
/// written before they are read: how much of each holds the current
/// document is told by `DocumentState`, never by what is left here.
struct RunStorage {
    CaptureStorage capture;
    SelectionStorage selection;
};

/// Everything the run changes, in one place: the layout's and the
/// references' state with their subsystems (each starts its part of a
/// document from the settings), the rest here.
struct RunState {
    RenderState render;           ///< the open elements, the writer and its stream
    Settings settings;            ///< filled by option scanning, read-only afterwards
    /// The one handler record, with the tokenizer's input and storage.
    TokenHandlers token_handlers;
    DocumentState document;
    Links links;
    RunStorage storage;
};

/// The run whose handler record `record` is.
inline RunState& run_of(TokenHandlers* record)
{
    return *static_cast<RunState*>(record->context);
}

// The stack's accessors (document/element_stack.h) on the run's stack.
inline OpenElement& element_at(RunState& run, std::int32_t position)
{
    return element_at(run.render, position);
}

inline OpenElement& current_element(RunState& run)
{
    return current_element(run.render);
}

/// Fills the run's handler record with the program's handlers, the block
/// byte source and the run itself as the context.
void install_handlers(RunState& run);

/// Makes `run` anew, as at the start of the process, so that one process
/// can render many runs (tests, the fuzzer). Output goes to standard output
/// and input comes from nowhere until pointed elsewhere.
void reset_run_state(RunState& run);

/// Readies a run just constructed: the stack's first slot, and a source
/// that hands out nothing.
void prepare_run_state(RunState& run);

/// Starts a document with the current settings: `DocumentState` is
/// value-initialised, the subsystems build their part from the settings and
/// the handler record starts afresh. The storage and the bytes waiting in
/// the output streams stay.
void start_document(RunState& run);

/// After the last byte: writes out the pending word, ends a last line that
/// holds anything, lists the references, resets the terminal style and
/// flushes standard output. Elements still open are not closed.
void finish_document(RunState& run);

/// A document ends early: its pending word is written out as it stands, a
/// terminal style still on is reset and `flush_run_output` follows, so that
/// nothing rendered is lost and the terminal is left as it was. A document
/// ended by `document_error` (the depth limit, a read error) takes it
/// before its message.
void abandon_document_output(RunState& run);

/// Writes out what standard output holds. The one step by which rendered
/// text leaves the run, but for a full block: each document's end, whole or
/// cut short, ends with it, the -x references wait for it, and running out
/// of memory takes it before its message, so that the message follows the
/// text. (A write error is this step failing.)
void flush_run_output(RunState& run);


