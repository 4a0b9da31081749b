#include "driver/fatal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "driver/run.h"
#include "driver/settings.h"

namespace {

/// Room for one message; longer ones are cut, never allocated for.
constexpr std::size_t kMessageMax = 4096;

struct Message {
    char text[kMessageMax];
    std::size_t length = 0;

    void add(const char* bytes)
    {
        add_formatted("%s", bytes);
    }

    __attribute__((format(printf, 2, 0))) void add_formatted_v(const char* format, va_list args)
    {
        std::size_t room = sizeof text - length;
        int wanted = std::vsnprintf(text + length, room, format, args);
        if (wanted < 0) return;
        length += static_cast<std::size_t>(wanted) < room ? static_cast<std::size_t>(wanted)
                                                           : room - 1;
    }

    __attribute__((format(printf, 2, 3))) void add_formatted(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        add_formatted_v(format, args);
        va_end(args);
    }
};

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

/// Standard output first, so that what the run wrote is never lost; then the
/// message.
[[noreturn]] void leave(int status, Message& message)
{
    flush_run_output();
    write_message(message);
    std::exit(status);
}

/// The message, then on to the next document; the run is to fail.
[[noreturn]] void end_document(Message& message)
{
    write_message(message);
    run_state.errors.exit_status = 1;
    throw DocumentAbandoned{};
}

/// "pagetxt: ", the formatted message if any, ": " and `error` if any, a line end.
__attribute__((format(printf, 1, 0))) Message fatal_message(const char* format, va_list args,
                                                           const char* error)
{
    Message message;
    message.add("pagetxt: ");
    if (format != nullptr) {
        message.add_formatted_v(format, args);
        if (error != nullptr) message.add(": ");
    }
    if (error != nullptr) message.add(error);
    message.add("\n");
    return message;
}

}  // namespace

void usage_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Message problem = fatal_message(format, args, nullptr);
    va_end(args);
    // Apart, so that a problem cut short for its length keeps the usage line.
    write_message(problem);
    Message usage;
    usage.add_formatted(kUsageFormat, run_state.settings.program_name);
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
    va_list args;
    va_start(args, format);
    Message message = fatal_message(format, args, nullptr);
    va_end(args);
    leave(status, message);
}

void fatal_errno(int status, const char* format, ...)
{
    const char* error = std::strerror(errno);
    va_list args;
    va_start(args, format);
    Message message = fatal_message(format, args, error);
    va_end(args);
    leave(status, message);
}

void document_error(const char* format, ...)
{
    abandon_document_output();
    va_list args;
    va_start(args, format);
    Message message = fatal_message(format, args, nullptr);
    va_end(args);
    end_document(message);
}

void document_error_errno(const char* format, ...)
{
    const char* error = std::strerror(errno);  // before the output steps can change errno
    abandon_document_output();
    va_list args;
    va_start(args, format);
    Message message = fatal_message(format, args, error);
    va_end(args);
    end_document(message);
}

void report_error(int error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Message message = fatal_message(format, args, std::strerror(error));
    va_end(args);
    write_message(message);
    run_state.errors.exit_status = 1;
}
