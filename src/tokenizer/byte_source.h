// The tokenizer's input: a file descriptor read in large blocks, or a block of
// memory. Handing out one byte per call costs no system call per byte.
// Everything is UTF-8 on its way out: a document in another encoding is
// decoded block by block (tokenizer/decoder.h), and a UTF-8 one, or one that
// declares nothing, is handed out where it lies as far as it is whole UTF-8
// characters other than the C1 controls, and decoded from there on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tokenizer/decoder.h"

/// Bytes asked of read(2) at a time.
inline constexpr std::size_t kSourceBlockSize = 65536;

enum class SourceMode : std::uint8_t {
    kUndecided,  ///< nothing handed out yet: the first refill decides the encoding
    kInPlace,    ///< UTF-8 input handed out where it lies
    kDecoded,    ///< `block` holds the input decoded to UTF-8
};

/// Reads up to `size` bytes into `to` for a library caller: the count, 0 at
/// the end, or -1 with errno set.
using SourceReader = long (*)(void* context, unsigned char* to, std::size_t size);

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

    SourceMode mode = SourceMode::kInPlace;
    const Encoding* given = nullptr;  ///< the caller's word on the document's encoding
    /// Input not yet decoded or handed out: in `block` while it is handed out
    /// in place, in `raw` while it is decoded, or a memory source's own.
    const unsigned char* input_next = nullptr;
    const unsigned char* input_end = nullptr;
    bool input_ended = false;  ///< nothing follows `input_end`
    /// A UTF-8 character that the last read cut off, read again in front of
    /// the next.
    std::array<unsigned char, 4> carry{};
    std::size_t carry_count = 0;
    Decoder decoder;
    std::array<unsigned char, kSourceBlockSize> raw;
    /// Bytes read, and decoded, at a time: tests make it small to reach
    /// every block boundary.
    std::size_t block_limit = kSourceBlockSize;
    /// When set, blocks come from it rather than from `fd`, which is then
    /// only open or not.
    SourceReader reader = nullptr;
    void* reader_context = nullptr;
};

/// The name of the file the document comes from, or nullptr for standard
/// input (no name, or "-").
const char* source_file_name(const ByteSource& source);

/// Reads a new document from `fd` from now on; `name` is what a read error
/// names, "read" when there is none. `given`, when set, is the document's
/// encoding unless a byte order mark says otherwise.
void source_open_fd(ByteSource& source, int fd, const char* name = nullptr,
                    const Encoding* given = nullptr);
/// Reads a new document from `reader` from now on.
void source_open_reader(ByteSource& source, SourceReader reader, void* context,
                        const Encoding* given = nullptr);
/// Hands out the document of `size` bytes at `data`, which must outlive the
/// reading, then the end.
void source_open_memory(ByteSource& source, const void* data, std::size_t size,
                        const Encoding* given = nullptr);

/// Reads the next block when the current one is used up; the byte or -1.
/// A read error ends the document (`document_error`) with the source's
/// name and the system's error text.
int source_refill(ByteSource& source);

/// The next byte of `source`, or -1: inlined for the loops that read it.
inline int source_next(ByteSource& source)
{
    if (source.next != source.end) return *source.next++;
    return source_refill(source);
}

