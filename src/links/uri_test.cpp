/*
 * Checks link handling in three stages: splitting a URI into fields, cleaning a link target, and
 * merging a target with its base page. Most tests walk a table of cases, and a scoped trace names
 * the case that failed. Parsed records are flattened into one string, so a single comparison
 * covers every field. The cleaning and resolving tests also compare pointers, because the
 * functions return either the caller's own text or a buffer the caller supplied.
 */
#include "links/uri.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>


namespace {

/// The seven fields joined with "|", in record order.
std::string fields(const ParsedUri& uri)
{
    return std::string(uri.scheme) + "|" + uri.userinfo + "|" + uri.host + "|" + uri.port + "|" + uri.path +
           "|" + uri.query + "|" + uri.fragment;
}

std::string repeat(std::size_t count, char c = 'a')
{
    return std::string(count, c);
}

/// `prefix` then `count` bytes `c`.
std::string repeat_after(const char* prefix, std::size_t count, char c = 'a')
{
    // append returns a reference to the temporary string; returning by value copies the text out
    // before that temporary dies.
    return std::string(prefix).append(count, c);
}

struct ParseCase {
    std::string text;
    std::string expected;  ///< as `fields` joins them
};

// The long cases sit at the accepted lengths: 47 bytes of scheme with its delimiter, 255 of
// userinfo, 255 of host counting the brackets, and 1023 of path or query.
TEST(ParseUri, SplitsIntoFields)
{
    const std::vector<ParseCase> cases = {
        {"s://u@h:81/p?q#f", "s://|u|h|81|/p|q|f"},
        {"m:a/b", "m:||||a/b||"},
        {"s:/x", "s:||||/x||"},
        {"1a:b", "1a:||||b||"},
        {"+.-:x", "+.-:||||x||"},
        {"a b:c", "||||a b:c||"},
        {":x", "||||:x||"},
        {"a/b", "||||a/b||"},
        {"?q", "|||||q|"},
        {"#f", "||||||f"},
        {"", "||||||"},
        {" g ", "|||| g ||"},
        {"S://H/%7E?%41", "S://||H||/%7E|%41|"},
        {"//h/x", "||h||/x||"},
        {"//", "||||||"},
        {"s://h", "s://||h||||"},
        {"s:///e/x", "s://||||/e/x||"},
        {"s://a:b@h", "s://|a:b|h||||"},
        {"s://u@", "s://|u|||||"},
        {"s://h/a@b", "s://||h||/a@b||"},
        {"s://h?a@b", "s://||h|||a@b|"},
        {"s://h?a?b#c", "s://||h|||a?b|c"},
        {"s://h#a#b?c", "s://||h||||a#b?c"},
        {"s://h/p?#", "s://||h||/p||"},
        {"s://h:/p", "s://||h||/p||"},
        {"s://h:", "s://||h||||"},
        {"s://h:+80/p", "s://||h|+80|/p||"},
        {"s://h: 80", "s://||h| 80|||"},
        {"s://h:1", "s://||h|1|||"},
        {"s://h:65535", "s://||h|65535|||"},
        {"s://h:00080", "s://||h|00080|||"},
        {"s://[ab]/", "s://||[ab]||/||"},
        {"s://[::1]:8080/p", "s://||[::1]|8080|/p||"},
        {"s://[ab]x/y", "s://||[ab]||x/y||"},
        {"s://[a/b]?q", "s://||[a/b]|||q|"},
        {repeat(44) + "://h", repeat(44) + "://||h||||"},
        {repeat(46) + ":x", repeat(46) + ":||||x||"},
        {repeat_after("s://", 255) + "@h", repeat_after("s://|", 255) + "|h||||"},
        {repeat_after("s://", 255), repeat_after("s://||", 255) + "||||"},
        {repeat_after("s://[", 253) + "]", repeat_after("s://||[", 253) + "]||||"},
        {repeat(1023), repeat_after("||||", 1023) + "||"},
        {repeat_after("?", 1023), repeat_after("|||||", 1023) + "|"},
        {repeat_after("#", 1022, '#'), repeat_after("||||||", 1022, '#')},
    };
    for (const ParseCase& c : cases) {
        // Some inputs exceed a thousand bytes, so the trace shows just their first 60.
        SCOPED_TRACE(c.text.substr(0, 60));
        // Start from a filled record: every field must be emptied first.
        ParsedUri uri;
        // ASSERT ends the test here if the filling parse fails, since the comparison below would
        // then prove nothing about leftovers.
        ASSERT_EQ(parse_uri("z://zu@zh:9/zp?zq#zf", uri), 0);
        EXPECT_EQ(parse_uri(c.text.c_str(), uri), 0);
        EXPECT_EQ(fields(uri), c.expected);
    }
}

// Mostly near misses of the accepted cases: one byte too many in a field, port 0 or 65536, a sixth
// port digit as in "000080", and brackets that are unclosed or hold fewer than two characters.
TEST(ParseUri, FailsOverLimitsAndOnBadPortsOrBrackets)
{
    const std::vector<std::string> cases = {
        repeat(45) + "://h",
        repeat(47) + ":x",
        repeat_after("s://", 256) + "@h",
        repeat_after("s://", 256),
        repeat_after("s://[", 254) + "]",
        repeat(1024),
        repeat_after("s://h/", 1023),
        repeat_after("?", 1024),
        repeat_after("#", 1024),
        repeat_after("s://h?#", 1023, '#') + "#",
        "s://h:0/",
        "s://h:65536/",
        "s://h:123456/",
        "s://h:000080",
        "s://h:8a/",
        "s://h:80 ",
        "s://h:-1",
        "s://h: ",
        "s://h:+",
        "s://h:0x50",
        "s://[a]/",
        "s://[]",
        "s://[ab/",
        "//[a]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        ParsedUri uri;
        // The return value alone is checked; what a failed parse leaves in the record is not part
        // of this test.
        EXPECT_EQ(parse_uri(text.c_str(), uri), -1);
    }
}

// At least one scheme character must precede the colon, and a digit or "." may come first. Any
// other character before it ends the search: "a/b:c" has no scheme because of the slash, and
// non-ASCII bytes do not count.
TEST(UriHasScheme, SchemeCharactersThenColon)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"s:", true},      {"A+b-c.d:x", true}, {"1a:b", true},  {".:", true},
        {"", false},       {":a", false},       {"abc", false},  {"a b:c", false},
        {"a/b:c", false},  {"//h:1", false},    {"a?:", false},  {"\xc3\xa9:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(uri_has_scheme(c.text), c.expected);
    }
}

