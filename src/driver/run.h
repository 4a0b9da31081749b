// The run: options, the handler record, one pass over each document, the end.
#pragma once

#include "tokenizer/tokenizer.h"

/// The one handler record of the run.
extern TokenHandlers token_handlers;

/// Fills `record` with the program's handlers and the block byte source.
void install_handlers(TokenHandlers& record);

/// Puts all process-wide state back to its start, so that one process can
/// render many documents (tests, the fuzzer). Output goes to standard output
/// and input comes from nowhere until pointed elsewhere.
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
/// it as the wrappers would.
int pagetxt_main(int argc, char** argv);
