// The sink every output byte goes through: one large block, written out with
// write(2) when full and whenever its owner flushes it.
// The first failed write drops the block and everything after it and calls
// the stream's error handler; a reader that has gone away ends the run
// through SIGPIPE, as for any filter, unless the signal is ignored.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

/// Bytes held before they are written out.
inline constexpr std::size_t kStreamBlockSize = 65536;

struct OutputStream;

/// Called once, at a stream's first failed write, with its error number.
using StreamErrorHandler = void (*)(OutputStream& stream, int error);
/// Takes the bytes instead of a descriptor (a library caller's): 0 when it
/// took them all, else the write failed.
using StreamSink = int (*)(void* context, const char* bytes, std::size_t count);

struct OutputStream {
    constexpr OutputStream() = default;
    /// A stream to `to`; the block is left as it is, not zero-filled.
    explicit constexpr OutputStream(int to) : fd(to) {}

    int fd = 1;                     ///< where the bytes go; -1 drops them
    std::string* memory = nullptr;  ///< when set, the bytes are appended here instead
    StreamSink sink = nullptr;      ///< when set, the bytes go here instead
    void* sink_context = nullptr;
    StreamErrorHandler on_error = nullptr;  ///< none: the error is only recorded
    int error = 0;                  ///< error number of the first failed write, if any
    std::size_t used = 0;           ///< bytes waiting in `block`
    /// Written before it is read, so not zero-filled: the run's state then
    /// costs nothing to create, and its pages are touched only when used.
    std::array<char, kStreamBlockSize> block;
};

/// Writes out and empties the block.
void stream_flush(OutputStream& stream);

/// Appends `count` bytes.
void stream_write(OutputStream& stream, const char* bytes, std::size_t count);

/// Appends the bytes of `text`.
inline void stream_puts(OutputStream& stream, std::string_view text)
{
    stream_write(stream, text.data(), text.size());
}

inline void stream_put(OutputStream& stream, char byte)
{
    if (stream.used == stream.block.size()) stream_flush(stream);
    stream.block[stream.used++] = byte;
}
