// End-to-end cases for what elements write around their text: line breaks,
// blank lines, list markers, table cells, form controls, rules and images.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

/// Items 1 to `count` of an ordered list at indentation 0, each holding `text`.
std::string numbered_lines(int count, const char* text)
{
    std::string lines;
    for (int i = 1; i <= count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  %4d. %s\n", i, text);
        lines += line;
    }
    return lines;
}

TEST(Elements, HeadingsAndParagraphs)
{
    const Case cases[] = {
        // A heading keeps its top margin even first in the document, and
        // its indentation of -2 takes the left margin away.
        {"heading first", {}, "<h1>Title</h1><p>text</p>", "\nTitle\n\n  text\n\n"},
        // Nothing around a first paragraph has written anything yet.
        {"paragraph first", {}, "<p>one</p>", "  one\n\n"},
        // Bottom and top margins collapse to one blank line.
        {"two paragraphs", {}, "<p>one</p><p>two</p>", "  one\n\n  two\n\n"},
        {"implied end of a paragraph", {}, "<p>a<p>b", "  a\n\n  b\n"},
        {"text, heading, text", {}, "x<h2>T</h2>y", "  x\n\nT\n\n  y\n"},
        {"stray paragraph end", {}, "a</p>b", "  a\n\n  b\n"},
        {"blocks break lines without margins", {}, "a<div>b</div>c", "  a\n  b\n  c\n"},
        {"indented block", {}, "<blockquote>q</blockquote>", "    q\n"},
        {"definition list", {}, "<dl><dt>T<dd>D</dl>", "  T\n      D\n"},
        // The style goes on after the margin; every line starts unstyled.
        {"heading styled", {"-a"}, "<h1>T</h1>", "\n\033[1m\033[0m\033[1mT\033[0m\n\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Elements, Lists)
{
    const Case cases[] = {
        // A list keeps its top margin wherever nothing above is a list item
        // that has written something.
        {"ordered", {}, "<ol><li>a<li>b</ol>", "\n     1. a\n     2. b\n\n"},
        {"unordered", {}, "<ul><li>a<li>b</ul>", "\n    * a\n    * b\n\n"},
        {"unordered with -8", {"-8"}, "<ul><li>a</ul>", "\n    \u2022 a\n\n"},
        {"continuation two columns in", {"-r", "-w", "16"}, "<ul><li>aaaa bbbb cccc</ul>",
         "\n    * aaaa bbbb \n      cccc\n\n"},
        {"continuation six columns in", {"-r", "-w", "20"}, "<ol><li>aaaa bbbb cccc dddd</ol>",
         "\n     1. aaaa bbbb \n        cccc dddd\n\n"},
        // After the item's text: no blank line before or after the inner list.
        {"nested after text", {}, "<ul><li>a<ul><li>b</ul></ul>", "\n    * a\n        * b\n\n"},
        // Before any text of the item, the inner list keeps its margin.
        {"nested before text", {}, "<ul><li><ul><li>b</ul></ul>", "\n    * \n        * b\n\n"},
        {"nested directly in a list", {}, "<ul><ul><li>b</ul><li>c</ul>",
         "\n      * b\n    * c\n\n"},
        // The number is the count of all child elements so far.
        {"numbering counts every child", {}, "<ol><p>x</p><li>y</ol>", "\n  x\n\n     2. y\n\n"},
        {"item outside a list", {}, "<li>a", "  a\n"},
        {"three-digit numbers", {}, "<ol>" + repeat("<li>x", 100) + "</ol>",
         std::string("\n").append(numbered_lines(100, "x")).append("\n")},
    };
    for (const Case& c : cases) check(c);
}

TEST(Elements, TableRows)
{
    const Case cases[] = {
        {"one tab between cells", {}, "<table><tr><td>a<td>b<td>c</table>", "  a\tb\tc\n"},
        {"one row per line", {}, "<table><tr><td>a<td>b<tr><td>c<td>d</table>",
         "  a\tb\n  c\td\n"},
        {"header cells", {}, "<table><tr><th>h</th><th>k</th></tr></table>", "  h\tk\n"},
        // After text, where a stray tab would show.
        {"hidden first cell gives no tab", {}, "x<table><tr><td hidden>a<td>b<td>c</table>",
         "  x\n  b\tc\n"},
        {"white space between cells", {}, "<table>\n<tr>\n<td>a</td>\n<td>b</td>\n</tr>\n</table>",
         "  a \tb \n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Elements, FormControls)
{
    const Case cases[] = {
        {"no type", {}, "<input value=abc>", "  [abc            ]\n"},
        {"no type, no value", {}, "<input>", "  [               ]\n"},
        {"text", {}, "<input type=text value=abc>", "  [abc            ]\n"},
        {"any other type", {}, "<input type=email value=a@b>", "  [a@b            ]\n"},
        {"long value unpadded", {}, "<input value=abcdefghijklmnopq>", "  [abcdefghijklmnopq]\n"},
        {"value cut at 255 bytes", {}, "<input value=" + std::string(300, 'v') + ">",
         "  [" + std::string(254, 'v') + "\n"},
        {"button", {}, "<input type=button value=Go>", "  [Go]\n"},
        {"button without value", {}, "<input type=button>", "  []\n"},
        {"submit", {}, "<input type=submit>", "  [Submit Query]\n"},
        {"submit with value", {}, "<input type=SUBMIT value=Send>", "  [Send]\n"},
        {"reset", {}, "<input type=reset>", "  [Reset]\n"},
        {"checkbox checked", {}, "<input type=checkbox checked>", "  [x]\n"},
        {"checkbox checked=yes", {}, "<input type=checkbox checked=yes>", "  [ ]\n"},
        {"checkbox unchecked", {}, "<input type=checkbox>", "  [ ]\n"},
        {"radio checked in capitals", {}, "<input type=Radio checked=CHECKED>", "  [*]\n"},
        {"radio unchecked", {}, "<input type=radio>", "  [ ]\n"},
        {"hidden", {}, "a<input type=hidden value=x>b", "  ab\n"},
        {"select shows its first option", {}, "<select><option>A<option>B</select>", "  [A]\n"},
        {"multiple select shows every option", {},
         "<select multiple><option>A<option>B</select>", "  [A]\n  [B]\n"},
        {"button element", {}, "<button>OK</button>", "  [OK]\n"},
        {"stray button end", {}, "a</button>", "  a]\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Elements, RulesAndLineBreaks)
{
    const std::string dashes = repeat("-", 75);
    const Case cases[] = {
        // 2 columns of margin and 75 of rule: 77, the default width.
        {"rule at the default width", {}, "<hr>", "  " + dashes + "\n"},
        {"rule between text", {}, "a<hr>b", "  a\n  " + dashes + "\n  b\n"},
        {"rule at width 20", {"-w", "20"}, "<hr>", "  " + repeat("-", 18) + "\n"},
        {"rule indented", {"-w", "20"}, "<blockquote><hr></blockquote>",
         "    " + repeat("-", 16) + "\n"},
        {"rule too narrow to draw", {"-w", "2"}, "<hr>x", "  x\n"},
        {"rule with -8", {"-8", "-w", "10"}, "<hr>", "  " + repeat("\u2500", 8) + "\n"},
        {"one break", {}, "a<br>b", "  a\n  b\n"},
        {"two breaks: one empty line", {}, "a<br><br>b", "  a\n\n  b\n"},
        {"self-closing break", {}, "a<br/>b", "  a\n  b\n"},
        // A break's line end never counts as a blank line, so a margin adds one.
        {"breaks before a paragraph", {}, "a<br><br><p>b", "  a\n\n\n  b\n"},
        {"end tag of a break ignored", {}, "a</br>b", "  ab\n"},
        {"break before any text writes nothing", {}, "<br>a", "  a\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Elements, Images)
{
    const Case cases[] = {
        {"alt text collapsed", {}, "<img alt='a \n picture'>", "  a picture\n"},
        {"no alt", {}, "a<img src=x.png>b", "  a[IMG]b\n"},
        {"empty alt", {}, "<img alt=''>", "  [IMG]\n"},
        {"the target instead of the marker", {"-I"}, "a<img src=x.png>b", "  a[img: x.png]b\n"},
        {"no marker when urls are shown", {"-I"}, "a<img>b", "  ab\n"},
        {"hidden image", {}, "a<img hidden alt=x>b", "  ab\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Elements, ScriptAndStyleHidden)
{
    const Case cases[] = {
        {"script", {}, "a<script>if (x<y) document.write('<p>no</p>')</script>b", "  ab\n"},
        {"capitals", {}, "<SCRIPT>x</SCRIPT>b", "  b\n"},
        {"mixed case end", {}, "<style>p{}</StYlE>b", "  b\n"},
        {"tags inside open nothing", {"-a"}, "<script><b></script>x", "  x\n"},
        {"unterminated", {}, "a<script>x<p>y", "  a\n"},
        {"the other end tag does not end it", {}, "<script></style>x</script>b", "  b\n"},
        {"longer name does not end it", {}, "<script></scripts>x</script>b", "  b\n"},
        {"self-closing start still hides", {}, "<script/>x</script>b", "  b\n"},
        // End tags with more than the bare name still end the element.
        {"space before the bracket", {}, "<script>x</script >b", "  b\n"},
        {"attribute in the end tag", {}, "<script>x</script type=x>b", "  b\n"},
        {"line end in the end tag", {}, "<script>x</script\n>b", "  b\n"},
        {"slash in the end tag", {}, "<style>x</style/>b", "  b\n"},
        {"bracket before the end tag", {}, "<script>x<</script>b", "  b\n"},
        {"broken match restarts", {}, "<script>x</scr</script>b", "  b\n"},
        {"then a second script", {}, "<script>1</script>a<script>2</script>b", "  ab\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Elements, PreformattedStart)
{
    const Case cases[] = {
        {"leading line end dropped", {}, "<pre>\nx</pre>", "\n      x\n\n"},
        {"only the first", {}, "<pre>\n\nx</pre>", "\n\n      x\n\n"},
        {"text directly after the start", {}, "<pre>x\n</pre>", "\n      x\n\n"},
    };
    for (const Case& c : cases) check(c);
}

// Were a hidden void element left open, the text after it would be inside
// it, and hidden too.
TEST(Elements, HiddenVoidElementsAreClosed)
{
    const Case cases[] = {
        {"aria-hidden image", {}, "<img aria-hidden=true>after", "  after\n"},
        {"hidden input", {}, "<input hidden value=v>after", "  after\n"},
        {"hidden break", {}, "a<br hidden>b", "  ab\n"},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
