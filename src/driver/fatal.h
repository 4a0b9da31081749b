// The program's only error path, and the allocation wrappers that use it.
// Every exit through here first writes out what standard output holds.
#pragma once

#include <cstddef>

/// Writes the usage line to standard error and exits with status 1.
[[noreturn]] void usage();

/// Writes "pagetxt: ", the formatted message if `format` is given, and a line
/// end to standard error, then exits with `status`.
[[noreturn]] void fatal(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// Like `fatal`, with ": " and the text of the error number current at the
/// call after the message.
[[noreturn]] void fatal_errno(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// calloc, realloc and strdup that end the run when memory runs out.
void* xcalloc(std::size_t count, std::size_t size);
void* xrealloc(void* block, std::size_t size);
char* xstrdup(const char* text);
