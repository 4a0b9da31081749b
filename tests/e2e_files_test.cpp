// End-to-end cases for file operands and for output that cannot be written:
// each file is a document of its own, as if rendered by a run of its own,
// and a failure is reported and reflected in the exit status.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string system_text(int error)
{
    return std::strerror(error);
}

/// Documents that leave each kind of state behind at their end: open
/// elements, a style, a pending word, a base, references, a selection that
/// matched, a script, a comment or a tag not yet ended.
std::vector<std::string> leaky_documents()
{
    return {
        read_file(fs::path(PAGETXT_SOURCE_DIR) / "examples/sample.html"),
        "<base href=\"http://one/dir/\"><div id=main class=ad><ul><li><pre>pre text <b>bold "
        "<a href=\"rel\">link <img src=i.png>",
        "<p>Second <a href=\"rel\">link</a> <img src=i.png alt=pic> and <i>italic words at the end",
        "<p>before<script>if (a < b) { x = '</p>'; ",
        "<li>item <!-- a comment never closed <p>x",
        "<h1>Title</h1><table><tr><td>a<td><a href=\"s://h/x\" title=\"unended",
        "",
        "<div id=main><p>shown <a href=m>m</a></p></div><p>not <a href=n>n</a></p>",
        // The same places in the stack with and without an id and classes.
        "<section><x-unknown id=main class=\"ad nav\"><ol><li><p>deep <b>text</b> <a href=d>d",
        "<section><x-unknown><ol><li><p>second <a href=e>e</a>",
        // Unknown elements left open, then end tags of their names.
        "<x-a><x-b>open <x-c>unknown <b>",
        "<div></x-b><p>a</x-a>b</x-c>c",
    };
}

/// The option sets the recorded outputs are checked under, and a few more.
const std::vector<std::vector<std::string>> option_sets = {
    {},
    {"-a", "-r", "-w", "20"},
    {"-8", "-i", "-I", "-l", "-d", "-x"},
    {"-s", "div p, li@0, pre", "-u", ".ad, img", "-b", "https://example.org/a/b"},
    {"-r", "-w", "1", "-a", "-i"},
    {"-s", "#main", "-l", "-x"},
    {"-a", "-i", "-l", "-x", "-b", "s://base/"},
};

TEST(Files, EachFileRendersAsARunOfItsOwn)
{
    TempFolder folder;
    std::vector<std::string> documents = leaky_documents();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        paths.push_back(folder.file("doc" + std::to_string(i) + ".html", documents[i]));
    }
    // Every document after every other, and one twice.
    paths.push_back(paths[1]);
    documents.push_back(documents[1]);
    for (const auto& options : option_sets) {
        SCOPED_TRACE(testing::PrintToString(options));
        std::string out, fd3;
        for (const std::string& document : documents) {
            RunResult single = run_pagetxt(options, document);
            ASSERT_EQ(single.status, 0);
            out += single.out;
            fd3 += single.fd3;
        }
        std::vector<std::string> args = options;
        args.insert(args.end(), paths.begin(), paths.end());
        RunResult all = run_pagetxt(args, "on standard input: never read");
        EXPECT_EQ(all.out, out);
        EXPECT_EQ(all.fd3, fd3);
        EXPECT_EQ(all.err, "");
        EXPECT_EQ(all.status, 0);
    }
}

