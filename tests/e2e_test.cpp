// End-to-end cases: the built binary, its arguments and standard input, and
// every byte it writes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Holds the usage line for the default program name; tests that set argv0 must call usage_line
// with that name instead.
const std::string usage = usage_line();
// The page has no link, image or long line, so most options leave its rendering unchanged and one
// expected text serves many rows.
const std::string page = "<p class=x>Hello &amp; <b>bye</b></p>";
// The paragraph ends with its bottom margin.
const std::string rendered = "  Hello & bye\n\n";
// With -a only the bold word differs. The reset comes straight after it, before the line end and
// the margin.
const std::string rendered_ansi = "  Hello & \033[1mbye\033[0m\n\n";

// Each row must succeed with nothing on standard error. An option that takes an argument uses the
// rest of its word or, if nothing is left, the whole next word, even one that begins with a dash.
TEST(CommandLine, AcceptedOptions)
{
    // In the row with -sq the selector is q and -a remains an option. The row with selectors and
    // base has one more line end than the plain rendering, the one that closes a selected part. A
    // width is read up to the first character that is not a digit, so 80abc is accepted.
    const Case cases[] = {
        {"no arguments", {}, page, rendered, "", 0},
        {"empty input", {}, "", "", "", 0},
        {"every toggle", {"-8adiIlrx"}, page, rendered_ansi, "", 0},
        {"toggles in separate words", {"-a", "-d", "-i", "-I", "-l", "-r", "-x", "-8"}, page,
         rendered_ansi, "", 0},
        {"width in the same word", {"-w80"}, page, rendered, "", 0},
        {"width in the next word", {"-w", "80"}, page, rendered, "", 0},
        {"width after other letters", {"-xw80"}, page, rendered, "", 0},
        {"width followed by letters", {"-w", "80abc"}, page, rendered, "", 0},
        {"width with blanks and sign", {"-w", " +5"}, page, rendered, "", 0},
        {"widest width", {"-w", "2147483647"}, page, rendered, "", 0},
        // A selector that matches nothing shows nothing.
        {"argument word beginning with a dash", {"-s", "-q"}, page, "", "", 0},
        {"argument takes the rest of the word", {"-sq", "-a"}, page, "", "", 0},
        {"selectors and base", {"-s", "p", "-u", ".ad", "-b", "http://h/"}, page, rendered + "\n", "", 0},
        {"base with a scheme only", {"-bm:"}, page, rendered, "", 0},
        {"base given twice", {"-b", "s://a/", "-b", "s://b/"}, page, rendered, "", 0},
        // What ends the scan starts the operands; "-" is standard input.
        {"lone dash ends scanning", {"-a", "-", "-"}, page, rendered_ansi, "", 0},
        {"double dash ends scanning", {"--", "-"}, page, rendered, "", 0},
        {"nothing after a double dash", {"-a", "--"}, page, rendered_ansi, "", 0},
    };
    for (const Case& c : cases) check(c);
}

// A line naming the problem, then the usage line; nothing on standard output.
std::string usage_error(const std::string& problem)
{
    // Uses the usage line of the default program name, so it does not fit runs that set argv0.
    return "pagetxt: " + problem + "\n" + usage;
}

