// End-to-end cases for -s and -u: which parts of a document are shown or
// hidden, and the line end between separate selected parts.
#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Only matching elements and their contents are written. For -s p, the first two line ends after a
// are the paragraph's own end and its margin, and the third closes the selected part. Ids and
// classes are compared whole and with case, so navbar does not match .nav.
TEST(Selectors, Show)
{
    // Positions count among siblings and start at 0, so li@0 finds both a and d, while li@1 finds
    // only b because the second list has one item.
    const std::string list = "<ul><li>a<li>b<li>c</ul><ol><li>d</ol>";
    // The index 4294967296 is 2 to the 32nd and would become 0 if it were cut to 32 bits; the
    // empty output shows that it does not. An index that is not a number reads as 0, but -1 leaves
    // the step without a position, so both items match.
    const Case cases[] = {
        // Each selected part ends with a line end of its own after its margin.
        {"tag", {"-s", "p"}, "<body>x<p>a</p>y<p>b</p>z</body>", "  a\n\n\n  b\n\n\n"},
        {"descendant chain", {"-s", "div p"}, "<p>out</p><div>d<section><p>in</p></section></div>",
         "  in\n\n\n"},
        {"chain steps in order", {"-s", "p div"}, "<p>out</p><div>d<section><p>in</p></section></div>", ""},
        {"everything inside a selected element", {"-s", "div"}, "x<div>a<b>b</b><p>c</p></div>y",
         "  ab\n\n  c\n\n\n"},
        {"id, exactly", {"-s", "#main"}, "<div id=main>m</div><div id=Main>M</div>", "  m\n\n"},
        {"class among several", {"-s", ".nav"},
         "<i class=\"top nav\">1</i><i class=navbar>2</i><i class=subnav>3</i><i class=\"nav\tx\">4</i>",
         "  1\n  4\n"},
        {"the later class counts", {"-s", "p.a.b"}, "<p class=\"a b\">1</p><p class=a>2</p>", "  1\n\n\n"},
        {"first children", {"-s", "li@0"}, list, "    * a\n\n     1. d\n\n\n"},
        {"second children", {"-s", "li@1"}, list, "    * b\n\n"},
        {"a bad index reads as 0", {"-s", "li@x"}, list, "    * a\n\n     1. d\n\n\n"},
        {"a negative index is no index", {"-s", "li@-1"}, "<ul><li>a<li>b</ul>",
         "    * a\n\n    * b\n\n\n"},
        {"an index past the integer range never matches", {"-s", "li@4294967296"}, list, ""},
        {"the first top-level element", {"-s", "@0"}, "<html><body>x</body></html>", "  x\n\n"},
        {"comma list", {"-s", "i,b"}, "<i>1</i><b>2</b><u>3</u>", "  1\n  2\n"},
        {"comma list with a space", {"-s", "i, b"}, "<i>1</i><b>2</b><u>3</u>", "  1\n  2\n"},
        // Text before the first element waits; then nothing suspends output again.
        {"empty selector", {"-s", ""}, "x<p>a</p>y", "  a\n\n  y\n"},
        {"script and style select nothing", {"-s", "script,style"}, "<b>1</b><script>2</script><style>3</style>", ""},
        {"the later -s counts", {"-s", "i", "-s", "b"}, "<i>1</i><b>2</b>", "  2\n"},
        {"no line end before anything was written", {"-s", "i,p"}, "<i></i><p>x</p>", "  x\n\n\n"},
    };
    for (const Case& c : cases) check(c);
}

// Hiding wins over showing and lasts until the hidden element itself ends: after the inner div
// closes, c is still hidden. It also applies before any selected part has begun, so a div inside a
// hidden b stays hidden although -s names it.
TEST(Selectors, Hide)
{
    const Case cases[] = {
        {"tag", {"-u", "img"}, "<div>a <img src=x alt=y> b</div>", "  a b\n"},
        {"everything inside", {"-u", "div"}, "<div>a<div>b</div>c</div>d", "  d\n"},
        {"show and hide", {"-s", "div", "-u", ".ad"},
         "<div>in <span class=ad>ad</span> <b>in</b></div><span class=ad>out</span>", "  in in\n\n"},
        {"hide checked while output waits", {"-s", "div", "-u", "b"}, "<b><div>x</div></b><div>y</div>",
         "  y\n\n"},
        {"no reference while output waits", {"-s", "p", "-u", "b", "-l"}, "<b><a href=a>x</a></b><p>y</p>",
         "  y\n\n\n"},
    };
    for (const Case& c : cases) check(c);
}

