// Whatever the input, what pagetxt writes is valid UTF-8 without C1
// controls, -a's styles apart: random bytes, and random bytes among markup,
// read undeclared and in every encoding, under every recorded option set.
// (The corpus and the generated documents are checked as their digests are
// taken, in recorded_output_test.cpp; the hostile inputs by robustness.py.)
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "words_options.h"

namespace {

const std::vector<std::vector<std::string>> option_sets = {
    {},
    {"-a", "-r", "-w", "20"},
    {"-8", "-i", "-I", "-l", "-d", "-x"},
    {"-s", "div p, li@0, pre", "-u", ".ad, img", "-b", "https://example.org/a/b"},
    {"-r", "-w", "1", "-a", "-i"},
};

/// Random bytes, some of them among tags and references that put them in
/// text, attribute values and link targets.
std::string random_document(std::mt19937& random)
{
    static const char* const markup[] = {
        "<p>", "<a href=\"", "\">", "</a>", "<img alt=\"", "<pre>", "&#x85;", "&#x9B;", "&#128;",
        "&#x200E;", "<input value=\"", "<li>", "<div class=\"", "<b>", "\n", " ",
    };
    std::string bytes;
    std::size_t length = 1 + random() % 600;
    while (bytes.size() < length) {
        if (random() % 4 == 0) {
            bytes += markup[random() % std::size(markup)];
        } else {
            bytes += static_cast<char>(random() % 256);
        }
    }
    return bytes;
}

TEST(ValidUtf8, RandomBytesInEveryEncodingUnderEveryOptionSet)
{
    static const char* const encodings[] = {
        nullptr, "utf-8", "windows-1252", "iso-8859-2", "koi8-u", "macintosh", "windows-1258",
        "gb18030", "gbk", "big5", "euc-jp", "iso-2022-jp", "shift_jis", "euc-kr", "utf-16be",
        "utf-16le", "x-user-defined", "iso-2022-kr",
    };
    std::mt19937 random(2027);
    for (int round = 0; round < 60; ++round) {
        std::string document = random_document(random);
        for (const char* encoding : encodings) {
            for (const auto& set : option_sets) {
                std::vector<std::string> options = set;
                if (encoding != nullptr) options.insert(options.end(), {"-c", encoding});
                ApiRendered run = render_through_api(options, document);
                SCOPED_TRACE(testing::Message() << (encoding ? encoding : "undeclared") << " "
                                                << testing::PrintToString(options) << " "
                                                << testing::PrintToString(document));
                ASSERT_EQ(utf8_fault(run.out), "");
                ASSERT_EQ(utf8_fault(run.fd3), "");
            }
        }
    }
}

}  // namespace

namespace {

TEST(ValidUtf8, TheCheckFindsWhatItLooksFor)
{
    const struct {
        std::string bytes;
        std::string fault;
    } cases[] = {
        {"plain \xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", ""},
        {"\x1B[0m\x1B[1;4mstyled\x1B[0m", ""},
        {"caf\xE9", "not UTF-8 at byte 3"},
        {"ab\xC2\x85", "a C1 control at byte 2"},
        {"\xC2\xA0\xC2\x9F", "a C1 control at byte 2"},
        {"\xED\xA0\x80", "not UTF-8 at byte 0"},      // a surrogate
        {"\xE0\x80\xAF", "not UTF-8 at byte 0"},      // overlong
        {"\xF4\x90\x80\x80", "not UTF-8 at byte 0"},  // past U+10FFFF
        {"x\xE6\x97", "not UTF-8 at byte 1"},         // cut off
        {"\x1B[31\xFF", "not UTF-8 at byte 4"},        // an unfinished style is not passed over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(utf8_fault(c.bytes), c.fault);
    }
}

}  // namespace