// Every usage error ends with status 1 and leaves standard output empty, which shows that
// arguments are checked before any text is written. Only the first problem on the command line is
// reported.
TEST(CommandLine, UsageErrors)
{
    const Case cases[] = {
        {"unknown letter", {"-q"}, page, "", usage_error("unknown option -q"), 1},
        {"unknown letter after good ones", {"-ar?"}, page, "", usage_error("unknown option -?"), 1},
        {"letters are case-sensitive", {"-A"}, page, "", usage_error("unknown option -A"), 1},
        {"a letter beyond ASCII, whole", {"-a\u00e9x"}, page, "", usage_error("unknown option -\u00e9"), 1},
        {"a byte that starts no character", {"-\xff\xfe"}, page, "", usage_error("unknown option -\xff"), 1},
        {"a character cut short", {"-\xe2\x94"}, page, "", usage_error("unknown option -\xe2\x94"), 1},
        {"dash inside a group", {"-a-"}, page, "", usage_error("'-' inside a group of options: -a-"), 1},
        {"two dashes and letters", {"--a"}, page, "", usage_error("unknown option --a"), 1},
        {"three dashes", {"---"}, page, "", usage_error("unknown option ---"), 1},
        {"width of zero", {"-w", "0"}, page, "", usage_error("-w: not a width greater than 0: 0"), 1},
        {"negative width", {"-w", "-3"}, page, "", usage_error("-w: not a width greater than 0: -3"), 1},
        {"width without digits", {"-w", "abc"}, page, "", usage_error("-w: not a width greater than 0: abc"), 1},
        {"empty width", {"-w", ""}, page, "", usage_error("-w: not a width greater than 0: "), 1},
        {"width past 32 bits", {"-w", "2147483648"}, page, "",
         usage_error("-w: not a width up to 2147483647: 2147483648"), 1},
        {"width past long", {"-w", "99999999999999999999999"}, page, "",
         usage_error("-w: not a width up to 2147483647: 99999999999999999999999"), 1},
        {"width below long", {"-w-99999999999999999999999"}, page, "",
         usage_error("-w: not a width greater than 0: -99999999999999999999999"), 1},
        {"width wrapping to a small one", {"-w", "4294967373"}, page, "",
         usage_error("-w: not a width up to 2147483647: 4294967373"), 1},
        {"-w at the end", {"-w"}, page, "", usage_error("option -w needs an argument"), 1},
        {"-b at the end", {"-a", "-b"}, page, "", usage_error("option -b needs an argument"), 1},
        {"-c at the end", {"-c"}, page, "", usage_error("option -c needs an argument"), 1},
        {"-s at the end", {"-s"}, page, "", usage_error("option -s needs an argument"), 1},
        {"-u at the end of a group", {"-xu"}, page, "", usage_error("option -u needs an argument"), 1},
        {"base without a scheme", {"-b", "foo/"}, page, "",
         usage_error("-b: not an absolute URI with a scheme: foo/"), 1},
        {"base of only a path", {"-b", "/x"}, page, "", usage_error("-b: not an absolute URI with a scheme: /x"), 1},
        {"base of only an authority", {"-b", "//h/x"}, page, "",
         usage_error("-b: not an absolute URI with a scheme: //h/x"), 1},
        {"base that does not parse", {"-b", "s://h:0/"}, page, "", usage_error("-b: malformed or overlong URI: s://h:0/"), 1},
        {"a later bad base", {"-b", "s://h/", "-b", "s://[a]/"}, page, "",
         usage_error("-b: malformed or overlong URI: s://[a]/"), 1},
        {"the first bad word counts", {"-q", "-w", "0"}, page, "", usage_error("unknown option -q"), 1},
        {"--help after an option", {"-a", "--help"}, page, "", usage_error("--help must be the first word"), 1},
        {"--version after an option", {"-a", "--version"}, page, "",
         usage_error("--version must be the first word"), 1},
        {"another long word", {"--width=80"}, page, "", usage_error("unknown option --width=80"), 1},
        {"--help with a suffix", {"--helpx"}, page, "", usage_error("unknown option --helpx"), 1},
        // Scanning stops at the first operand: what follows is a file name.
        {"an option after a file", {"-", "-q"}, page, rendered, "pagetxt: -q: No such file or directory\n", 1},
    };
    for (const Case& c : cases) check(c);
}

