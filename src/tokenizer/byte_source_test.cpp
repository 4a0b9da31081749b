#include "tokenizer/byte_source.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/fatal.h"

namespace {

std::string read_all()
{
    std::string bytes;
    for (int c; (c = source_read_byte()) >= 0;) bytes += static_cast<char>(c);
    return bytes;
}

std::string every_byte_value(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 % 256);
    return bytes;
}

TEST(ByteSource, MemoryThenTheEndForGood)
{
    std::string input = every_byte_value(1000);
    source_open_memory(input.data(), input.size());
    EXPECT_EQ(read_all(), input);
    EXPECT_EQ(source_read_byte(), -1);
    EXPECT_EQ(source_read_byte(), -1);

    source_open_memory(nullptr, 0);
    EXPECT_EQ(source_read_byte(), -1);
}

TEST(ByteSource, DescriptorAcrossBlocks)
{
    // A block and a half and one byte, through a file, bytes of every value.
    std::string input = every_byte_value(SourceBlockSize * 3 / 2 + 1);
    char path[] = "/tmp/pagetxt-source-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    lseek(fd, 0, SEEK_SET);
    unlink(path);

    source_open_fd(fd);
    EXPECT_EQ(read_all(), input);
    EXPECT_EQ(source_read_byte(), -1);
    close(fd);
}

TEST(ByteSource, PipeDeliversPartialReads)
{
    // Once the first bytes are there, each read is handed out as it comes,
    // whether the bytes pass unchanged or are converted.
    for (const std::string& head : {std::string(1100, 'a'), "<meta charset=latin1>" + std::string(1100, 'a')}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
        source_open_fd(fds[0]);
        for (char c : head) ASSERT_EQ(source_read_byte(), static_cast<unsigned char>(c));
        ASSERT_EQ(write(fds[1], "c", 1), 1);
        EXPECT_EQ(source_read_byte(), 'c');
        close(fds[1]);
        EXPECT_EQ(source_read_byte(), -1);
        close(fds[0]);
    }
}

TEST(ByteSource, FirstBytesWaitForTheDeclaration)
{
    // A declaration may come in a later write than the first bytes: nothing
    // is handed out before the prescan's share of bytes, or the end, is there.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string head(600, ' ');
    const std::string rest = "<meta charset=latin1>\xE9" + std::string(600, 'x');
    ASSERT_EQ(write(fds[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
        close(fds[1]);
    });
    source_open_fd(fds[0]);
    std::string text = read_all();
    writer.join();
    close(fds[0]);
    EXPECT_EQ(text, head + "<meta charset=latin1>\xC3\xA9" + std::string(600, 'x'));
}

TEST(ByteSourceDeathTest, ReadErrorEndsTheDocument)
{
    int fd = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string error = std::strerror(EISDIR);
    // Exit status 1: the document ended, the source is at its end, the run is to fail.
    auto read_from = [fd](const char* name) {
        source_open_fd(fd, name);
        try {
            source_read_byte();
        } catch (const DocumentAbandoned&) {
            std::_Exit(source_read_byte() == -1 && errors.exit_status == 1 ? 1 : 3);
        }
        std::_Exit(2);
    };
    EXPECT_EXIT(read_from(nullptr), testing::ExitedWithCode(1), "^pagetxt: read: " + error + "\n$");
    EXPECT_EXIT(read_from("dir/page.html"), testing::ExitedWithCode(1),
                "^pagetxt: dir/page.html: " + error + "\n$");
    close(fd);
}

}  // namespace