// Since an empty `expected` stands for the untouched target, this table cannot express an empty
// result or one returned from the cleaning buffer. The last test of the file covers those.
struct ResolveCase {
    const char* base;
    std::string target;
    std::string expected;  ///< empty: the target itself is returned
};

/// Resolves every case against its base: a composed result must come from
/// the caller's buffer, a fallback must be the very pointer passed in.
void check_resolve(const std::vector<ResolveCase>& cases)
{
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(std::string(c.base ? c.base : "(no base)") + " <- " + c.target.substr(0, 60));
        ParsedUri base{};
        if (c.base != nullptr) {
            // ASSERT returns from this helper, not from the calling test, so a base that fails to
            // parse skips the remaining cases.
            ASSERT_EQ(parse_uri(c.base, base), 0);
        }
        // Both buffers are new for each case, so no result can come from an earlier one.
        char resolved[kResolvedMax];
        std::string cleaned;
        const char* result = resolve_link_target(c.target.c_str(), c.target.size(),
                                                 c.base != nullptr ? &base : nullptr, resolved, cleaned);
        if (c.expected.empty()) {
            // Compares addresses, not text: a copy with equal contents would fail.
            EXPECT_EQ(result, c.target.c_str());
        } else {
            EXPECT_EQ(result, resolved);
            EXPECT_EQ(std::string(result), c.expected);
        }
    }
}

TEST(ResolveLinkTarget, MergesWithTheBase)
{
    const char* base = "s://h/d/f?q#x";
    check_resolve({
        {base, "g", "s://h/d/g"},
        {base, "./g", "s://h/d/./g"},
        {base, "../g", "s://h/d/../g"},
        {base, "/g", "s://h/g"},
        {base, "//k/m", "s://k/m"},
        {base, "//k", "s://k"},
        {base, "//u@k:1?y#z", "s://u@k:1?y#z"},
        {base, "?y", "s://h/d/f?y"},
        {base, "#z", "s://h/d/f?q#z"},
        {base, "g?", "s://h/d/g"},
        {base, "g#", "s://h/d/g"},
        {base, "g?y#z#w", "s://h/d/g?y#z#w"},
        {base, " g", "s://h/d/g"},
        {base, "\t\n g\r\nh i\x01 \x0c", "s://h/d/gh i"},
        {base, "g\x01h\x7f", "s://h/d/g\x01h\x7f"},
        {base, "%2E/G", "s://h/d/%2E/G"},
        {"s://h", "g", "s://h/g"},
        {"s://h", "?y", "s://h?y"},
        {"s://u@h:81/p", "q", "s://u@h:81/q"},
        {"s://h/d/", "g", "s://h/d/g"},
        {"s://[ab]x", "g", "s://[ab]/g"},
        {"s://[ab]x/y", "g", "s://[ab]/x/g"},
        {"m:a/b", "c", "m:a/c"},
        {"m:a", "c", "m:c"},
        {"m:a", "/c", "m:/c"},
        {"s:///e/x", "y", "s:///e/y"},
    });
}

