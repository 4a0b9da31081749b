// The tokenizer's input: a file descriptor read in large blocks, or a block of
// memory. Handing out one byte per call costs no system call per byte.
#pragma once

#include <array>
#include <cstddef>

/// Bytes asked of read(2) at a time.
inline constexpr std::size_t SourceBlockSize = 65536;

struct ByteSource {
    const unsigned char* next = nullptr;  ///< next unread byte of the current block
    const unsigned char* end = nullptr;   ///< end of the current block
    int fd = -1;                          ///< where the next block comes from; -1: nowhere
    const char* name = nullptr;           ///< the file's name in messages; none: standard input
    std::array<unsigned char, SourceBlockSize> block{};
};

extern ByteSource byte_source;

/// Reads from `fd` from now on; `name` is what a read error names, "read"
/// when there is none.
void source_open_fd(int fd, const char* name = nullptr);
/// Hands out `size` bytes at `data`, which must outlive the reading, then the end.
void source_open_memory(const void* data, std::size_t size);

/// Reads the next block when the current one is used up; the byte or -1.
/// A read error ends the document with the source's name and the system's
/// error text.
int source_refill();

/// The `read_byte` contract over `byte_source`.
int source_read_byte();

/// The same as `source_read_byte`, inlined for the tokenizer's loops.
inline int source_next()
{
    if (byte_source.next != byte_source.end) return *byte_source.next++;
    return source_refill();
}
