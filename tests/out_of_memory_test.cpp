// The program when memory runs out: the message of a failed realloc, after
// the text. Every allocation of the test binary goes through the operator
// new here, which the library's tests refuse through too.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/program.h"
#include "document/element_stack.h"

namespace {

/// While set, every allocation through operator new fails, as when memory
/// runs out inside a standard container.
bool refuse_allocations = false;

}  // namespace

/// Allocations of this many bytes or more fail; the library's tests set it too.
std::size_t refuse_from_size = SIZE_MAX;

void* operator new(std::size_t size)
{
    if (!refuse_allocations && size < refuse_from_size) {
        if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

void run_without_memory()
{
    char program[] = "pagetxt";
    char* argv[] = {program, nullptr};
    refuse_allocations = true;
    pagetxt_main(1, argv);
}

TEST(RunDeathTest, ContainerOutOfMemoryEndsTheRunAsAFailedRealloc)
{
    EXPECT_EXIT(run_without_memory(), testing::ExitedWithCode(1),
                "^pagetxt: realloc: " + std::string(std::strerror(ENOMEM)) + "\n$");
}

TEST(RunDeathTest, TextWrittenBeforeMemoryRunsOutIsKept)
{
    // The -d index of the hidden references grows past the largest block a
    // run makes at its start (the stack's reserve), and that one growth is
    // refused: the paragraph before it, still in the output block, must go
    // out before the message.
    const std::size_t largest_at_start = sizeof(OpenElement) * (kMaxDepth + 1);
    std::string page = "<p>written before</p>";
    for (std::size_t i = 0; i * sizeof(std::uint64_t) * 2 <= 2 * largest_at_start; ++i) {
        page += "<a hidden href=" + std::to_string(i) + "></a>";
    }
    char in_path[] = "/tmp/pagetxt-memory-in-XXXXXX";
    char out_path[] = "/tmp/pagetxt-memory-out-XXXXXX";
    int in_fd = mkstemp(in_path);
    int out_fd = mkstemp(out_path);
    ASSERT_GE(in_fd, 0);
    ASSERT_GE(out_fd, 0);
    ASSERT_EQ(write(in_fd, page.data(), page.size()), static_cast<ssize_t>(page.size()));
    close(in_fd);
    auto render = [&] {
        dup2(out_fd, 1);
        refuse_from_size = largest_at_start + 1;
        char program[] = "pagetxt";
        char links[] = "-ld";
        char* argv[] = {program, links, in_path, nullptr};
        pagetxt_main(3, argv);
    };
    EXPECT_EXIT(render(), testing::ExitedWithCode(1),
                "^pagetxt: realloc: " + std::string(std::strerror(ENOMEM)) + "\n$");
    char got[64] = {};
    EXPECT_GT(pread(out_fd, got, sizeof got - 1, 0), 0);
    EXPECT_EQ(std::string(got), "  written before\n\n");
    close(out_fd);
    unlink(in_path);
    unlink(out_path);
}

}  // namespace
