/*
 * Passes bytes through a stream's block and checks what arrives in a string, in a pipe, or
 * nowhere. Bytes wait in the block until it fills or is flushed, so each test flushes before its
 * last checks. The streams are static, which keeps their 64 KiB blocks off the stack.
 */
#include "render/output_stream.h"

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

std::string pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

TEST(OutputStream, KeepsOrderAcrossBlocks)
{
    static OutputStream stream;
    std::string memory;
    stream.memory = &memory;
    std::string expected;
    // Single bytes, a write that fits, one that straddles the block and one
    // larger than a block, so every path of stream_write is taken.
    for (int i = 0; i < 10; ++i) {
        stream_put(stream, '0');
        expected += '0';
    }
    // With 10 bytes held, 100 fits; 65486 exceeds the 65426 left, so the 110 held go out first;
    // 196608 bypasses the block; 7 is held.
    const std::size_t lengths[] = {100, kStreamBlockSize - 50, 3 * kStreamBlockSize, 7};
    for (std::size_t length : lengths) {
        std::string chunk = pattern(length);
        stream_write(stream, chunk.data(), chunk.size());
        expected += chunk;
    }
    // Starting from 7 held bytes, the block fills and goes out once, leaving 10 behind.
    for (std::size_t i = 0; i < kStreamBlockSize + 3; ++i) {
        stream_put(stream, 'z');
        expected += 'z';
    }
    EXPECT_LT(memory.size(), expected.size());  // still buffering
    stream_flush(stream);
    EXPECT_EQ(memory, expected);
    EXPECT_EQ(stream.used, 0u);
}

TEST(OutputStream, WritesToItsDescriptor)
{
    static OutputStream stream;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    stream.fd = fds[1];
    stream_write(stream, "hello ", 6);
    stream_put(stream, 'x');
    stream_flush(stream);
    close(fds[1]);
    char got[16] = {};
    EXPECT_EQ(read(fds[0], got, sizeof got), 7);
    EXPECT_STREQ(got, "hello x");
    close(fds[0]);
}

TEST(OutputStream, WriteErrorsAreIgnored)
{
    static OutputStream stream;
    stream.fd = open("/dev/null", O_RDONLY);  // writing to it fails
    ASSERT_GE(stream.fd, 0);
    // Four bytes fit the block, so the write fails only at the flush.
    stream_write(stream, "lost", 4);
    stream_flush(stream);
    EXPECT_EQ(stream.used, 0u);
    close(stream.fd);

    stream.fd = -1;
    stream_write(stream, "dropped", 7);
    stream_flush(stream);
    EXPECT_EQ(stream.used, 0u);
}

}  // namespace
