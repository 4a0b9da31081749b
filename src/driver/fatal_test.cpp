/*
 * Runs each fatal call in a child process and matches its exit status and standard error text
 * against a pattern.
 */
#include "driver/fatal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/run.h"
#include "driver/settings.h"
#include "render/output_writer.h"

namespace {

TEST(FatalDeathTest, Messages)
{
    EXPECT_EXIT(fatal(1, "max node depth reached: %d", 4096), testing::ExitedWithCode(1),
                "^pagetxt: max node depth reached: 4096\n$");
    // A null format still gives the prefix and the newline.
    EXPECT_EXIT(fatal(3, nullptr), testing::ExitedWithCode(3), "^pagetxt: \n$");
    EXPECT_EXIT(
        {
            errno = ENOENT;
            fatal_errno(1, "open %s", "x");
        },
        testing::ExitedWithCode(1), "^pagetxt: open x: " + std::string(std::strerror(ENOENT)) + "\n$");
    // With a null format the error text directly follows the prefix, with no second colon.
    EXPECT_EXIT(
        {
            errno = EISDIR;
            fatal_errno(2, nullptr);
        },
        testing::ExitedWithCode(2), "^pagetxt: " + std::string(std::strerror(EISDIR)) + "\n$");
}

TEST(FatalDeathTest, LongMessageStillEndsItsLine)
{
    // The pattern x+ accepts a message cut at any length, but the newline must survive.
    std::string long_text(10000, 'x');
    EXPECT_EXIT(fatal(1, "%s", long_text.c_str()), testing::ExitedWithCode(1), "^pagetxt: x+\n$");
}

}  // namespace
