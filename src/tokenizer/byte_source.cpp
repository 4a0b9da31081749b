#include "tokenizer/byte_source.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "driver/fatal.h"

ByteSource byte_source;

void source_open_fd(int fd, const char* name)
{
    byte_source.fd = fd;
    byte_source.name = name;
    byte_source.next = byte_source.end = byte_source.block.data();
}

void source_open_memory(const void* data, std::size_t size)
{
    byte_source.fd = -1;
    byte_source.name = nullptr;
    byte_source.next = static_cast<const unsigned char*>(data);
    byte_source.end = byte_source.next + size;
}

int source_refill()
{
    ByteSource& s = byte_source;
    while (s.fd >= 0) {
        ssize_t got = read(s.fd, s.block.data(), s.block.size());
        if (got > 0) {
            s.next = s.block.data();
            s.end = s.next + got;
            return *s.next++;
        }
        if (got == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A non-blocking descriptor handed to us: wait instead of spinning.
            pollfd wait{s.fd, POLLIN, 0};
            poll(&wait, 1, -1);
            continue;
        }
        // Ending quietly would pass a truncated document off as a whole one.
        s.fd = -1;
        s.next = s.end;
        document_error_errno("%s", s.name != nullptr ? s.name : "read");
    }
    s.fd = -1;
    s.next = s.end;
    return -1;
}

int source_read_byte()
{
    return source_next();
}
