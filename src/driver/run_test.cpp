#include "driver/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "in_process.h"

namespace {

/// While set, every allocation through operator new fails, as when memory
/// runs out inside a standard container.
bool refuse_allocations = false;

}  // namespace

void* operator new(std::size_t size)
{
    if (!refuse_allocations) {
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

TEST(Run, NothingOfOneRunReachesTheNext)
{
    const std::string html = "<ul><li><a href=p>x</a> <b>y</b><pre>z\n</pre>";
    InProcessRun fresh;
    fresh.feed(html);
    const std::string expected = fresh.finish();
    {
        // Left unfinished: elements open, a style on, a word pending, a base
        // and references held, output suspended, the script reader in place.
        InProcessRun busy(
            {"-a", "-d", "-i", "-x", "-r", "-w", "9", "-b", "s://h/", "-s", "td", "-u", "i"});
        busy.feed("<base href=s://d/><table><tr><td><b><a href=q>" + std::string(3000, 'w') +
                  "</a><i><img src=m></i><script>x");
    }
    InProcessRun again;
    again.feed(html);
    EXPECT_EQ(again.finish(), expected);
    EXPECT_EQ(again.fd3, "");
}

}  // namespace
