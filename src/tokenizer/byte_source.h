// The tokenizer's input: a file descriptor read in large blocks, or a block of
// memory. Handing out one byte per call costs no system call per byte. A
// document in an encoding other than UTF-8 is converted to UTF-8 block by
// block on its way in (tokenizer/encoding.h); any other passes unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tokenizer/encoding.h"

/// Bytes asked of read(2) at a time.
inline constexpr std::size_t kSourceBlockSize = 65536;

enum class SourceMode : std::uint8_t {
    kUndecided,  ///< nothing handed out yet: the first refill decides the encoding
    kPlain,      ///< the bytes pass unchanged
    kConverted,  ///< `block` holds the input converted to UTF-8
};

/// While the tokenizer runs it keeps its own copy of `next`, written back
/// before any handler or other reader runs and read again after. Held in `run_state` (driver/run.h).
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

/// Reads a new document from `fd` from now on; `name` is what a read error
/// names, "read" when there is none. `given`, when set, is the document's
/// encoding unless a byte order mark says otherwise.
void source_open_fd(int fd, const char* name = nullptr, const Encoding* given = nullptr);
/// Hands out the document of `size` bytes at `data`, which must outlive the
/// reading, then the end.
void source_open_memory(const void* data, std::size_t size, const Encoding* given = nullptr);

/// Reads the next block when the current one is used up; the byte or -1.
/// A read error ends the document with the source's name and the system's
/// error text, and so does an encoding the C library cannot convert.
int source_refill();

/// The `read_byte` contract over `byte_source`.
int source_read_byte();
// `source_next`, `source_read_byte` inlined for the tokenizer's loops, is
// defined beside the run's state (driver/run.h).