TEST(Files, Operands)
{
    TempFolder folder;
    const std::string a = folder.file("a.html", "<p>A <a href=x>x</a>");
    const std::string b = folder.file("b.html", "<h1>B</h1>");
    const std::string odd = folder.file("-odd-name.html", "<p>odd");
    fs::create_directory(folder.path / "dir");
    const std::string dir = (folder.path / "dir").string();
    const std::string missing = (folder.path / "missing.html").string();
    const std::string deep = folder.file("deep.html", "<b>hello " + repeat("<x>", 4096) + "lost");
    const std::string a_out = "  A x\n";
    const std::string b_out = "\nB\n\n";
    const Case cases[] = {
        {"a file instead of standard input", {a}, "<p>stdin", a_out},
        {"two files", {b, a}, "", b_out + a_out},
        {"standard input between them", {a, "-", b}, "<p>in", a_out + "  in\n" + b_out},
        {"options before the files apply to each", {"-i", "-l", a, a}, "",
         repeat("  A x[1]\n\nReferences\n\n 1. x (link)\n", 2)},
        {"an option after a file is a file", {a, "-q"}, "", a_out,
         "pagetxt: -q: " + system_text(ENOENT) + "\n", 1},
        {"a missing file is reported and skipped", {missing, a}, "", a_out,
         "pagetxt: " + missing + ": " + system_text(ENOENT) + "\n", 1},
        {"a folder is reported and skipped", {a, dir, b}, "", a_out + b_out,
         "pagetxt: " + dir + ": " + system_text(EISDIR) + "\n", 1},
        {"an empty name", {""}, "", "", "pagetxt: : " + system_text(ENOENT) + "\n", 1},
        // What the deep document rendered before the limit is kept, the
        // style it had on is reset, and the next file starts afresh. With
        // -r the style codes wait in the pending word with the text.
        {"the depth limit ends its document only", {deep, a}, "", "  hello " + a_out,
         "pagetxt: " + deep + ": max node depth reached: 4096\n", 1},
        {"the depth limit with styles and word wrap", {"-a", "-r", deep, b}, "",
         "\033[0m  \033[1m\033[1mhello \033[0m\n\033[1mB\033[0m\n\n",
         "pagetxt: " + deep + ": max node depth reached: 4096\n", 1},
    };
    for (const Case& c : cases) check(c);

    // "--" lets a name begin with a dash.
    RunOptions in_folder;
    in_folder.cwd = folder.path.string();
    RunResult r = run_pagetxt({"--", "-odd-name.html"}, "", in_folder);
    EXPECT_EQ(r.out, "  odd\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    (void)odd;
}

TEST(WriteErrors, StandardOutput)
{
    const std::string page = "<p>Hello <b>world</b>";
    // Far more than the output block holds, so that the error comes mid-run.
    const std::string big = repeat("<p>Some text to render, line after line.</p>\n", 40000);
    const std::string full = "pagetxt: write error: " + system_text(ENOSPC) + "\n";
    const std::string closed = "pagetxt: write error: " + system_text(EBADF) + "\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const std::string& input;
        bool to_full;  ///< else standard output is closed
        std::string err;
        int status;
    } cases[] = {
        {"a full disk at the final flush", {}, page, true, full, 1},
        {"a full disk mid-run", {"-r"}, big, true, full, 1},
        {"a full disk, a file operand", {"-"}, page, true, full, 1},
        {"closed", {}, page, false, closed, 1},
        {"closed, mid-run", {}, big, false, closed, 1},
        {"help on a full disk", {"--help"}, page, true, full, 1},
        {"nothing to write, nothing lost", {}, std::string(), true, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.stdin_file = true;
        if (c.to_full) {
            options.stdout_path = "/dev/full";
        } else {
            options.stdout_closed = true;
        }
        RunResult r = run_pagetxt(c.args, c.input, options);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.signal, 0);
        // It stopped at the first failure instead of rendering on.
        if (&c.input == &big) {
            EXPECT_LT(r.input_read, static_cast<long long>(big.size()));
        }
    }
}

TEST(WriteErrors, DescriptorThree)
{
    TempFolder folder;
    const std::string page = "<a href=a>x</a>";
    const std::string a = folder.file("a.html", page);
    const std::string one = "  x\n\nReferences\n\n 1. a (link)\n";
    RunOptions options;
    options.fd3_path = "/dev/full";
    // Reported once however many documents export, and the run goes on.
    for (const auto& args : {std::vector<std::string>{"-x"}, {"-x", a, a}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        RunResult r = run_pagetxt(args, page, options);
        EXPECT_EQ(r.out, args.size() == 1 ? one : one + one);
        EXPECT_EQ(r.err, "pagetxt: descriptor 3: " + system_text(ENOSPC) + "\n");
        EXPECT_EQ(r.status, 1);
    }
}

}  // namespace
