// The tokenizer's input: a file descriptor read in large blocks, or a block of
// memory. Handing out one byte per call costs no system call per byte. A
// document in an encoding other than UTF-8 is converted to UTF-8 block by
// block on its way in (tokenizer/encoding.h); any other passes unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tokenizer/encoding.h"

struct TokenHandlers;

/// Bytes asked of read(2) at a time.
inline constexpr std::size_t kSourceBlockSize = 65536;

enum class SourceMode : std::uint8_t {
    kUndecided,  ///< nothing handed out yet: the first refill decides the encoding
    kPlain,      ///< the bytes pass unchanged
    kConverted,  ///< `block` holds the input converted to UTF-8
};

/// While the tokenizer runs it keeps its own copy of `next`, written back
/// before any handler or other reader runs and read again after. Part of the
/// tokenizer's record (tokenizer/tokenizer.h).
struct ByteSource {
    const unsigned char* next = nullptr;  ///< next unread byte of the current block
    const unsigned char* end = nullptr;   ///< end of the current block
    /// The current block is `block`, not a memory source's own bytes: the
    /// tokenizer may mark the end of a run in it during a handler call.
    bool own_block = false;
    int fd = -1;                          ///< where the next block comes from; -1: nowhere
    const char* name = nullptr;           ///< the file's name in messages; none: standard input
    /// `block` and `raw` are written before they are read, so not
    /// zero-filled: creating the run's state touches none of their pages.
    std::array<unsigned char, kSourceBlockSize> block;

    SourceMode mode = SourceMode::kPlain;
    const Encoding* given = nullptr;  ///< the caller's word on the document's encoding
    /// Input not yet converted or handed out: in `raw`, or a memory source's own.
    const unsigned char* input_next = nullptr;
    const unsigned char* input_end = nullptr;
    bool input_ended = false;  ///< nothing follows `input_end`
    Converter converter;
    std::array<unsigned char, kSourceBlockSize> raw;
    /// Bytes read, and converted, at a time: tests make it small to reach
    /// every block boundary.
    std::size_t block_limit = kSourceBlockSize;
};

/// The name of the file the document comes from, or nullptr for standard
/// input (no name, or "-").
const char* source_file_name(const ByteSource& source);

/// Reads a new document from `fd` from now on; `name` is what a read error
/// names, "read" when there is none. `given`, when set, is the document's
/// encoding unless a byte order mark says otherwise.
void source_open_fd(ByteSource& source, int fd, const char* name = nullptr,
                    const Encoding* given = nullptr);
/// Hands out the document of `size` bytes at `data`, which must outlive the
/// reading, then the end.
void source_open_memory(ByteSource& source, const void* data, std::size_t size,
                        const Encoding* given = nullptr);

/// Reads the next block when the current one is used up; the byte or -1.
/// A read error ends the document (`document_error`) with the source's
/// name and the system's error text, and so does an encoding the C library
/// cannot convert.
int source_refill(ByteSource& source);

/// The next byte of `source`, or -1: inlined for the loops that read it.
inline int source_next(ByteSource& source)
{
    if (source.next != source.end) return *source.next++;
    return source_refill(source);
}

/// The `read_byte` contract over the record's `source`.
int source_read_byte(TokenHandlers* record);
