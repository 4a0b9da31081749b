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

#include "harness.h"
#include "tokenizer/abandon.h"

namespace {

/// The source under test; static, as its blocks are too big for a stack.
ByteSource source;

std::string read_all()
{
    std::string bytes;
    for (int c; (c = source_next(source)) >= 0;) bytes += static_cast<char>(c);
    return bytes;
}

/// At least `length` bytes of valid UTF-8 handed out as they are: every
/// ASCII value, and characters of two, three and four bytes among them, so
/// that blocks end inside characters.
std::string every_byte_value(std::size_t length)
{
    static const char* const characters[] = {"\u00e9", "\u65e5", "\U0001F600"};
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < length; ++i) {
        bytes += i % 11 == 0 ? characters[i / 11 % 3] : std::string(1, static_cast<char>(i * 7 % 128));
    }
    return bytes;
}

TEST(ByteSource, MemoryThenTheEndForGood)
{
    std::string input = every_byte_value(1000);
    source_open_memory(source, input.data(), input.size());
    EXPECT_EQ(read_all(), input);
    EXPECT_EQ(source_next(source), -1);
    EXPECT_EQ(source_next(source), -1);

    source_open_memory(source, nullptr, 0);
    EXPECT_EQ(source_next(source), -1);
}

TEST(ByteSource, DescriptorAcrossBlocks)
{
    // A block and a half and one byte, through a file.
    std::string input = every_byte_value(kSourceBlockSize * 3 / 2 + 1);
    char path[] = "/tmp/pagetxt-source-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    lseek(fd, 0, SEEK_SET);
    unlink(path);

    source_open_fd(source, fd);
    EXPECT_EQ(read_all(), input);
    EXPECT_EQ(source_next(source), -1);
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
        source_open_fd(source, fds[0]);
        for (char c : head) ASSERT_EQ(source_next(source), static_cast<unsigned char>(c));
        ASSERT_EQ(write(fds[1], "c", 1), 1);
        EXPECT_EQ(source_next(source), 'c');
        close(fds[1]);
        EXPECT_EQ(source_next(source), -1);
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
    source_open_fd(source, fds[0]);
    std::string text = read_all();
    writer.join();
    close(fds[0]);
    EXPECT_EQ(text, head + "<meta charset=latin1>\xC3\xA9" + std::string(600, 'x'));
}

/// A file holding `bytes`, open for reading from its start, already unlinked.
int file_holding(const std::string& bytes)
{
    char path[] = "/tmp/pagetxt-source-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return fd;
    unlink(path);
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    lseek(fd, 0, SEEK_SET);
    return fd;
}

