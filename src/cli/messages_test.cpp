/*
 * Checks that the command line's messages keep within a 4096-byte room, end on a whole UTF-8
 * character and match what the library's setter stores.
 */
#include "cli/messages.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "pagetxt.h"

namespace {

std::string repeat(const std::string& unit, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// A message too long for its room is cut, and never inside a character.
TEST(Messages, ProblemsAreCutToTheRoomAtACharactersStart)
{
    // Of the room's 4095 usable bytes the prefix takes 9 and the line end one, which leaves 4085
    // for x. Two-byte characters fill 4086 exactly, so the last whole one gives way to the line
    // end: 2042 stay.
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"unknown option -q", "pagetxt: unknown option -q"},
        {std::string(10000, 'x'), "pagetxt: " + std::string(4085, 'x')},
        {repeat("\xC3\xA9", 5000), "pagetxt: " + repeat("\xC3\xA9", 2042)},
        {repeat("\xE2\x82\xAC", 5000), "pagetxt: " + repeat("\xE2\x82\xAC", 1361)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        char room[4096];
        EXPECT_EQ(std::string(format_problem(room, "%s", c.text.c_str())), c.expected);
    }
    char room[4096];
    EXPECT_EQ(std::string(error_line(room, "descriptor 3", EBADF)),
              "pagetxt: descriptor 3: " + std::string(std::strerror(EBADF)));
}

// The command line's own messages are cut where the library cuts its own.
TEST(Messages, CutAsTheLibraryCuts)
{
    pagetxt_options* options = pagetxt_options_new();
    ASSERT_NE(options, nullptr);
    // The prefix and the URI's start take 47 bytes, so 1349 three-byte characters fit and a lone
    // lead byte follows, which the line end replaces.
    for (const std::string& tail : {std::string(5000, 'x'), repeat("\xE2\x82\xAC", 2000)}) {
        const std::string uri = "http://" + tail;
        ASSERT_EQ(pagetxt_options_set_base(options, uri.c_str()), PAGETXT_BAD_OPTION);
        char room[4096];
        EXPECT_EQ(std::string(format_problem(room, "-b: malformed or overlong URI: %s", uri.c_str())),
                  pagetxt_options_message(options));
    }
    pagetxt_options_free(options);
}

}  // namespace