// Falling back covers a target with its own scheme, a target that does not parse, a missing base
// and a base without a scheme.
TEST(ResolveLinkTarget, FallsBackToTheTargetAsWritten)
{
    const char* base = "s://h/d/f?q#x";
    // Base path "/" + 1000 bytes + "/f": its directory is 1002 bytes.
    const std::string long_base = repeat_after("s://h/", 1000, 'd') + "/f";
    // The merged path may have 1023 bytes: the 1002-byte directory plus 21 fits, plus 22 does not.
    // `long_base` must outlive the call, as the cases hold only its pointer.
    check_resolve({
        {base, "t:v", ""},
        {base, "1a:b", ""},
        {base, "//[a]/", ""},
        {base, repeat_after("s", 1024), ""},
        {nullptr, "g", ""},
        {nullptr, "//k/m", ""},
        {"/x", "g", ""},
        {"//h/x", "g", ""},
        {"//h/x", "#z", ""},
        {long_base.c_str(), repeat(21, 'g'), repeat_after("s://h/", 1000, 'd') + repeat_after("/", 21, 'g')},
        {long_base.c_str(), repeat(22, 'g'), ""},
        {long_base.c_str(), repeat_after("/", 1022, 'g'), repeat_after("s://h/", 1022, 'g')},
    });
}

// At the edges, spaces and control bytes up to 0x1F go; inside, only tabs, line feeds and carriage
// returns do. The UTF-8 bytes of a no-break space or soft hyphen stay.
TEST(CleanLinkTarget, StripsTheEdgesAndTabsAndLineEndsWithin)
{
    // Some literals are split, as in "\xc2\xad" "b", because a hex escape would otherwise swallow
    // the following "b" as another digit.
    const struct {
        const char* target;
        const char* expected;  ///< null: the target itself is returned
    } cases[] = {
        {"s://h/a", nullptr},
        {"", nullptr},
        {"a b", nullptr},
        {"a\x01b\x7f", nullptr},
        {"  spaced.html  ", "spaced.html"},
        {"\x01\x1f a \x0b\x0c", "a"},
        {"a\tb\nc\rd", "abcd"},
        {"a\x0b\x0c b", nullptr},
        {" \t\n\r\x0c ", ""},
        {"\xc2\xa0" "a\xc2\xa0", nullptr},
        {"a\xc2\xad" "b", nullptr},
        // Long ones are searched sixteen bytes at a time, the last sixteen
        // overlapping: a tab or line end anywhere is found.
        {"s://h/0123456789", nullptr},
        {"s://h/0123456789abcdefghijklmnopqrstuvwxyz", nullptr},
        {"s://h/012345678\n", "s://h/012345678"},
        {"s://h/0123456789abcdefghijklmnopqrstu\tvwxyz", "s://h/0123456789abcdefghijklmnopqrstuvwxyz"},
        {"s://h/0123456789\rabcdefghijklmnopqrstuvwxyz", "s://h/0123456789abcdefghijklmnopqrstuvwxyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // The old contents show that the function replaces the string instead of appending to it.
        std::string cleaned = "left over";
        const char* result = clean_link_target(c.target, std::strlen(c.target), cleaned);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, c.target);
        } else {
            // The result points into `cleaned`, so it is valid only while that string is
            // unchanged.
            EXPECT_EQ(result, cleaned.c_str());
            EXPECT_EQ(std::string(result), c.expected);
        }
    }
}

// An empty or all-blank target yields "" even with a base, not the base's address. The last two
// calls return cleaned text without merging: one has its own scheme, the other has no base.
TEST(ResolveLinkTarget, NothingLeftAfterCleaningIsNoTarget)
{
    ParsedUri base{};
    ASSERT_EQ(parse_uri("s://h/d/f", base), 0);
    char resolved[kResolvedMax];
    std::string cleaned;
    EXPECT_STREQ(resolve_link_target("", 0, &base, resolved, cleaned), "");
    EXPECT_STREQ(resolve_link_target(" \n\t ", 4, &base, resolved, cleaned), "");
    EXPECT_STREQ(resolve_link_target(" t:v ", 5, &base, resolved, cleaned), "t:v");
    EXPECT_STREQ(resolve_link_target(" g\n", 3, nullptr, resolved, cleaned), "g");
}

}  // namespace