// The expected warning for one option, with its line end, so that two warnings can be joined with
// a plus sign.
std::string unsupported(char option, char found)
{
    // Built up in a std::string because adding a char to a string literal would move a pointer
    // instead of appending.
    std::string line = "pagetxt: warning: -";
    line += option;
    line += ": selectors do not support '";
    line += found;
    line += "'; they support a tag, #id, .class and @n, steps separated by white space and "
            "alternatives separated by commas\n";
    return line;
}

// An unsupported character only causes a warning; the status stays 0. One warning is given per
// option, naming the first such character, and the one for -s comes before the one for -u whatever
// their order on the command line. A value replaced by a later -s or -u is not warned about.
TEST(Selectors, WhatTheyLackIsWarnedOf)
{
    // The paragraph sits directly inside the div, so a working child combinator would print "in".
    // The empty output shows that the character is taken as a name.
    const std::string page = "<div id=x(1)><p class=a>in</p></div><b>out</b>";
    // Wrapped in a std::string because looping over the bare literal would also visit its
    // terminating NUL.
    for (char found : std::string(">+~[]*()")) {
        const std::string selector = std::string("div ") + found + " p";
        // The selector doubles as the case name, so a failure shows which character was tried.
        check({selector.c_str(), {"-s", selector}, page, "", unsupported('s', found), 0});
    }
    const Case cases[] = {
        // The run goes on as before: such a selector matches only a name holding the character.
        {"the first one named", {"-s", "a[href] > b"}, page, "", unsupported('s', '['), 0},
        {"hide", {"-u", "p ~ b"}, page, "  in\n\n  out\n", unsupported('u', '~'), 0},
        {"show, then hide", {"-u", "*", "-s", "p+b"}, page, "", unsupported('s', '+') + unsupported('u', '*'), 0},
        {"a combinator in a class", {"-s", "div.a>p"}, page, "", unsupported('s', '>'), 0},
        {"only the -s that counts", {"-s", "div>p", "-s", "p"}, page, "  in\n\n\n", "", 0},
        {"the last -u", {"-u", "b", "-u", "p>b"}, page, "  in\n\n  out\n", unsupported('u', '>'), 0},
        {"nothing before a usage error", {"-s", "div>p", "-q"}, page, "",
         "pagetxt: unknown option -q\n" + usage_line(), 1},
        {"none for what they have", {"-s", "div#x.a@0 p, b.c\t@1"}, page, "", "", 0},
        // An id or a class is compared as written, and a position may have a sign.
        {"brackets in a class", {"-s", ".w-[50%]"}, "<i class=\"x w-[50%]\">in</i><b>out</b>", "  in\n", "", 0},
        {"parentheses in an id", {"-s", "#x(1)"}, page, "  in\n\n\n", "", 0},
        {"a signed position", {"-s", "p@+0"}, page, "  in\n\n\n", "", 0},
    };
    for (const Case& c : cases) check(c);
}

// A selector over a limit is dropped whole, and the other alternatives in its comma list still
// work, which the added i element proves.
TEST(Selectors, Limits)
{
    // There are 32 nested elements, so a chain of 32 steps would match if it were accepted. That
    // "deep" is missing therefore means the selector was discarded, not that it failed to match.
    const std::string deep = repeat("<b>", 32) + "deep" + repeat("</b>", 32) + "<i>other</i>";
    std::string steps31 = repeat("b ", 31);
    // Drops the space after the last step, leaving 31 names with 30 separators.
    steps31.pop_back();
    const std::string steps32 = steps31 + " b";
    // 255 is the longest accepted name and 256 the first one rejected.
    const std::string name255(255, 'n'), class255(255, 'c'), class256(256, 'c');
    const Case cases[] = {
        {"31 steps", {"-s", steps31 + ",i"}, deep, "  deep\n  other\n"},
        {"32 steps discard only that selector", {"-s", steps32 + ",i"}, deep, "  other\n"},
        {"tag name of 255 bytes", {"-s", name255}, "<" + name255 + ">x</" + name255 + ">", "  x\n"},
        {"class of 255 bytes", {"-s", "." + class255}, "<i class=" + class255 + ">x</i>", "  x\n"},
        {"class of 256 bytes", {"-s", "." + class256 + ",i"}, "<b class=" + class256 + ">x</b><i>y</i>",
         "  y\n"},
        {"tag name of 256 bytes", {"-s", std::string(256, 'n') + ",i"}, "<b>x</b><i>y</i>", "  y\n"},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
