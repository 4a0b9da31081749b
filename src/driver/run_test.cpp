#include "driver/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <gtest/gtest.h>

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

TEST(RunDeathTest, ContainerOutOfMemoryEndsAsTheWrappersDo)
{
    EXPECT_EXIT(run_without_memory(), testing::ExitedWithCode(1),
                "^pagetxt: realloc: " + std::string(std::strerror(ENOMEM)) + "\n$");
}

}  // namespace