TEST(ByteSource, ConversionAtEveryBlockBoundary)
{
    // Read and converted a few bytes at a time, so that a block ends inside
    // every character, escape and invalid sequence, and the converted bytes
    // fill the block at every offset.
    const std::string fffd = "\ufffd";
    const std::string japanese = "<p>\u65e5\u672c\u8a9e \u3042\u2460 abc";
    struct Case {
        const char* label;
        const char* encoder;
        std::string page;            ///< in UTF-8
        std::string prefix, suffix;  ///< bytes before and after the encoded page
        std::string decoded_suffix;
    };
    const Case cases[] = {
        {"windows-1252", "CP1252", "<p title=\"\u00e9\u20ac\">\u00e9t\u00e9 abc\u00e9\u00e9", "",
         "\x81x\x81", "x"},  // C1 controls are left out
        {"windows-1258", "CP1258", "<p>Ti\u00ea\u0301ng Vi\u00ea\u0323t \u0111\u00e2y", "", "a\x81", "a"},
        {"windows-1255", "CP1255", "<p>\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "",
         "\xE0\xD9", "\u05d0" + fffd},
        {"shift_jis", "CP932", japanese + "\uff71", "", "\x82 \x82", fffd + " " + fffd},
        {"euc-jp", "EUC-JP-MS", japanese + "\uff71\u4e02", "", "\x8F\xB0", fffd},
        {"iso-2022-jp", "ISO-2022-JP", "<p>\u65e5\u672c\u8a9e abc \u3042", "", "\x1B$B$", fffd + fffd},  // an escape right after the page's last one, then a cut-off pair
        {"gb18030", "GB18030", "<p>\u4e2d\u6587 \U0002000B\u00a5\u00e9 x", "",
         "\x81\x30\x81 \x81", fffd + "0" + fffd + " " + fffd},
        {"big5", "BIG5-HKSCS", "<p>\u4e2d\u6587 \u00ca\u0304 \u4e00", "", "\xA4", fffd},
        {"utf-16le", "UTF-16LE", "<p>\u00e9\U0001F600 \u65e5", "\xFF\xFE",
         std::string("\x00\xDC" "a\0b", 5), fffd + "a" + fffd},
        {"utf-16be", "UTF-16BE", "<p>\u00e9\U0001F600 \u65e5", "\xFE\xFF",
         std::string("\xD8\x00\x00" "a", 4), fffd + "a"},
    };
    for (const Case& c : cases) {
        const Encoding* given = c.prefix.empty() ? find_encoding(c.label) : nullptr;
        for (std::size_t limit : {1, 2, 3, 4, 5, 6, 7, 8, 11, 16}) {
            // Past the first bytes, which are gathered before any is handed
            // out, blocks end every `limit` bytes: the page is shifted
            // against them by a pad of every length up to `limit`.
            for (std::size_t shift = 0; shift < limit; ++shift) {
                SCOPED_TRACE(testing::Message() << c.label << ", " << limit
                                                << " bytes at a time, shifted by " << shift);
                const std::string page = std::string(kPrescanSize + shift, ' ') + c.page;
                int fd = file_holding(c.prefix + encode_as(page, c.encoder) + c.suffix);
                ASSERT_GE(fd, 0);
                source.block_limit = limit;
                source_open_fd(source, fd, nullptr, given);
                std::string got = read_all();
                source.block_limit = kSourceBlockSize;
                close(fd);
                ASSERT_EQ(got, page + c.decoded_suffix);
            }
        }
    }
}

TEST(ByteSource, ConvertedMemoryAndDescriptorAgree)
{
    // Many blocks: a declared page whose text grows by half when converted.
    std::string page = "<meta charset=latin1>";
    for (int i = 0; i < 40000; ++i) page += i % 7 == 0 ? "\xE9\xE8 \x80\n" : "text\xE0";
    std::string from_memory;
    source_open_memory(source, page.data(), page.size());
    from_memory = read_all();
    int fd = file_holding(page);
    ASSERT_GE(fd, 0);
    source_open_fd(source, fd);
    std::string from_descriptor = read_all();
    close(fd);
    EXPECT_GT(from_memory.size(), page.size() + page.size() / 4);
    EXPECT_TRUE(from_memory == from_descriptor);
    EXPECT_EQ(from_memory.substr(0, 36), "<meta charset=latin1>\u00e9\u00e8 \u20ac\ntext\u00e0");
}

TEST(ByteSourceDeathTest, ReadErrorEndsTheDocument)
{
    int fd = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string error = std::strerror(EISDIR);
    // Exit status 1: the document ended, the source is at its end, the run is to fail.
    auto read_from = [fd](const char* name) {
        source_open_fd(source, fd, name);
        try {
            source_next(source);
        } catch (DocumentAbandoned& abandoned) {
            const std::size_t length = end_line(abandoned.message);
            if (std::fwrite(abandoned.message.text, 1, length, stderr) != length) std::_Exit(4);
            std::fflush(stderr);
            std::_Exit(source_next(source) == -1 ? 1 : 3);
        }
        std::_Exit(2);
    };
    EXPECT_EXIT(read_from(nullptr), testing::ExitedWithCode(1), "^pagetxt: read: " + error + "\n$");
    EXPECT_EXIT(read_from("dir/page.html"), testing::ExitedWithCode(1),
                "^pagetxt: dir/page.html: " + error + "\n$");
    close(fd);
}

}  // namespace
