// End-to-end cases for link references: the markers in the text, the listing
// after the document and the lines on descriptor 3.
#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// The target is absolute, so rows without -b show it exactly as it is written here.
const std::string anchor = "<a href=\"s://h/a\">x</a>";

// Each row runs on its own with a name, the options, the page and the exact standard output.
// Fields left out at the end of a row keep their defaults.
TEST(Links, Markers)
{
    // Some rows need working out. In "numbers follow end order" the image ends inside the anchor,
    // so it takes 1 and the anchor takes 2 when it closes. A bare "#" resolves to the base with
    // its fragment dropped and its query kept. The cut marker is "[" plus 254 of the 300 letters,
    // 255 bytes, so the closing bracket is lost.
    const Case cases[] = {
        {"no link option", {}, anchor, "  x\n"},
        {"-d alone collects nothing", {"-d"}, anchor, "  x\n"},
        {"number", {"-i"}, anchor, "  x[1]\n"},
        {"target", {"-I"}, anchor, "  x[s://h/a]\n"},
        {"number, then target", {"-i", "-I"}, anchor, "  x[1][s://h/a]\n"},
        // The anchor's underline is off before the marker; indentation is never styled.
        {"in reverse video", {"-a", "-i"}, anchor,
         "\033[4m\033[0m  \033[4mx\033[0m\033[7m[1]\033[0m\n"},
        {"in reverse video inside bold", {"-a", "-i"}, "<b>" + anchor + "</b>",
         "\033[1m\033[4m\033[0m  \033[1m\033[4mx\033[24m\033[7m[1]\033[27m\033[0m\n"},
        {"image resolved against the base", {"-I", "-b", "s://h/"}, "<img src=p.png>",
         "  [img: s://h/p.png]\n"},
        {"image keeps its alternative text", {"-i"}, "<img src=p.png alt=pic>", "  pic[1]\n"},
        {"numbers follow end order", {"-i"}, "<a href=a>x<img src=b>y</a>", "  x[IMG][1]y[2]\n"},
        {"frames, media and objects", {"-I"},
         "<iframe src=f></iframe><video src=v></video><object data=o></object>"
         "<embed src=e><audio src=u></audio>",
         "  [iframe: f][video: v][object: o][embed: e][audio: u]\n"},
        {"no target, empty target", {"-i"}, "<a>x</a><a href=\"\">y</a><img src=\"\" alt=z>",
         "  xyz\n"},
        {"elements without link attributes", {"-i"},
         "<link href=l><script src=s></script><input src=i><img href=h alt=w><a src=q>v</a>",
         "  [               ]wv\n"},
        {"fragment only resolves to the base with its query", {"-I", "-b", "s://h/d/f?q#z"},
         "<a href=\"#\">x</a>", "  x[s://h/d/f?q]\n"},
        {"document base", {"-I"}, "<base href=\"s://h/d/\"><a href=e>x</a>", "  x[s://h/d/e]\n"},
        {"C1 references in a target", {"-I"}, "<a href=\"s://h/&#150;&#x9d;\">x</a>",
         "  x[s://h/\xE2\x80\x93&#x9d;]\n"},
        {"hidden elements are not marked", {"-i", "-I"},
         "<a href=a hidden>x</a><img src=b aria-hidden=false><div hidden><a href=c>y</a></div>z",
         "  z\n"},
        {"an anchor still open at the end is not marked", {"-i"}, "<a href=a>x", "  x\n"},
        {"the marker is cut to 255 bytes", {"-I"}, "<a href=\"" + std::string(300, 'u') + "\">x</a>",
         "  x[" + std::string(254, 'u') + "\n"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Links, Listing)
{
    // The image with a source shows as [IMG] and the one marked hidden shows nothing, so this one
    // page fills both lists.
    const std::string two_visible_one_hidden =
        "<a href=a>x</a><img src=b.png><img hidden src=c.png>";
    const std::string listing =
        "\nReferences\n\n"
        " 1. s://h/a (link)\n"
        " 2. s://h/b.png (img)\n"
        "\n\nHidden references\n\n"
        " 1. s://h/c.png (img)\n";
    // Descriptor 3 gets one record per reference: kind, tab, target, line end. It has no numbers
    // or headings, and the hidden reference follows the visible ones.
    const std::string exported = "link\ts://h/a\nimg\ts://h/b.png\nimg\ts://h/c.png\n";
    // The "References" heading is expected even when just hidden references exist, and no heading
    // at all when nothing was collected. An option given twice is off again, so -xx -ll yields
    // plain text and nothing on descriptor 3. An anchor that never closes is left out while the
    // image inside it still becomes number 1.
    const Case cases[] = {
        {"visible and hidden", {"-l", "-b", "s://h/"}, two_visible_one_hidden, "  x[IMG]\n" + listing},
        {"with markers", {"-l", "-i", "-b", "s://h/"}, two_visible_one_hidden,
         "  x[1][IMG][2]\n" + listing},
        {"only hidden ones", {"-l"}, "<img src=c hidden>x",
         "  x\n\nReferences\n\n\n\nHidden references\n\n 1. c (img)\n"},
        {"none at all", {"-l"}, "<a>x</a>", "  x\n"},
        {"after a last line without a line end", {"-l"}, "<a href=a>x</a> y",
         "  x y\n\nReferences\n\n 1. a (link)\n"},
        {"no document text", {"-l"}, "<img src=a>", "  [IMG]\n\nReferences\n\n 1. a (img)\n"},
        {"-x writes descriptor 3 and the listing", {"-x", "-b", "s://h/"}, two_visible_one_hidden,
         "  x[IMG]\n" + listing, "", 0, exported},
        {"-x with -l", {"-x", "-l", "-b", "s://h/"}, two_visible_one_hidden, "  x[IMG]\n" + listing,
         "", 0, exported},
        {"-x and -l cancel out when given twice", {"-xx", "-ll"}, two_visible_one_hidden, "  x[IMG]\n"},
        {"-x with nothing to export", {"-x"}, "<a>x</a>", "  x\n"},
        {"an unclosed anchor is not listed", {"-l"}, "<a href=a>x<img src=b>", "  x[IMG]\n\nReferences\n\n 1. b (img)\n"},
        {"a list end closing an item and its anchor", {"-l"}, "<ul><li><a href=a>x</ul>",
         "\n    * x\n\n\nReferences\n\n 1. a (link)\n"},
        {"the listing holds the whole long target", {"-l"}, "<a href=\"" + std::string(300, 'u') + "\">x</a>",
         "  x\n\nReferences\n\n 1. " + std::string(300, 'u') + " (link)\n"},
        {"the listing is not styled or indented", {"-a", "-l"}, "<blockquote><b><a href=a>x</a>",
         "\033[1m\033[4m\033[0m    \033[1m\033[4mx\033[24m\n\nReferences\n\n 1. a (link)\n\033[0m"},
    };
    for (const Case& c : cases) check(c);
}

TEST(Links, UniqueTargets)
{
    // Both anchors share a target but differ in text, so a reused number can only come from
    // comparing targets.
    const std::string twice = "<a href=a>x</a><a href=a>y</a>";
    const Case cases[] = {
        {"without -d every anchor counts", {"-i", "-l"}, twice,
         "  x[1]y[2]\n\nReferences\n\n 1. a (link)\n 2. a (link)\n"},
        {"with -d the first is reused", {"-d", "-i", "-l"}, twice,
         "  x[1]y[1]\n\nReferences\n\n 1. a (link)\n"},
        {"different targets stay apart", {"-d", "-i"}, "<a href=a>x</a><a href=b>y</a><a href=a>z</a>",
         "  x[1]y[2]z[1]\n"},
        // The marker shows the earlier reference: its number, kind and list.
        {"a hidden first occurrence", {"-d", "-i", "-I", "-l", "-x"}, "<img hidden src=a><a href=a>x</a>",
         "  x[1][img: a]\n\nReferences\n\n\n\nHidden references\n\n 1. a (img)\n", "", 0, "img\ta\n"},
        {"the same target resolved from different text", {"-d", "-l", "-b", "s://h/"},
         "<a href=a>x</a><a href=\"s://h/a\">y</a>", "  xy\n\nReferences\n\n 1. s://h/a (link)\n"},
    };
    for (const Case& c : cases) check(c);
}

// Control bytes of a target would break the descriptor-3 records and could
// reach the terminal as escape sequences: they are written as %XX. (Tabs
// and line ends never get that far: they are removed from targets.)
TEST(Links, ControlBytesInTargets)
{
    // Undeclared, 0x80 is the euro sign.
    const std::string input = "<a href=\"a\x01" "b\x0b" "c\033d\x7f" "e\x80%41\">x</a>";
    // Escapes use two upper-case digits, so byte 0x0b becomes %0B. The %41 already in the target
    // stays as it is, neither decoded nor escaped a second time.
    const std::string safe = "a%01b%0Bc%1Bd%7Fe\u20ac%41";
    // The same escaped text is expected in all three places, and -x brings the listing without -l.
    check({"marker, listing and descriptor 3", {"-I", "-x"}, input,
           "  x[" + safe + "]\n\nReferences\n\n 1. " + safe + " (link)\n", "", 0, "link\t" + safe + "\n"});
    // Escaping has to come after references are decoded: &#11; ends as %0B and &#x1b; as %1B,
    // while &#9; is a tab and disappears.
    check({"decoded references too", {"-I"}, "<a href=\"a&#11;&#x1b;&#9;b\">x</a>", "  x[a%0B%1Bb]\n"});
    // C1, bidirectional and zero-width characters, each byte as %XX; their
    // neighbours and other characters as they are.
    const std::string hidden = "<a href=\"a\u0085b\u061Cc\u200Ed\u200Fe\u202Af\u202Eg\u2066h\u2069"
                               "i\u200Bj\u200Dk\u2060l\u2064m\uFEFFn\u00E9\u2010\u2065\u202F\">x</a>";
    // The page's U+0085 never gets past the input; one from -b is hidden.
    const std::string shown = "ab%D8%9Cc%E2%80%8Ed%E2%80%8Fe%E2%80%AAf%E2%80%AEg%E2%81%A6h%E2%81%A9"
                              "i%E2%80%8Bj%E2%80%8Dk%E2%81%A0l%E2%81%A4m%EF%BB%BFn\u00E9\u2010\u2065\u202F";
    // The last characters of the target test the edges of the escaped ranges: U+2010 follows
    // U+200F, U+202F follows U+202E, and U+2065 lies between U+2064 and U+2066. These must come
    // through unescaped.
    check({"characters that hide or reorder a target", {"-I", "-l", "-x"}, hidden,
           "  x[" + shown + "]\n\nReferences\n\n 1. " + shown + " (link)\n", "", 0, "link\t" + shown + "\n"});
    check({"a C1 control from -b", {"-I", "-b", "s://h/\u0085/"}, "<a href=x>y</a>", "  y[s://h/%C2%85/x]\n"});
}

TEST(Links, SelectorsDecideWhatIsCollected)
{
    // A link that is not collected uses up no number, so the anchor inside the div is 1 although
    // another comes before it. In the second row the anchor closes after the selected part has
    // ended, so it gets neither marker nor entry.
    const Case cases[] = {
        {"links outside -s parts are not marked or listed", {"-s", "div", "-i", "-l"},
         "<a href=o>out</a><div><a href=i>in</a></div><a href=p>past</a>",
         "  in[1]\n\n\nReferences\n\n 1. i (link)\n"},
        {"an element closing while output waits yields nothing", {"-s", "b", "-i", "-l"},
         "<a href=a><b>x</b></a>", "  x\n"},
        {"-u hides images and lists them as hidden", {"-u", "img", "-i", "-l"},
         "<a href=a>x</a><img src=b alt=y>",
         "  x[1]\n\nReferences\n\n 1. a (link)\n\n\nHidden references\n\n 1. b (img)\n"},
    };
    for (const Case& c : cases) check(c);
}

// The run must give the same text, listing and exit status whether descriptor 3 is missing or is a
// pipe nobody reads.
TEST(Links, DescriptorThreeProblemsAreIgnored)
{
    const std::string input = "<a href=a>x</a>";
    const std::string out = "  x\n\nReferences\n\n 1. a (link)\n";
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "descriptor 3 closed" : "descriptor 3 without a reader");
        RunOptions options;
        // The two settings are opposites here: either the descriptor is not opened at all, or it
        // is open and its reader has gone.
        options.open_fd3 = !closed;
        options.fd3_reader_gone = !closed;
        RunResult r = run_pagetxt({"-x"}, input, options);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default, so
        // the signal is checked as well as the status.
        EXPECT_EQ(r.signal, 0);
    }
}

}  // namespace
