// The program's error paths; running out of memory in a standard container
// ends the run through `fatal_errno` (`pagetxt_main`).
// Every exit through here first writes out what standard output holds,
// through the run's one step for it (`flush_run_output`, driver/run.h).
#pragma once

#include <cstddef>

/// How the run is to end so far. Held in `run_state` (driver/run.h).
struct ErrorState {
    int exit_status = 0;  ///< 1 once any document or output has failed
};

/// Thrown by `document_error` to the loop over the documents, which goes on
/// with the next one.
struct DocumentAbandoned {};

/// Writes "pagetxt: ", the formatted problem and a line end, then the usage
/// line, to standard error, and exits with status 1.
[[noreturn]] void usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes "pagetxt: warning: ", the formatted message and a line end to
/// standard error; the run and its status are unchanged.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes "pagetxt: ", the formatted message if `format` is given, and a line
/// end to standard error, then exits with `status`.
[[noreturn]] void fatal(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// Like `fatal`, with ": " and the text of the error number current at the
/// call after the message.
[[noreturn]] void fatal_errno(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// Ends the document being rendered: what it has written so far goes out
/// (`abandon_document_output`), then "pagetxt: " and the message. The run
/// goes on with the next document and ends with status 1.
[[noreturn]] void document_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Like `document_error`, with ": " and the text of the error number current
/// at the call after the message.
[[noreturn]] void document_error_errno(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

/// Writes "pagetxt: ", the message, ": " and the text of `error`; the run goes
/// on and ends with status 1.
void report_error(int error, const char* format, ...) __attribute__((format(printf, 2, 3)));
