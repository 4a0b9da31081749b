// End-to-end cases: the built binary, its arguments and standard input, and
// every byte it writes.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

void check(const Case& c)
{
    SCOPED_TRACE(c.name);
    RunResult r = run_pagetxt(c.args, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.fd3, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.signal, 0);
}

const std::string usage = usage_line();
const std::string page = "<p class=x>Hello &amp; <b>bye</b></p>";

TEST(CommandLine, AcceptedOptions)
{
    const Case cases[] = {
        {"no arguments", {}, page, "", "", 0},
        {"empty input", {}, "", "", "", 0},
        {"every toggle", {"-8adiIlrx"}, page, "", "", 0},
        {"toggles in separate words", {"-a", "-d", "-i", "-I", "-l", "-r", "-x", "-8"}, page, "", "", 0},
        {"width in the same word", {"-w80"}, page, "", "", 0},
        {"width in the next word", {"-w", "80"}, page, "", "", 0},
        {"width after other letters", {"-xw80"}, page, "", "", 0},
        {"width followed by letters", {"-w", "80abc"}, page, "", "", 0},
        {"width with blanks and sign", {"-w", " +5"}, page, "", "", 0},
        {"widest width", {"-w", "2147483647"}, page, "", "", 0},
        {"argument word beginning with a dash", {"-s", "-q"}, page, "", "", 0},
        {"argument takes the rest of the word", {"-sq", "-a"}, page, "", "", 0},
        {"selectors and base", {"-s", "div p", "-u", ".ad", "-b", "http://h/"}, page, "", "", 0},
        {"operand ends scanning", {"file.html", "-q"}, page, "", "", 0},
        {"lone dash ends scanning", {"-", "-q"}, page, "", "", 0},
        {"double dash ends scanning", {"--", "-q"}, page, "", "", 0},
        {"empty word ends scanning", {"", "-q"}, page, "", "", 0},
    };
    for (const Case& c : cases) check(c);
}

TEST(CommandLine, UsageErrors)
{
    const Case cases[] = {
        {"unknown letter", {"-q"}, page, "", usage, 1},
        {"unknown letter after good ones", {"-ar?"}, page, "", usage, 1},
        {"letters are case-sensitive", {"-A"}, page, "", usage, 1},
        {"dash inside a group", {"-a-"}, page, "", usage, 1},
        {"two dashes and letters", {"--a"}, page, "", usage, 1},
        {"three dashes", {"---"}, page, "", usage, 1},
        {"width of zero", {"-w", "0"}, page, "", usage, 1},
        {"negative width", {"-w", "-3"}, page, "", usage, 1},
        {"width without digits", {"-w", "abc"}, page, "", usage, 1},
        {"empty width", {"-w", ""}, page, "", usage, 1},
        {"width past 32 bits", {"-w", "2147483648"}, page, "", usage, 1},
        {"width past long", {"-w", "99999999999999999999999"}, page, "", usage, 1},
        {"width wrapping to a small one", {"-w", "4294967373"}, page, "", usage, 1},
        {"-w at the end", {"-w"}, page, "", usage, 1},
        {"-b at the end", {"-a", "-b"}, page, "", usage, 1},
        {"-s at the end", {"-s"}, page, "", usage, 1},
        {"-u at the end", {"-xu"}, page, "", usage, 1},
        {"bad letter before a good argument", {"-q", "-w", "5"}, page, "", usage, 1},
    };
    for (const Case& c : cases) check(c);
}

TEST(CommandLine, UsageNamesTheProgramAsInvoked)
{
    RunOptions options;
    options.argv0 = "/opt/bin/pt";
    RunResult r = run_pagetxt({"-z"}, "", options);
    EXPECT_EQ(r.err, usage_line("/opt/bin/pt"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

TEST(Input, ReadToTheEndWhateverTheBytes)
{
    std::string every_byte;
    for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
    // Balanced apart from the bytes at the start, so the elements never nest deep.
    std::string big = every_byte;
    while (big.size() < 5'000'000) big += page + "<!-- x --><![CDATA[y]]>&amp;";
    RunOptions from_file;
    from_file.stdin_file = true;
    for (const std::string* input : {&every_byte, &big}) {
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

TEST(Input, ReadErrorIsReported)
{
    RunOptions options;
    options.stdin_path = "/";
    RunResult r = run_pagetxt({}, "", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pagetxt: read: " + std::string(std::strerror(EISDIR)) + "\n");
}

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

std::string nested(int depth, const std::string& open = "<div>")
{
    std::string html;
    for (int i = 0; i < depth; ++i) html += open;
    return html;
}

TEST(Depth, LimitOf4095OpenElements)
{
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

}  // namespace
