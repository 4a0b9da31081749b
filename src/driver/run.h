// The run: options, the handler record, one pass over the document, the end.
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

/// Creates the element stack and fills `token_handlers` for a new document.
void start_document();

/// After the last byte: writes out the pending word, ends a last line that
/// holds anything, resets the terminal style and flushes standard output.
/// Elements still open are not closed.
void finish_document();

/// Renders the document from `byte_source` with the current settings, from
/// `start_document` to `finish_document`; the exit status.
int run_document();

/// The whole program: options, then the document on standard input. Running
/// out of memory in a standard container ends it as the wrappers would.
int pagetxt_main(int argc, char** argv);
