/*
 * Formats diagnostics into fixed-size Message buffers and writes them to standard error. The entry
 * points differ in what follows: usage_error and the fatal pair exit, the document_error pair
 * throws the formatted message without writing it, and the rest return. report_abandoned later
 * writes what was thrown and, like report_error, sets the exit status to 1, while warn leaves the
 * status alone.
 */
#include "driver/fatal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "driver/settings.h"

namespace {

/// The message in one write to standard error; errors there have nowhere to go.
void write_message(Message& message)
{
    char* bytes = message.text;
    std::size_t count = message.length;
    if (count > 0) {
        // A message cut short still ends its line, and not inside a UTF-8
        // character: a line end goes where the last one starts.
        std::size_t end = count - 1;
        // A UTF-8 character has at most three continuation bytes, hence three steps. A text cut
        // after E2 82 steps back from 82 to E2 and puts the line end there; an uncut message ends
        // in a line end already, which is just rewritten.
        for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
             ++back) {
            --end;
        }
        if ((static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) end = count - 1;  // not UTF-8 anyway
        bytes[end] = '\n';
        count = end + 1;
    }
    while (count > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is repeated with nothing advanced.
        ssize_t done = write(2, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

[[noreturn]] void leave(int status, Message& message)
{
    write_message(message);
    // std::exit runs atexit handlers and static destructors, but not the destructors of locals in
    // the callers.
    std::exit(status);
}

/// "pagetxt: ", the formatted message if any, ": " and `error` if any, a line end.
__attribute__((format(printf, 2, 0))) void fatal_message(Message& message, const char* format,
                                                        va_list args, const char* error)
{
    message.add("pagetxt: ");
    if (format != nullptr) {
        message.add_formatted_v(format, args);
        // The separator needs text on both sides: "cannot read x" with an error gives "pagetxt:
        // cannot read x: " and the error, while a null format gives "pagetxt: " and the error.
        if (error != nullptr) message.add(": ");
    }
    if (error != nullptr) message.add(error);
    message.add("\n");
}

/// What `document_error` throws: the message, formatted now, while what it
/// names is at hand.
__attribute__((format(printf, 1, 0))) DocumentAbandoned abandoned(const char* format,
                                                                  va_list args, const char* error)
{
    DocumentAbandoned thrown;
    fatal_message(thrown.message, format, args, error);
    return thrown;
}

}  // namespace

void Message::add(const char* bytes)
{
    // Passed as an argument, not as the format, so a percent sign in the bytes stays literal.
    add_formatted("%s", bytes);
}

void Message::add_formatted_v(const char* format, va_list args)
{
    std::size_t room = sizeof text - length;
    int wanted = std::vsnprintf(text + length, room, format, args);
    if (wanted < 0) return;
    // vsnprintf returns the length it wanted, without the NUL. With room 10, a wanted 9 fits and
    // adds 9; a wanted 10 or more is cut and also adds 9. The NUL thus keeps its byte, and adding
    // to a full message changes nothing.
    length += static_cast<std::size_t>(wanted) < room ? static_cast<std::size_t>(wanted) : room - 1;
}

void Message::add_formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    add_formatted_v(format, args);
    va_end(args);
}

void usage_error(const char* program, const char* format, ...)
{
    Message problem;
    va_list args;
    va_start(args, format);
    fatal_message(problem, format, args, nullptr);
    va_end(args);
    // Apart, so that a problem cut short for its length keeps the usage line.
    write_message(problem);
    Message usage;
    usage.add_formatted(kUsageFormat, program);
    leave(1, usage);
}

void warn(const char* format, ...)
{
    Message message;
    message.add("pagetxt: warning: ");
    va_list args;
    va_start(args, format);
    message.add_formatted_v(format, args);
    va_end(args);
    message.add("\n");
    write_message(message);
}

void fatal(int status, const char* format, ...)
{
    Message message;
    va_list args;
    va_start(args, format);
    fatal_message(message, format, args, nullptr);
    va_end(args);
    leave(status, message);
}

void fatal_errno(int status, const char* format, ...)
{
    // Read first, before formatting or another library call can change errno.
    const char* error = std::strerror(errno);
    Message message;
    va_list args;
    va_start(args, format);
    fatal_message(message, format, args, error);
    va_end(args);
    leave(status, message);
}

void document_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DocumentAbandoned thrown = abandoned(format, args, nullptr);
    va_end(args);
    throw thrown;
}

void document_error_errno(const char* format, ...)
{
    const char* error = std::strerror(errno);
    va_list args;
    va_start(args, format);
    DocumentAbandoned thrown = abandoned(format, args, error);
    va_end(args);
    throw thrown;
}

void report_abandoned(ErrorState& errors, DocumentAbandoned& abandoned)
{
    write_message(abandoned.message);
    errors.exit_status = 1;
}

void report_error(ErrorState& errors, int error, const char* format, ...)
{
    Message message;
    va_list args;
    va_start(args, format);
    // The error number comes from the caller, so errno need not have survived until here.
    fatal_message(message, format, args, std::strerror(error));
    va_end(args);
    write_message(message);
    errors.exit_status = 1;
}
