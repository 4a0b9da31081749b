#include "tokenizer/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "driver/fatal.h"
#include "tokenizer/tokenizer.h"

namespace {

/// Nothing more is read or handed out: the document is to end.
void stop_input(ByteSource& s)
{
    s.fd = -1;
    s.next = s.end;
    s.input_next = s.input_end;
    s.input_ended = true;
}

/// Up to `size` bytes from the descriptor into `to`; 0 at its end, after
/// which the source reads from nowhere.
std::size_t read_some(ByteSource& s, unsigned char* to, std::size_t size)
{
    while (s.fd >= 0) {
        ssize_t got = read(s.fd, to, size);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A non-blocking descriptor handed to us: wait instead of spinning.
            pollfd wait{s.fd, POLLIN, 0};
            poll(&wait, 1, -1);
            continue;
        }
        // Ending quietly would pass a truncated document off as a whole one.
        stop_input(s);
        document_error_errno("%s", s.name != nullptr ? ShownName(s.name).text : "read");
    }
    s.fd = -1;
    return 0;
}

std::size_t read_size(const ByteSource& s)
{
    return std::min(s.block.size(), s.block_limit);
}

/// Converts the next block; more input is read while none is ready.
int refill_converted(ByteSource& s)
{
    std::size_t room = std::max(kConvertRoomMin, read_size(s));
    for (;;) {
        std::size_t made = convert_to_utf8(s.converter, s.input_next, s.input_end,
                                           s.input_ended, s.block.data(), room);
        if (made > 0) {
            s.next = s.block.data();
            s.end = s.next + made;
            s.own_block = true;
            return *s.next++;
        }
        if (s.input_ended) {
            s.next = s.end;
            return -1;
        }
        // What is left is the start of a character cut off by the read.
        auto pending = static_cast<std::size_t>(s.input_end - s.input_next);
        std::memmove(s.raw.data(), s.input_next, pending);
        std::size_t wanted = std::min(read_size(s), s.raw.size() - pending);
        std::size_t got = read_some(s, s.raw.data() + pending, wanted);
        s.input_next = s.raw.data();
        s.input_end = s.input_next + pending + got;
        s.input_ended = got == 0;
    }
}

/// The first refill of a document: its first bytes decide its encoding.
int decide_encoding(ByteSource& s)
{
    s.mode = SourceMode::kPlain;
    bool from_descriptor = s.fd >= 0;
    if (from_descriptor) {
        // A declaration is looked for in the first bytes: all of them must be
        // there before the first is handed out.
        std::size_t have = 0;
        while (have < kPrescanSize && s.fd >= 0) {
            have += read_some(s, s.block.data() + have,
                              std::min(read_size(s), s.block.size() - have));
        }
        s.input_next = s.block.data();
        s.input_end = s.input_next + have;
    }
    std::size_t mark = 0;
    const Encoding* encoding = choose_encoding(
        s.input_next, static_cast<std::size_t>(s.input_end - s.input_next), s.given, mark);
    s.input_next += mark;
    if (encoding == nullptr || encoding->iconv_name == nullptr) {
        s.next = s.input_next;
        s.end = s.input_end;
        s.own_block = from_descriptor;
        s.input_next = s.input_end = nullptr;
        return source_next(s);
    }
    s.mode = SourceMode::kConverted;
    if (!converter_open(s.converter, *encoding)) {
        stop_input(s);
        if (s.name != nullptr) {
            document_error_errno("%s: cannot convert from %s", ShownName(s.name).text,
                                 encoding->name);
        }
        document_error_errno("cannot convert from %s", encoding->name);
    }
    if (from_descriptor) {
        // `block` is to hold the converted bytes.
        auto have = static_cast<std::size_t>(s.input_end - s.input_next);
        std::memcpy(s.raw.data(), s.input_next, have);
        s.input_next = s.raw.data();
        s.input_end = s.input_next + have;
    }
    s.input_ended = s.fd < 0;
    s.next = s.end = s.block.data();
    return refill_converted(s);
}

void open_document(ByteSource& s, int fd, const char* name, const Encoding* given)
{
    converter_close(s.converter);
    s.fd = fd;
    s.name = name;
    s.mode = SourceMode::kUndecided;
    s.given = given;
    s.input_ended = false;
    s.next = s.end = s.block.data();
    s.own_block = false;
}

}  // namespace

const char* source_file_name(const ByteSource& source)
{
    const char* name = source.name;
    if (name == nullptr || (name[0] == '-' && name[1] == '\0')) return nullptr;
    return name;
}

void source_open_fd(ByteSource& source, int fd, const char* name, const Encoding* given)
{
    open_document(source, fd, name, given);
    source.input_next = source.input_end = nullptr;
}

void source_open_memory(ByteSource& source, const void* data, std::size_t size,
                        const Encoding* given)
{
    open_document(source, -1, nullptr, given);
    source.input_next = static_cast<const unsigned char*>(data);
    source.input_end = source.input_next + size;
}

int source_refill(ByteSource& s)
{
    if (s.mode == SourceMode::kUndecided) return decide_encoding(s);
    if (s.mode == SourceMode::kConverted) return refill_converted(s);
    while (s.fd >= 0) {
        std::size_t got = read_some(s, s.block.data(), read_size(s));
        if (got > 0) {
            s.next = s.block.data();
            s.end = s.next + got;
            s.own_block = true;
            return *s.next++;
        }
    }
    s.next = s.end;
    return -1;
}

int source_read_byte(TokenHandlers* record)
{
    return source_next(record->source);
}
