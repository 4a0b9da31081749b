// Messages, and a document ended early. At the bottom, so that any layer,
// the block source first, can end a document without knowing who catches it.
#pragma once

#include <cstdarg>
#include <cstddef>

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

/// Ends the message's line in place as it is written out: its last byte, or
/// the start of a UTF-8 character cut at the end, becomes the line end.
/// Its length after.
std::size_t end_line(Message& message);

/// A file name as messages show it: its control characters (C0, DEL and
/// C1) and its bytes that are not UTF-8 are written as a backslash and three
/// octal digits, so that no name reaches the terminal as a control sequence.
/// Cut to fit the message's room.
struct ShownName {
    explicit ShownName(const char* name);
    char text[kMessageMax];
};

/// Thrown by `document_error` to the run, which writes out what the
/// document rendered and gives the message to its caller, who goes on with
/// the next document.
struct DocumentAbandoned {
    Message message;
    int error = 0;  ///< the error number `document_error_errno` names, else 0
};

/// "pagetxt: ", the formatted message if `format` is given, ": " and `error`
/// if given, and a line end.
void add_problem(Message& message, const char* format, va_list args, const char* error)
    __attribute__((format(printf, 2, 0)));

/// Ends the document being rendered with "pagetxt: " and the message: throws
/// `DocumentAbandoned`. The run goes on with the next document and ends
/// with status 1.
[[noreturn]] void document_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Like `document_error`, with ": " and the text of the error number current
/// at the call after the message.
[[noreturn]] void document_error_errno(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
