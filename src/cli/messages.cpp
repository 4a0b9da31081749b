#include "cli/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

using Room = char[4096];

/// Appends as much of the formatted text as `room` holds after `length`
/// bytes, keeping its last byte for the NUL.
__attribute__((format(printf, 3, 0))) void add_v(Room& room, std::size_t& length, const char* format,
                                                 va_list args)
{
    std::size_t left = sizeof room - length;
    int wanted = std::vsnprintf(room + length, left, format, args);
    if (wanted < 0) return;
    length += static_cast<std::size_t>(wanted) < left ? static_cast<std::size_t>(wanted) : left - 1;
}

__attribute__((format(printf, 3, 4))) void add(Room& room, std::size_t& length, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    add_v(room, length, format, args);
    va_end(args);
}

/// The line ended in place: its last byte, or the start of a UTF-8
/// character cut at the end, becomes the line end; the length without it.
std::string_view without_line_end(Room& room, std::size_t length)
{
    if (length == 0) return {room, 0};
    std::size_t end = length - 1;
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(room[end]) & 0xC0) == 0x80;
         ++back) {
        --end;
    }
    if ((static_cast<unsigned char>(room[end]) & 0xC0) == 0x80) end = length - 1;  // not UTF-8 anyway
    room[end] = '\n';
    return {room, end};
}

void write_all_to_standard_error(const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t done = write(2, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

}  // namespace

int write_all(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t done = write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor handed to us: its reader is only
            // slow, so wait for room rather than lose the text.
            pollfd wait{fd, POLLOUT, 0};
            poll(&wait, 1, -1);
            continue;
        }
        if (done <= 0) return done < 0 ? errno : EIO;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return 0;
}

void write_message(std::string_view line)
{
    // One write, so that messages of processes sharing standard error do
    // not interleave; a line the library cut is no longer than its room.
    char bytes[4096 + 1];
    if (line.size() < sizeof bytes) {
        std::memcpy(bytes, line.data(), line.size());
        bytes[line.size()] = '\n';
        write_all_to_standard_error(bytes, line.size() + 1);
        return;
    }
    write_all_to_standard_error(line.data(), line.size());
    write_all_to_standard_error("\n", 1);
}

std::string_view format_problem(char (&room)[4096], const char* format, ...)
{
    std::size_t length = 0;
    add(room, length, "pagetxt: ");
    va_list args;
    va_start(args, format);
    add_v(room, length, format, args);
    va_end(args);
    add(room, length, "\n");
    return without_line_end(room, length);
}

std::string_view error_line(char (&room)[4096], const char* name, int error)
{
    return format_problem(room, "%s: %s", name, std::strerror(error));
}

void usage_error(const char* program, std::string_view problem)
{
    // Apart, so that a problem cut short for its length keeps the usage line.
    write_message(problem);
    Room room;
    std::size_t length = 0;
    add(room, length, kUsageFormat, program);
    write_message(without_line_end(room, length));
    std::exit(1);
}

void fail(std::string_view message)
{
    write_message(message);
    std::exit(1);
}
