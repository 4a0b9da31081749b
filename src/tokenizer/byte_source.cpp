#include "tokenizer/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "tokenizer/abandon.h"

namespace {

/// Nothing more is read or handed out: the document is to end.
void stop_input(ByteSource& s)
{
    s.fd = -1;
    s.next = s.end;
    s.input_next = s.input_end;
    s.input_ended = true;
}

/// A read error ends the document: ending quietly would pass a truncated
/// document off as a whole one.
[[noreturn]] void read_failed(ByteSource& s)
{
    stop_input(s);
    document_error_errno("%s", s.name != nullptr ? ShownName(s.name).text : "read");
}

/// `read_some` from a library caller's reader, out of line so that the
/// descriptor's loop stays as small as it is.
__attribute__((noinline)) std::size_t read_from_reader(ByteSource& s, unsigned char* to,
                                                       std::size_t size)
{
    ssize_t got = s.reader(s.reader_context, to, size);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0) read_failed(s);
    s.fd = -1;
    return 0;
}

/// Up to `size` bytes from the descriptor into `to`; 0 at its end, after
/// which the source reads from nowhere.
std::size_t read_some(ByteSource& s, unsigned char* to, std::size_t size)
{
    if (s.reader != nullptr) return read_from_reader(s, to, size);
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
        read_failed(s);
    }
    s.fd = -1;
    return 0;
}

std::size_t read_size(const ByteSource& s)
{
    return std::min(s.block.size(), s.block_limit);
}

/// Input bytes read at a time for decoding: a quarter of a block, which
/// decodes to at most three quarters, so that a decoded page touches no
/// more memory than one read in place.
std::size_t decode_read_size(const ByteSource& s)
{
    return std::min(s.raw.size() / 4, s.block_limit);
}

/// Decodes the next block; more input is read while none is ready.
int refill_decoded(ByteSource& s)
{
    std::size_t room = std::max(kDecodeRoomMin, read_size(s));
    for (;;) {
        std::size_t made = decode_to_utf8(s.decoder, s.input_next, s.input_end, s.input_ended,
                                          s.block.data(), room);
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
        // The decoder holds what it has not written; the rest is read anew.
        auto pending = static_cast<std::size_t>(s.input_end - s.input_next);
        std::memmove(s.raw.data(), s.input_next, pending);
        std::size_t wanted = std::min(decode_read_size(s), s.raw.size() - pending);
        std::size_t got = read_some(s, s.raw.data() + pending, wanted);
        s.input_next = s.raw.data();
        s.input_end = s.input_next + pending + got;
        s.input_ended = got == 0;
    }
}

/// Whether `at` lies in the source's `block`, rather than in a memory
/// source's own bytes.
bool in_block(const ByteSource& s, const unsigned char* at)
{
    return at >= s.block.data() && at < s.block.data() + s.block.size();
}

/// From here on the document is decoded: the input not handed out moves
/// out of `block`, which is to hold the decoded bytes.
int start_decoding(ByteSource& s)
{
    s.mode = SourceMode::kDecoded;
    auto have = static_cast<std::size_t>(s.input_end - s.input_next);
    if (in_block(s, s.input_next)) {
        std::memmove(s.raw.data(), s.input_next, have);
        s.input_next = s.raw.data();
        s.input_end = s.input_next + have;
    }
    s.input_ended = s.fd < 0;
    s.next = s.end = s.block.data();
    return refill_decoded(s);
}

/// Hands out the input as far as it is whole UTF-8 characters other than
/// the C1 controls; a character the read cut off waits for the next read,
/// and anything else is decoded.
int refill_in_place(ByteSource& s)
{
    for (;;) {
        if (s.input_next == s.input_end && s.fd >= 0) {
            std::memcpy(s.block.data(), s.carry.data(), s.carry_count);
            std::size_t got = read_some(s, s.block.data() + s.carry_count,
                                        std::max(read_size(s), s.carry_count + 1) - s.carry_count);
            s.input_next = s.block.data();
            s.input_end = s.input_next + s.carry_count + got;
            s.carry_count = 0;
        }
        auto size = static_cast<std::size_t>(s.input_end - s.input_next);
        if (size == 0) {
            s.next = s.end;
            return -1;
        }
        Utf8Prefix prefix = clean_utf8_prefix(s.input_next, size);
        bool more = s.fd >= 0;
        if (prefix.clean == 0 && !(prefix.cut && more)) return start_decoding(s);
        s.next = s.input_next;
        s.end = s.next + prefix.clean;
        s.own_block = in_block(s, s.input_next);
        s.input_next = s.end;
        if (prefix.cut && more) {
            // At most three bytes, outside what is handed out.
            s.carry_count = size - prefix.clean;
            std::memcpy(s.carry.data(), s.input_next, s.carry_count);
            s.input_next = s.input_end;
        }
        if (s.next != s.end) return *s.next++;
    }
}

/// The first refill of a document: its first bytes decide its encoding.
int decide_encoding(ByteSource& s)
{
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
    const Encoding* chosen = choose_encoding(
        s.input_next, static_cast<std::size_t>(s.input_end - s.input_next), s.given, mark);
    s.input_next += mark;
    const Encoding& encoding = chosen != nullptr ? *chosen : undeclared_encoding();
    decoder_start(s.decoder, encoding);
    if (encoding.decoding == Decoding::kUtf8 || encoding.decoding == Decoding::kUndeclared) {
        s.mode = SourceMode::kInPlace;
        return refill_in_place(s);
    }
    return start_decoding(s);
}

void open_document(ByteSource& s, int fd, const char* name, const Encoding* given)
{
    s.fd = fd;
    s.reader = nullptr;
    s.name = name;
    s.mode = SourceMode::kUndecided;
    s.given = given;
    s.input_ended = false;
    s.carry_count = 0;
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

void source_open_reader(ByteSource& source, SourceReader reader, void* context,
                        const Encoding* given)
{
    source_open_fd(source, 0, nullptr, given);
    source.reader = reader;
    source.reader_context = context;
}

void source_open_memory(ByteSource& source, const void* data, std::size_t size,
                        const Encoding* given)
{
    open_document(source, -1, nullptr, given);
    source.input_next = static_cast<const unsigned char*>(data);
    source.input_end = source.input_next + size;
}

// Out of line: inlined into the per-byte readers it would cost them their
// fast path's registers.
__attribute__((noinline)) int source_refill(ByteSource& s)
{
    if (s.mode == SourceMode::kUndecided) return decide_encoding(s);
    if (s.mode == SourceMode::kDecoded) return refill_decoded(s);
    return refill_in_place(s);
}