/// Whether `text` is whole UTF-8 characters only (no check of overlong forms).
bool whole_utf8(const std::string& text)
{
    // The header has no increment because each pass moves on by the length of the character it has
    // just checked.
    for (std::size_t at = 0; at < text.size();) {
        // Plain char may be signed, and then a byte such as 0xE2 would be negative and pass for
        // ASCII in the comparison below.
        const auto lead = static_cast<unsigned char>(text[at]);
        // The tests run from the highest bound down, so 0xE2 fails the one for 4 bytes and gets
        // length 3. Bytes from 0x80 to 0xBF can only continue a character and get 0.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        // Besides rejecting a character cut off at the end, this keeps the loop below within the
        // string.
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i) {
            // A continuation byte has 10 as its top two bits.
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        }
        at += length;
    }
    // Empty text gets here without entering the loop and counts as whole.
    return true;
}

// However long the rejected value is, the problem line is cut to fit, keeps its own line end and
// is still followed by the complete usage line.
TEST(CommandLine, ALongProblemIsCutButKeepsTheUsageLine)
{
    // Characters of 1 to 4 bytes, shifted so that the cut falls on every byte of one.
    for (const std::string character : {"7", "\u00e9", "\u263a", "\U0001F600"}) {
        // A character of n bytes is tried with n shifts. The cut stays at the same offset, so each
        // shift puts it on a different byte of the character.
        for (std::size_t shift = 0; shift < character.size(); ++shift) {
            // The value is close to 10000 bytes, well beyond the longest message: for the 3-byte
            // character, 3333 copies make 9999 bytes.
            const std::string value = std::string(shift, 'x') + repeat(character, 10000 / static_cast<int>(character.size()));
            SCOPED_TRACE(character + " shifted by " + std::to_string(shift));
            RunResult r = run_pagetxt({"-w", value}, page);
            // Stops before the wording splits: the sevens form a number that is too large and give
            // "up to", while the other values have no digits and give "greater than 0".
            const std::string start = "pagetxt: -w: not a width ";
            EXPECT_EQ(r.err.substr(0, start.size()), start);
            // Has to be an assertion that stops the test, since the subtractions below would wrap
            // around if the output were shorter than the usage line.
            ASSERT_GE(r.err.size(), usage.size());
            EXPECT_EQ(r.err.substr(r.err.size() - usage.size()), usage);
            // One line end closes the problem and one the usage line, so the cut must not swallow
            // the first.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2);
            const std::string problem = r.err.substr(0, r.err.size() - usage.size());
            // The lower bound makes sure that the message is shortened near the limit and not
            // dropped or cut far too early.
            EXPECT_GT(problem.size(), 4000u);
            EXPECT_LE(problem.size(), 4096u);
            // Fails when the cut leaves only part of a character in front of the line end.
            EXPECT_TRUE(whole_utf8(problem));
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 1);
        }
    }
}

