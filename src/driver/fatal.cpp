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
        for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
             ++back) {
            --end;
        }
        if ((static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) end = count - 1;  // not UTF-8 anyway
        bytes[end] = '\n';
        count = end + 1;
    }
    while (count > 0) {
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
    std::exit(status);
}

/// "pagetxt: ", the formatted message if any, ": " and `error` if any, a line end.
__attribute__((format(printf, 2, 0))) void fatal_message(Message& message, const char* format,
                                                        va_list args, const char* error)
{
    message.add("pagetxt: ");
    if (format != nullptr) {
        message.add_formatted_v(format, args);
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

/// Length of the UTF-8 sequence at `bytes` (`left` of them), or 0 when it is
/// not one; a C1 control counts as not one.
std::size_t shown_sequence_length(const unsigned char* bytes, std::size_t left)
{
    unsigned char lead = bytes[0];
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead > 0xF4 || length == 0 || length > left) return 0;
    unsigned char second = bytes[1];
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (lead == 0xC2 && second < 0xA0) return 0;  // U+0080 to U+009F
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

ShownName::ShownName(const char* name)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    std::size_t left = std::strlen(name);
    std::size_t used = 0;
    // Room for the longest step, an escape or a character, and the NUL.
    while (left > 0 && used + 5 <= sizeof text) {
        unsigned char byte = *bytes;
        std::size_t length = byte >= 0x20 && byte < 0x7F ? 1 : shown_sequence_length(bytes, left);
        if (length == 0) {
            std::snprintf(text + used, 5, "\\%03o", byte);
            used += 4;
            length = 1;
        } else {
            std::memcpy(text + used, bytes, length);
            used += length;
        }
        bytes += length;
        left -= length;
    }
    text[used] = '\0';
}

void Message::add(const char* bytes)
{
    add_formatted("%s", bytes);
}

void Message::add_formatted_v(const char* format, va_list args)
{
    std::size_t room = sizeof text - length;
    int wanted = std::vsnprintf(text + length, room, format, args);
    if (wanted < 0) return;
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
    fatal_message(message, format, args, std::strerror(error));
    va_end(args);
    write_message(message);
    errors.exit_status = 1;
}
