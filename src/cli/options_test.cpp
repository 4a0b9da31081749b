/*
 * Checks what command-line words do to the library's settings, in tables of words and expected
 * results. Each case passes its own words through scanned(). The letter options are then compared
 * as one string built by toggles(), the rest field by field.
 */
#include "cli/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/options_object.h"
#include "words_options.h"

namespace {

/// The settings the words make, as the library keeps them.
Settings scanned(const std::vector<std::string>& words)
{
    return options_from_words(words)->settings;
}

/// The toggles of a scan as letters, in a fixed order: "adiIlrx".
std::string toggles(const Settings& s)
{
    // Only the final state of the fields shows, not the order of the words: -xIidlra reads back as
    // "adiIlrx".
    std::string on;
    if (s.ansi_enabled) on += 'a';
    if (s.unique_links) on += 'd';
    if (s.show_link_numbers) on += 'i';
    if (s.show_link_urls) on += 'I';
    if (s.list_links) on += 'l';
    if (s.wrap_words) on += 'r';
    if (s.export_links) on += 'x';
    return on;
}

TEST(Options, Toggles)
{
    // A letter flips its setting each time it comes, so -aa ends off, while -d -dd flips three
    // times and ends on.
    struct Case {
        std::vector<std::string> words;
        const char* on;
    } cases[] = {
        {{}, ""},
        {{"-a"}, "a"},
        {{"-aa"}, ""},
        {{"-a", "-a"}, ""},
        {{"-ar"}, "ar"},
        {{"-xIidlra"}, "adiIlrx"},
        {{"-d", "-dd"}, "d"},
        {{"file.html", "-a"}, ""},
        {{"-r", "--", "-a"}, "r"},
        {{"-r", "-", "-a"}, "r"},
        {{"-s", "-a"}, ""},       // the word after -s is its argument
        {{"-sa", "-i"}, "i"},     // "a" is the argument of -s
        {{"-w", "9", "-l"}, "l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(toggles(scanned(c.words)), c.on);
    }
}

TEST(Options, Width)
{
    // The number may be joined to -w or be the next word. Text after the digits is ignored,
    // leading blanks and a plus sign are accepted, and the last -w counts.
    struct Case {
        std::vector<std::string> words;
        std::int32_t width;
    } cases[] = {
        {{}, 77},
        {{"-w80"}, 80},
        {{"-w", "80"}, 80},
        {{"-xw80"}, 80},
        {{"-w", "80abc"}, 80},
        {{"-w", "  +12"}, 12},
        {{"-w", "1"}, 1},
        {{"-w", "2147483647"}, 2147483647},
        {{"-w", "5", "-w", "6"}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        Settings s = scanned(c.words);
        EXPECT_EQ(s.term_width, c.width);
    }
    // In one word, x still toggles before w takes the remaining "80" as its argument.
    EXPECT_EQ(toggles(scanned({"-xw80"})), "x");
}

TEST(Options, EightBitForms)
{
    Settings plain = scanned({});
    EXPECT_STREQ(plain.rule_string, "-");
    EXPECT_STREQ(plain.bullet_string, "* ");
    // Unlike the letters, -8 does not toggle: giving it twice keeps the same strings.
    for (const auto& words : {std::vector<std::string>{"-8"}, {"-88"}, {"-8", "-8"}}) {
        Settings s = scanned(words);
        EXPECT_STREQ(s.rule_string, "\xE2\x94\x80");
        EXPECT_STREQ(s.bullet_string, "\xE2\x80\xA2 ");
    }
}

}  // namespace

namespace {

TEST(Options, BaseIsParsedAndTheLastOneCounts)
{
    struct Case {
        std::vector<std::string> words;
        const char* host_path;  ///< of the base; null when none is set
    } cases[] = {
        {{}, nullptr},
        {{"-b", "s://h/d/"}, "h/d/"},
        {{"-bs://h/d/"}, "h/d/"},
        {{"-b", "s://a/", "-b", "s://b/x"}, "b/x"},
        {{"-b", "m:a/b"}, "a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "none" : c.words.back());
        Settings s = scanned(c.words);
        // Stops here on a mismatch, so host and path are not read from a base that was never set.
        ASSERT_EQ(s.base_uri_set, c.host_path != nullptr);
        if (c.host_path != nullptr) {
            EXPECT_EQ(std::string(s.base_uri.host) + s.base_uri.path, c.host_path);
        }
    }
}

}  // namespace
