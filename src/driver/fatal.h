// The program's error paths. They write to standard error and know nothing
// of the run: what standard output holds is the run's to write out first
// (`flush_run_output`, driver/run.h), and a document ended early is caught
// by the run, which writes out what it rendered before the message.
#pragma once

#include <cstdarg>
#include <cstddef>

/// How the run is to end so far. Part of the run's state (driver/run.h).
struct ErrorState {
    int exit_status = 0;  ///< 1 once any document or output has failed
};

/// Room for one message; longer ones are cut, never allocated for.
inline constexpr std::size_t kMessageMax = 4096;

/// One line for standard error, built in place.
struct Message {
    char text[kMessageMax];
    std::size_t length = 0;

    void add(const char* bytes);
    void add_formatted_v(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void add_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

/// A file name as messages show it: its control characters (C0, DEL and
/// C1) and its bytes that are not UTF-8 are written as a backslash and three
/// octal digits, so that no name reaches the terminal as a control sequence.
/// Cut to fit the message's room.
struct ShownName {
    explicit ShownName(const char* name);
    char text[kMessageMax];
};

/// Thrown by `document_error` to the run, which writes out what the
/// document rendered, then the message (`report_abandoned`), and goes on
/// with the next document.
struct DocumentAbandoned {
    Message message;
};

/// Writes "pagetxt: ", the formatted problem and a line end, then the usage
/// line with `program` as the program's name, to standard error, and exits
/// with status 1.
[[noreturn]] void usage_error(const char* program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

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

/// Ends the document being rendered with "pagetxt: " and the message: throws
/// `DocumentAbandoned`. The run goes on with the next document and ends
/// with status 1.
[[noreturn]] void document_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Like `document_error`, with ": " and the text of the error number current
/// at the call after the message.
[[noreturn]] void document_error_errno(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

/// Writes the message of a document ended early; the run is to end with status 1.
void report_abandoned(ErrorState& errors, DocumentAbandoned& abandoned);

/// Writes "pagetxt: ", the message, ": " and the text of `error`; the run goes
/// on and ends with status 1.
void report_error(ErrorState& errors, int error, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
