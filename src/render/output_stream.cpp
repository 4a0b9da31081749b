/*
 * Gathers output in the stream's block and passes it on to a string, a callback or a descriptor,
 * in that order of preference. `stream_write` fills the block and `stream_flush` empties it, both
 * through `write_out`, which alone handles failure. After a failure the descriptor is -1 and no
 * sink is set, so later bytes are dropped silently.
 */
#include "render/output_stream.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace {

void write_out(OutputStream& stream, const char* bytes, std::size_t count)
{
    if (stream.memory != nullptr) {
        stream.memory->append(bytes, count);
        return;
    }
    if (stream.sink != nullptr) {
        if (stream.sink(stream.sink_context, bytes, count) == 0) return;
        stream.sink = nullptr;
        stream.fd = -1;
        stream.error = EIO;
        stream.used = 0;
        if (stream.on_error != nullptr) stream.on_error(stream, stream.error);
        return;
    }
    while (stream.fd >= 0 && count > 0) {
        ssize_t done = write(stream.fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor handed to us: its reader is only
            // slow, so wait for room rather than lose the text.
            pollfd wait{stream.fd, POLLOUT, 0};
            poll(&wait, 1, -1);
            continue;
        }
        // A count of 0 for a non-empty write sets no errno, so it is recorded as EIO.
        if (done <= 0) {
            // Text after a gap would pass a damaged document off as whole:
            // nothing more goes out.
            stream.error = done < 0 ? errno : EIO;
            stream.fd = -1;
            stream.used = 0;
            if (stream.on_error != nullptr) stream.on_error(stream, stream.error);
            return;
        }
        // A write may take only part: after 4096 of 65536 bytes, 61440 remain.
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

}  // namespace

void stream_flush(OutputStream& stream)
{
    if (stream.used == 0) return;
    std::size_t count = stream.used;
    // Cleared before writing, so an error handler that flushes again finds nothing to send.
    stream.used = 0;
    write_out(stream, stream.block.data(), count);
}

void stream_write(OutputStream& stream, const char* bytes, std::size_t count)
{
    std::size_t room = stream.block.size() - stream.used;
    if (count <= room) {
        std::memcpy(stream.block.data() + stream.used, bytes, count);
        stream.used += count;
        return;
    }
    // With 65530 bytes held, 10 more do not fit: the block goes out first, which keeps the order,
    // and the 10 start the next.
    stream_flush(stream);
    if (count >= stream.block.size()) {
        write_out(stream, bytes, count);
        return;
    }
    std::memcpy(stream.block.data(), bytes, count);
    stream.used = count;
}