// --help and --version work only as the first word. The words after them are not examined, so an
// unknown option or a missing file there does no harm.
TEST(CommandLine, HelpAndVersion)
{
    // The help text is taken from a run of the binary, so the checks below look at its parts and
    // not at its full wording.
    const std::string help = run_pagetxt({"--help"}, page).out;
    // The usage line, then a line for each option letter and for the operands.
    EXPECT_EQ(help.substr(0, usage.size()), usage);
    // The leading line end ties each entry to the start of a line, so a mention of an option
    // inside another description does not count.
    for (const char* line : {"\n  -8 ", "\n  -a ", "\n  -b basehref ", "\n  -c charset ", "\n  -d ",
                             "\n  -i ", "\n  -I ", "\n  -l ", "\n  -r ", "\n  -s selector ",
                             "\n  -u selector ", "\n  -w termwidth ", "\n  -x ", "\n  file ..."}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    // The help row compares two runs: with further words after --help the output must be the same
    // as without them.
    const Case cases[] = {
        {"help", {"--help", "-q", "no-such-file"}, page, help, "", 0},
        {"version", {"--version", "--help"}, page, "pagetxt " PAGETXT_VERSION "\n", "", 0},
    };
    for (const Case& c : cases) check(c);
    RunOptions options;
    options.argv0 = "/opt/bin/pt";
    // Compares only the beginning of the output, as long as the usage line for this program name.
    EXPECT_EQ(run_pagetxt({"--help"}, "", options).out.substr(0, usage_line("/opt/bin/pt").size()),
              usage_line("/opt/bin/pt"));
}

// Only the usage line follows argv[0]; the message itself still begins with "pagetxt:".
TEST(CommandLine, UsageNamesTheProgramAsInvoked)
{
    RunOptions options;
    options.argv0 = "/opt/bin/pt";
    RunResult r = run_pagetxt({"-z"}, "", options);
    EXPECT_EQ(r.err, "pagetxt: unknown option -z\n" + usage_line("/opt/bin/pt"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

// No byte value may stop the reading early or make the run fail. What is rendered is not compared,
// because the point is that all input is consumed.
TEST(Input, ReadToTheEndWhateverTheBytes)
{
    std::string every_byte;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
    // Balanced apart from the bytes at the start, so the elements never nest deep.
    std::string big = every_byte;
    while (big.size() < 5'000'000) big += page + "<!-- x --><![CDATA[y]]>&amp;";
    // Standard input is a file only for the runs whose consumed byte count is compared; the piped
    // runs check just status and standard error.
    RunOptions from_file;
    from_file.stdin_file = true;
    // Pointers keep the 5 MB string from being copied into the list.
    for (const std::string* input : {&every_byte, &big}) {
        // All toggles and a narrow width are on, so wrapping, styling and reference collection
        // also meet every byte value.
        RunResult r = run_pagetxt({"-adiIlrx8", "-w", "20"}, *input, from_file);
        EXPECT_EQ(r.input_read, static_cast<long long>(input->size()));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The same through a pipe, which hands the bytes over in pieces.
        r = run_pagetxt({}, *input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// A failing read must be reported with its cause and status 1, not taken for the end of the input.
TEST(Input, ReadErrorIsReported)
{
    RunOptions options;
    // A directory can be opened for reading, but read on it fails with EISDIR, which gives a read
    // error without special devices or permissions.
    options.stdin_path = "/";
    RunResult r = run_pagetxt({}, "", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pagetxt: read: " + std::string(std::strerror(EISDIR)) + "\n");
}

// The page has no references, so -x has nothing to export here, and the missing descriptor alone
// must not cause an error.
TEST(Input, DescriptorThreeMayBeClosed)
{
    RunOptions options;
    options.open_fd3 = false;
    RunResult r = run_pagetxt({"-x"}, page, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// Repeats any tag, start or end, so the same helper builds both the opening and the closing half
// of an input. A depth of 0 gives an empty string.
std::string nested(int depth, const std::string& open = "<div>")
{
    std::string html;
    for (int i = 0; i < depth; ++i) html += open;
    return html;
}

// The run fails when the 4096th element is open at the same time as the others. Unknown elements
// count too, while closed ones make room again.
TEST(Depth, LimitOf4095OpenElements)
{
    // Has no field for output, as these cases only compare the message and the status. Rows ending
    // in 4095 more open elements pass only if everything before them was closed. The 10000 list
    // items stay flat because each one closes the one before it.
    struct DepthCase {
        const char* name;
        std::string input;
        std::string err;
        int status;
    } cases[] = {
        {"4095 open", nested(4095), "", 0},
        {"4096 open", nested(4096), "pagetxt: max node depth reached: 4096\n", 1},
        {"4096 unknown and in capitals", nested(4096, "<X>"),
         "pagetxt: max node depth reached: 4096\n", 1},
        {"closed ones do not count", nested(4095) + nested(4095, "</div>") + nested(4095), "", 0},
        {"implied closing keeps it flat", "<ul>" + nested(10000, "<li>x"), "", 0},
        {"end tags in capitals close", nested(4000, "<p><b>") + nested(4000, "</B></P>") +
                                           nested(4095), "", 0},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_pagetxt({}, c.input);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// Text read before the limit still reaches standard output, without the line end and margin that a
// normal end would add. The reference listing is left out, even for an anchor that was already
// closed.
TEST(Depth, OutputBeforeTheLimitIsKept)
{
    const std::string message = "pagetxt: max node depth reached: 4096\n";
    // 4096 elements reach the limit by themselves, whatever stands in front of them.
    const std::string deep = nested(4096, "<x>");
    // With a width of 8, "cccccc" and its indentation of 2 just fill a line, so the pending word
    // needs a new one, and that line break must be written before the word even though the run is
    // ending.
    const Case cases[] = {
        {"plain", {}, "hello" + deep, "  hello", message, 1},
        // The word waiting to be wrapped is written as it stands.
        {"the pending word", {"-r"}, "hello" + deep, "  hello", message, 1},
        {"a pending word that needs a new line", {"-r", "-w", "8"}, "a bb cccccc" + deep,
         "  a bb \n  cccccc", message, 1},
        // The style in force is reset, whether or not words wrap.
        {"a style still on", {"-a"}, "<b>hello" + deep, "\033[1m\033[0m  \033[1mhello\033[0m",
         message, 1},
        {"a style still on, and the pending word", {"-a", "-r"}, "<u>hi <i>there" + deep,
         "\033[0m  \033[4m\033[4mhi \033[3mthere\033[0m", message, 1},
        {"no references listed", {"-l", "-x"}, "<a href=x>x</a>" + deep, "  x", message, 1},
    };
    for (const Case& c : cases) check(c);
}

}  // namespace

namespace {

// References are decoded before white space collapses and before lines wrap. Anything that is not
// a complete, known reference is written exactly as it stood in the input.
TEST(Text, CollapsingAndReferences)
{
    // In the wrapped row "abcd&efg" counts 8 columns after decoding and fits in 12 with its
    // indentation; counted as source text it would not. The three spaces around the decoded ones
    // collapse to one. The NUL row passes its length because the literal would otherwise end at
    // that byte.
    const Case cases[] = {
        {"white space runs collapse", {}, "a  \n\t b", "  a b\n", "", 0},
        {"collapsing goes on across a tag", {}, "a <b> b</b>", "  a b\n", "", 0},
        {"leading white space is dropped", {}, " \n a", "  a\n", "", 0},
        {"a control byte counts as visible", {}, std::string("a \x01 b"), "  a  b\n", "", 0},
        {"NUL is dropped and the text goes on", {}, std::string("a\0b", 3), "  ab\n", "", 0},
        {"CDATA is text", {}, "<![CDATA[a  <b>]]>c", "  a <b>c\n", "", 0},
        {"named reference", {}, "&amp; &AMP;", "  & &\n", "", 0},
        {"numeric references", {}, "&#x263A;&#65;&#x1F600;",
         "  \xE2\x98\xBA" "A\xF0\x9F\x98\x80\n", "", 0},
        {"unknown reference stays", {}, "&nosuch; &Amp; &#xD800;",
         "  &nosuch; &Amp; &#xD800;\n", "", 0},
        {"reference to NUL stays", {}, "&#0;", "  &#0;\n", "", 0},
        // 128 to 159 mean what windows-1252 has there; never a terminal control.
        {"references to the C1 range", {}, "&#147;quoted&#148; &#150; &#x9B;2J",
         "  \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xBA" "2J\n", "", 0},
        {"C1 references without a character stay", {}, "&#129;&#x8D;&#143;&#144;&#157;",
         "  &#129;&#x8D;&#143;&#144;&#157;\n", "", 0},
        {"over-long reference stays", {}, "&" + std::string(40000, 'a') + ";",
         "  &" + std::string(40000, 'a') + ";\n", "", 0},
        {"over-long number stays", {}, "&#" + std::string(300, '9') + ";",
         "  &#" + std::string(300, '9') + ";\n", "", 0},
        {"reference without its semicolon", {}, "&amp x", "  &amp x\n", "", 0},
        {"a decoded space collapses with its neighbours", {}, "a&#32; &#x20;b", "  a b\n", "",
         0},
        {"references in a wrapped line", {"-r", "-w", "12"}, "abcd&amp;efg ijkl",
         "  abcd&efg \n  ijkl\n", "", 0},
    };
    for (const Case& c : cases) check(c);
}

// Having the attribute is what counts, not its value, so aria-hidden=false hides as well.
TEST(Text, HiddenElementsWriteNothing)
{
    // The hidden paragraph leaves one line end, its margin, before y, while the hidden span and
    // div leave nothing. In the last row c shows that output resumes right after the end tag.
    const Case cases[] = {
        // The end tag of a hidden paragraph still ends with its margin.
        {"hidden", {}, "<p hidden>x</p>y", "\n  y\n", "", 0},
        {"hidden in capitals, empty", {}, "<p HIDDEN=''>x</p>y", "\n  y\n", "", 0},
        {"aria-hidden, even false", {}, "<span aria-hidden=false>x</span>y", "  y\n", "", 0},
        {"everything inside", {}, "<div hidden><b>x</b>&amp;<pre>z</pre></div>y", "  y\n",
         "", 0},
        {"up to its end only", {}, "a<i hidden>b</i>c", "  ac\n", "", 0},
    };
    for (const Case& c : cases) check(c);
}

// Spaces and line ends are kept here, except for one line end directly after the start tag, and -r
// with -w has no effect on these lines.
TEST(Text, Preformatted)
{
    // Text starts at column 6, the usual 2 plus 4 for the pre, so the line with a tab has 6 and 8,
    // or 14, spaces before its x. Rows with a NUL give an explicit length to carry the string past
    // that byte.
    const Case cases[] = {
        // A pre is indented by 4 and has a blank line above and below; the
        // one above is kept even first in the document.
        {"line end after the start skipped, tab as eight spaces", {},
         "<pre>\nline1\n\tx\n</pre>", "\n      line1\n              x\n\n", "", 0},
        {"spaces kept, also in elements inside", {}, "<pre><b>  x  y</b></pre>",
         "\n        x  y\n\n", "", 0},
        {"empty lines get no indentation", {}, "<pre>a\n\n\nb</pre>",
         "\n      a\n\n\n      b\n\n", "", 0},
        // The written line end is not counted, so the bottom margin adds one.
        {"a lone line end is skipped once", {}, "<pre>\n<b></b>\n</pre>", "\n\n\n", "", 0},
        {"control bytes dropped", {}, "<pre>a\x01\x7f" "b</pre>", "\n      ab\n\n", "", 0},
        // A NUL drops only itself, not the rest of the run.
        {"NUL dropped, the rest kept", {}, std::string("<pre>a\0b\nc</pre>", 17),
         "\n      ab\n      c\n\n", "", 0},
        {"NUL first", {}, std::string("<pre>\0a</pre>", 13), "\n      a\n\n", "", 0},
        {"never wrapped", {"-r", "-w", "10"}, "<pre>aaaa bbbb cccc dddd</pre>",
         "\n      aaaa bbbb cccc dddd\n\n", "", 0},
        // The pending word starts its line only now, at the pre's indentation.
        {"a pending word goes first", {"-r", "-w", "20"}, "ab<pre>cd</pre>",
         "      ab\n\n      cd\n\n", "", 0},
    };
    for (const Case& c : cases) check(c);
}

// Neither text may lose, repeat or break anything where one chunk ends and the next begins.
TEST(Text, LongRunsAreKeptWhole)
{
    // Past the tokenizer's chunk size, in ordinary and preformatted text.
    std::string words;
    // Makes 25000 bytes without a line end, so the expected output is one line with a single
    // indentation.
    for (int i = 0; i < 5000; ++i) words += "word ";
    // The space after the last word is written when it is seen.
    check({"ordinary", {}, words, "  " + words + "\n", "", 0});
    check({"preformatted", {}, "<pre>" + words + "</pre>", "\n      " + words + "\n\n", "", 0});
}

}  // namespace
