// What the command line writes to standard error, the ways it ends, and
// its writes to any descriptor.
#pragma once

#include <cstddef>
#include <string_view>

/// All of `count` bytes to `fd`, waiting on a non-blocking one: 0, or the
/// error number of the write that failed.
int write_all(int fd, const char* bytes, std::size_t count);

/// `line` and a line end to standard error, in one write; a failure there
/// has nowhere to go.
void write_message(std::string_view line);

/// "pagetxt: ", the formatted problem and a line end, cut to a message's room
/// as the library cuts its own, without the line end.
std::string_view format_problem(char (&room)[4096], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// The problem (already "pagetxt: ..."), then the usage line naming
/// `program`, and status 1.
[[noreturn]] void usage_error(const char* program, std::string_view problem);

/// Ends the program with `message`, as a message of the library's, and
/// status 1: out of memory, or a fault of the library's.
[[noreturn]] void fail(std::string_view message);

/// "pagetxt: " NAME ": " and the system's text for `error`, without the line end.
std::string_view error_line(char (&room)[4096], const char* name, int error);

/// The usage line; "%s" is the program's first command-line word.
inline constexpr const char kUsageFormat[] =
    "%s [-8adiIlrx] [-b basehref] [-c charset] [-s selector] [-u selector] [-w termwidth] "
    "[file ...]\n";
