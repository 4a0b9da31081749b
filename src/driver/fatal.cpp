/*
 * Ends a message's line and writes it to descriptor 2, then records exit status 1 and returns to
 * the caller.
 */
#include "driver/fatal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

/// The message in one write to standard error; errors there have nowhere to go.
void write_message(Message& message)
{
    char* bytes = message.text;
    std::size_t count = end_line(message);
    while (count > 0) {
        ssize_t done = write(2, bytes, count);
        // A signal that interrupts the write before any byte is out only repeats it; other
        // failures drop the rest.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        // After a short write, say 10 of 30 bytes, the remaining 20 are tried next.
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

}  // namespace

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
    add_problem(message, format, args, std::strerror(error));
    va_end(args);
    write_message(message);
    errors.exit_status = 1;
}
