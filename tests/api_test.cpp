// The C API, in process: its options against the command line's messages,
// its callbacks, reuse, reading in pieces, the outcomes, and renderers in
// many threads at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "document/element_stack.h"
#include "harness.h"
#include "pagetxt.h"

namespace {

namespace fs = std::filesystem;

using OptionsPtr = std::unique_ptr<pagetxt_options, decltype(&pagetxt_options_free)>;
using RendererPtr = std::unique_ptr<pagetxt_renderer, decltype(&pagetxt_renderer_free)>;

// The deleter travels with the pointer, so the options are freed when the test's scope ends, also
// when an ASSERT leaves the test early.
OptionsPtr new_options()
{
    return {pagetxt_options_new(), pagetxt_options_free};
}

/// What the callbacks were handed: the text, and the references as the
/// command line's descriptor 3 lines.
struct Collected {
    // Appends each write, so comparisons do not depend on how the library divides its text into
    // writes.
    std::string out;
    std::string links;
    int writes = 0;
    // With 1, write 0 succeeds and the next one fails, which leaves writes at 2.
    int fail_after = -1;  ///< the write that fails, counting from 0; -1: none

    static int write(void* userdata, const char* bytes, size_t size)
    {
        auto* self = static_cast<Collected*>(userdata);
        // Compares the count from before this call, then raises it whatever the result, so a
        // failing write is counted too. Its bytes are not appended. The default -1 matches no
        // count, since writes starts at 0.
        if (self->writes++ == self->fail_after) return 1;
        self->out.append(bytes, size);
        return 0;
    }
    static void link(void* userdata, const char* kind, const char* url, size_t size, int hidden)
    {
        auto* self = static_cast<Collected*>(userdata);
        // The URL is taken by its size, without relying on a terminating zero. A hidden reference
        // gets a third field, which as_fd3 takes off again before a comparison with the command
        // line.
        self->links += std::string(kind) + '\t' + std::string(url, size) + (hidden ? "\th\n" : "\n");
    }
};

// The renderer is handed the address of collected, so collected must outlive it: tests declare it
// first, and locals are destroyed in reverse order. The callbacks record is a local that is gone
// when this function returns, which relies on the library not keeping a pointer to it.
RendererPtr new_renderer(const pagetxt_options* options, Collected& collected)
{
    pagetxt_callbacks callbacks{};
    callbacks.write = Collected::write;
    callbacks.link = Collected::link;
    callbacks.userdata = &collected;
    return {pagetxt_renderer_new(options, &callbacks), pagetxt_renderer_free};
}

/// The options the command-line words give, through the setters.
OptionsPtr options_of(const std::vector<std::string>& words)
{
    // Walks the words once, each letter calling its own setter. Words are applied in the order
    // given, as separate calls on one options object.
    OptionsPtr options = new_options();
    pagetxt_options* o = options.get();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The word after this one, taken before any setter runs. Past the end it is an empty
        // string, so a letter missing its argument still passes a valid pointer.
        const char* next = i + 1 < words.size() ? words[i + 1].c_str() : "";
        int status = PAGETXT_DONE;
        // Flags use up one word. The letters with an argument also do ++i through the comma
        // operator, inside the same branch, so the argument is not read as a letter in the next
        // round: in {"-w", "20", "-l"} the loop sees "-w" and then "-l".
        if (word == "-8") status = pagetxt_options_set_utf8_drawing(o, 1);
        else if (word == "-a") status = pagetxt_options_set_ansi(o, 1);
        else if (word == "-d") status = pagetxt_options_set_unique_links(o, 1);
        else if (word == "-i") status = pagetxt_options_set_link_numbers(o, 1);
        else if (word == "-I") status = pagetxt_options_set_link_targets(o, 1);
        else if (word == "-l") status = pagetxt_options_set_list_links(o, 1);
        else if (word == "-r") status = pagetxt_options_set_wrap(o, 1);
        else if (word == "-x") status = pagetxt_options_set_export_links(o, 1);
        else if (word == "-b") status = pagetxt_options_set_base(o, next), ++i;
        else if (word == "-c") status = pagetxt_options_set_charset(o, next), ++i;
        else if (word == "-s") status = pagetxt_options_set_show(o, next), ++i;
        else if (word == "-u") status = pagetxt_options_set_hide(o, next), ++i;
        else if (word == "-w") status = pagetxt_options_set_width(o, std::stoll(next)), ++i;
        else ADD_FAILURE() << "no setter for " << word;
        // Checked after every word, so a refused value is reported beside the word that caused it
        // and not as a puzzling difference in the rendered text later.
        EXPECT_EQ(status, PAGETXT_DONE) << word << ": " << pagetxt_options_message(o);
    }
    return options;
}

/// What the command line's run writes: standard output and descriptor 3.
struct CommandLine {
    std::string out;
    std::string links;
};

/// The command line's run on one document on standard input.
CommandLine command_line(const std::vector<std::string>& words, const std::string& html)
{
    RunResult run = run_pagetxt(words, html);
    // Expects success, so this helper suits documents that render to their end. Tests of failing
    // runs call run_pagetxt themselves and compare its status or its error text.
    EXPECT_EQ(run.status, 0) << run.err;
    return {run.out, run.fd3};
}

/// The descriptor 3 lines from the callback's, which mark hidden ones.
std::string as_fd3(const std::string& links)
{
    std::string lines = links;
    // Each round shortens one line by its mark and searches again from the start, until none is
    // left: "img\tu\th\n" becomes "img\tu\n". The newline is part of the pattern, so a mark is
    // matched just at the end of a line.
    for (std::size_t at; (at = lines.find("\th\n")) != std::string::npos;) lines.replace(at, 3, "\n");
    return lines;
}

std::string read_file(const fs::path& path)
{
    // Binary mode keeps the bytes as they are on disk, which the tests of declared encodings need.
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Read once, before main runs. The path starts from the source folder given at build time, so the
// tests do not depend on the folder they are started in.
const std::string kSample = read_file(fs::path(PAGETXT_SOURCE_DIR) / "examples/sample.html");

/// A document of nested elements.
std::string nested(int depth)
{
    // The elements are left open, so the text stands inside all of them: nested(2) is
    // "<div><div>deep".
    return repeat("<div>", depth) + "deep";
}

// A refused value gives the command line's own problem line, and a selector
// that selectors cannot read its warning; the option is then unchanged.
TEST(Api, OptionMessagesAreTheCommandLines)
{
    // One setting told twice: words for the program, set for the same value through the API, and
    // the status the setter must return.
    struct OptionCase {
        std::vector<std::string> words;
        std::function<int(pagetxt_options*)> set;
        int status;
    };
    // 5007 characters, a base refused although it is an absolute URI. Its case captures by
    // reference, since the string has to be passed on as a C string.
    const std::string long_uri = "http://" + std::string(5000, 'x');
    // 3000000000 is above 2147483647, the largest signed 32-bit value, but fits a long long, so
    // the setter receives the number itself. 99999999999999999999 fits no 64-bit integer and can
    // be given as text alone, as can "abc".
    const std::vector<OptionCase> cases = {
        {{"-w", "0"}, [](auto* o) { return pagetxt_options_set_width(o, 0); }, PAGETXT_BAD_OPTION},
        {{"-w", "-7"}, [](auto* o) { return pagetxt_options_set_width(o, -7); }, PAGETXT_BAD_OPTION},
        {{"-w", "3000000000"}, [](auto* o) { return pagetxt_options_set_width(o, 3000000000LL); },
         PAGETXT_BAD_OPTION},
        // As the command line reads its argument, quoted whole.
        {{"-w", "abc"}, [](auto* o) { return pagetxt_options_set_width_text(o, "abc"); }, PAGETXT_BAD_OPTION},
        {{"-w", "99999999999999999999"},
         [](auto* o) { return pagetxt_options_set_width_text(o, "99999999999999999999"); },
         PAGETXT_BAD_OPTION},
        {{"-b", "docs/index.html"}, [](auto* o) { return pagetxt_options_set_base(o, "docs/index.html"); },
         PAGETXT_BAD_OPTION},
        {{"-b", long_uri}, [&](auto* o) { return pagetxt_options_set_base(o, long_uri.c_str()); },
         PAGETXT_BAD_OPTION},
        {{"-c", "klingon"}, [](auto* o) { return pagetxt_options_set_charset(o, "klingon"); },
         PAGETXT_BAD_OPTION},
        {{"-s", "ul > li"}, [](auto* o) { return pagetxt_options_set_show(o, "ul > li"); }, PAGETXT_WARNING},
        {{"-u", "a[href]"}, [](auto* o) { return pagetxt_options_set_hide(o, "a[href]"); }, PAGETXT_WARNING},
    };
    for (const OptionCase& c : cases) {
        // Cut to 40 characters so that the 5007 of the long URI do not flood a failure report.
        SCOPED_TRACE(c.words[0] + " " + c.words[1].substr(0, 40));
        OptionsPtr options = new_options();
        EXPECT_EQ(c.set(options.get()), c.status);
        RunResult cli = run_pagetxt(c.words, "");
        // Takes the first line with its newline; anything printed after it is not compared. If
        // there is no newline, npos + 1 wraps to 0 and the result is empty, which cannot equal the
        // left side below, since that ends in a newline.
        std::string first_line = cli.err.substr(0, cli.err.find('\n') + 1);
        EXPECT_EQ(std::string(pagetxt_options_message(options.get())) + "\n", first_line);
        // A refused value ends the program with 1. A selector it cannot read is a warning, and the
        // run goes on to end with 0.
        EXPECT_EQ(cli.status, c.status == PAGETXT_BAD_OPTION ? 1 : 0);
    }
}

TEST(Api, RefusedValueLeavesTheOptionAndGoodOnesClearTheMessage)
{
    OptionsPtr options = new_options();
    pagetxt_options* o = options.get();
    // Good values go in first and bad ones after them. The render at the end then shows which
    // values the options really hold.
    ASSERT_EQ(pagetxt_options_set_width(o, 20), PAGETXT_DONE);
    ASSERT_EQ(pagetxt_options_set_base(o, "https://example.org/a/"), PAGETXT_DONE);
    EXPECT_EQ(pagetxt_options_set_width(o, 0), PAGETXT_BAD_OPTION);
    EXPECT_EQ(pagetxt_options_set_base(o, "relative"), PAGETXT_BAD_OPTION);
    EXPECT_STRNE(pagetxt_options_message(o), "");
    EXPECT_EQ(pagetxt_options_set_wrap(o, 1), PAGETXT_DONE);
    // The message belongs to the latest setter call: a success clears it, even though the refusals
    // came from other options.
    EXPECT_STREQ(pagetxt_options_message(o), "");

    const std::string html = "<p>one two three four five six seven <a href=x>eight</a>";
    Collected collected;
    // The listing makes the base visible in the text, because the relative href x is resolved
    // against it there. Without -l a lost base would go unnoticed.
    ASSERT_EQ(pagetxt_options_set_list_links(o, 1), PAGETXT_DONE);
    RendererPtr renderer = new_renderer(o, collected);
    ASSERT_EQ(pagetxt_render_memory(renderer.get(), html.data(), html.size()), PAGETXT_DONE);
    // The expected run is given the width and the base from before the refusals, so a refused
    // value that had taken effect would change the line breaks or the listed URL.
    EXPECT_EQ(collected.out, command_line({"-r", "-w", "20", "-l", "-b", "https://example.org/a/"}, html).out);
}

// The setters give what the command line's letters give, text and
// references alike, for the sample page and a page with hidden references.
TEST(Api, RendersAsTheCommandLine)
{
    // Holds a repeated target for -d, a visible image and link, and a hidden image and link. The
    // hidden image stands before the second visible link, so the order of the references can be
    // told apart from the order in the page.
    const std::string hidden = "<p><a href='/a'>a</a><img src=p.png><img hidden src=h.png>"
                               "<a href='/a'>again</a><a hidden href=q>q</a>";
    const std::vector<std::vector<std::string>> option_sets = {
        {},
        {"-a", "-r", "-w", "20"},
        {"-8", "-i", "-I", "-l", "-d", "-x"},
        {"-s", "div p, li@0, pre", "-u", ".ad, img", "-b", "https://example.org/a/b", "-x"},
        {"-c", "iso-8859-2", "-l", "-x"},
    };
    for (const auto& words : option_sets) {
        for (const std::string* html : {&kSample, &hidden}) {
            SCOPED_TRACE(testing::PrintToString(words));
            OptionsPtr options = options_of(words);
            Collected collected;
            RendererPtr renderer = new_renderer(options.get(), collected);
            ASSERT_EQ(pagetxt_render_memory(renderer.get(), html->data(), html->size()), PAGETXT_DONE);
            // Standard output and the references come from a single run, so both comparisons below
            // speak of the same rendering.
            CommandLine expected = command_line(words, *html);
            EXPECT_EQ(collected.out, expected.out);
            EXPECT_EQ(as_fd3(collected.links), expected.links);
        }
    }
    // The hidden flag: the hidden elements' references have no number.
    OptionsPtr options = options_of({"-x", "-b", "https://example.org/"});
    Collected collected;
    RendererPtr renderer = new_renderer(options.get(), collected);
    ASSERT_EQ(pagetxt_render_memory(renderer.get(), hidden.data(), hidden.size()), PAGETXT_DONE);
    // Visible references come first in page order and the hidden ones follow, though h.png stands
    // before the second /a in the page. That /a is kept, since -d is not given, and each relative
    // target is resolved against the base.
    EXPECT_EQ(collected.links,
              "link\thttps://example.org/a\nimg\thttps://example.org/p.png\n"
              "link\thttps://example.org/a\nimg\thttps://example.org/h.png\th\n"
              "link\thttps://example.org/q\th\n");
}

// Exported without the listing, the references are -x's and the text is
// the run's without -x: with -l it lists them, without it not.
TEST(Api, ReferencesExportedWithoutTheListing)
{
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-i"}, {"-l", "-d"}, {"-u", ".ad, img"}, {}}) {
        SCOPED_TRACE(testing::PrintToString(words));
        OptionsPtr options = options_of(words);
        ASSERT_EQ(pagetxt_options_set_export_links(options.get(), 1), PAGETXT_DONE);
        ASSERT_EQ(pagetxt_options_set_export_listing(options.get(), 0), PAGETXT_DONE);
        Collected collected;
        RendererPtr renderer = new_renderer(options.get(), collected);
        ASSERT_EQ(pagetxt_render_memory(renderer.get(), kSample.data(), kSample.size()), PAGETXT_DONE);
        // Two runs of the program are needed for what to expect: the text comes from the words
        // alone, the references from the same words with -x added.
        std::vector<std::string> exported = words;
        exported.push_back("-x");
        EXPECT_EQ(collected.out, command_line(words, kSample).out);
        EXPECT_EQ(as_fd3(collected.links), command_line(exported, kSample).links);
        // Two empty strings would pass the comparison above, so this makes sure that references
        // were really exported.
        EXPECT_FALSE(collected.links.empty());
        // On again, the listing comes back.
        ASSERT_EQ(pagetxt_options_set_export_listing(options.get(), 1), PAGETXT_DONE);
        // A second renderer is needed to see the change, because a renderer works from its own
        // copy of the options, made when it is created.
        Collected listed;
        RendererPtr again = new_renderer(options.get(), listed);
        ASSERT_EQ(pagetxt_render_memory(again.get(), kSample.data(), kSample.size()), PAGETXT_DONE);
        EXPECT_EQ(listed.out, command_line(exported, kSample).out);
    }
}

// Without -x the link callback is not called; without a write callback the
// text is dropped; no callback record at all is refused.
TEST(Api, CallbacksAreOptional)
{
    const std::string html = "<a href=https://example.org/>x</a>";
    Collected collected;
    // Null options stand for the defaults, under which a paragraph is indented by two spaces and
    // no references are exported.
    RendererPtr renderer = new_renderer(nullptr, collected);
    ASSERT_EQ(pagetxt_render_memory(renderer.get(), html.data(), html.size()), PAGETXT_DONE);
    EXPECT_EQ(collected.out, "  x\n");
    EXPECT_EQ(collected.links, "");

    OptionsPtr options = options_of({"-x"});
    pagetxt_callbacks none{};
    // Built directly, since new_renderer fills in both callbacks. With -x set there are references
    // to hand out, so the missing link callback is put to the test as well as the missing write.
    RendererPtr silent(pagetxt_renderer_new(options.get(), &none), pagetxt_renderer_free);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(pagetxt_render_memory(silent.get(), html.data(), html.size()), PAGETXT_DONE);
    EXPECT_EQ(pagetxt_renderer_new(options.get(), nullptr), nullptr);
}

// One renderer, many documents: each renders as in a renderer of its own,
// whatever came before it, including a document cut short.
TEST(Api, RendererIsReusable)
{
    OptionsPtr options = options_of({"-i", "-l", "-d", "-x", "-a"});
    // Each document tries to leave something behind: an open bold element and link, 5000 open
    // elements against a limit of 4096, then another page's link numbers and -d index. The sample
    // comes again after these, and a document with an encoding of its own comes last.
    const std::vector<std::string> documents = {
        kSample, "<b>bold <a href=x>open", nested(5000), "<p>after <a href=y>y</a>", kSample,
        "<meta charset=windows-1252><p>caf\xE9"};
    Collected shared;
    RendererPtr reused = new_renderer(options.get(), shared);
    for (const std::string& html : documents) {
        Collected own;
        RendererPtr fresh = new_renderer(options.get(), own);
        // The outcome is taken from a fresh renderer and not assumed to be success, since the
        // deeply nested document ends early in both.
        int expected = pagetxt_render_memory(fresh.get(), html.data(), html.size());
        // The shared record gathers text across renders, so it is emptied before each one. The
        // fresh renderer has a record of its own, new in each round.
        shared.out.clear();
        shared.links.clear();
        EXPECT_EQ(pagetxt_render_memory(reused.get(), html.data(), html.size()), expected);
        EXPECT_EQ(shared.out, own.out);
        EXPECT_EQ(shared.links, own.links);
    }
}

/// Hands out `html` `piece` bytes at a time.
struct PieceReader {
    // Points to the caller's string, which must stay alive and unchanged while the reader is in
    // use.
    const std::string* html;
    std::size_t piece;
    std::size_t at = 0;
    // An offset into html. 0 fails the first read, and the default npos is never reached, so the
    // document is then read to its end.
    std::size_t fail_at = std::string::npos;  ///< a read error here
    int error = 0;  ///< errno then; 0 leaves it unset

    static long read(void* userdata, char* buffer, size_t size)
    {
        auto* self = static_cast<PieceReader*>(userdata);
        // Tested before copying, so the piece that crosses fail_at is still delivered whole and
        // the next call fails. With full pieces of 4096 and fail_at 150000, 36 reads reach 147456,
        // the 37th reaches 151552, and the 38th returns -1.
        if (self->at >= self->fail_at) {
            if (self->error != 0) errno = self->error;
            return -1;
        }
        // The smallest of the buffer, the piece and what is left. When nothing is left it is 0,
        // which tells the library that the input has ended.
        std::size_t count = std::min({size, self->piece, self->html->size() - self->at});
        std::memcpy(buffer, self->html->data() + self->at, count);
        self->at += count;
        return static_cast<long>(count);
    }
};

// Read in pieces of any size, a document renders as from memory, an
// encoding declared in it and one converted across pieces included.
TEST(Api, ReadCallbackInPiecesEqualsMemory)
{
    // ISO 8859-2 letters, one byte each, which become longer in UTF-8. The repeats make 15000
    // bytes, so conversion has to carry on over many pieces.
    const std::string latin = "<meta charset=iso-8859-2><p>" + repeat("\xB1\xE6\xEA\xB3 ", 3000);
    // Mixes two-byte and three-byte characters with links, 24 bytes a round and 120003 in all.
    // Pieces of 1 byte cut every such character apart.
    const std::string utf8 = "<p>" + repeat("\xC3\xA9t\xC3\xA9 <a href=e>\xE2\x82\xAC</a> ", 5000);
    OptionsPtr options = options_of({"-r", "-i", "-l", "-x", "-b", "https://example.org/"});
    for (const std::string* html : {&kSample, &latin, &utf8}) {
        Collected from_memory;
        RendererPtr renderer = new_renderer(options.get(), from_memory);
        ASSERT_EQ(pagetxt_render_memory(renderer.get(), html->data(), html->size()), PAGETXT_DONE);
        // 1 << 20 is larger than either generated document, so there the library's own buffer
        // decides how much a read returns.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{1} << 20}) {
            SCOPED_TRACE(piece);
            Collected streamed;
            RendererPtr reader_renderer = new_renderer(options.get(), streamed);
            // The members not named keep their defaults: start at 0, no failure, no error number.
            PieceReader reader{html, piece};
            ASSERT_EQ(pagetxt_render_read(reader_renderer.get(), PieceReader::read, &reader), PAGETXT_DONE);
            EXPECT_EQ(streamed.out, from_memory.out);
            EXPECT_EQ(streamed.links, from_memory.links);
        }
    }
}

// Each outcome with its message; what was rendered before it is written.
TEST(Api, Outcomes)
{
    Collected collected;
    RendererPtr renderer = new_renderer(nullptr, collected);
    pagetxt_renderer* r = renderer.get();

    // 4096 open elements are already enough to reach the limit that the message names.
    const std::string deep = nested(4096);
    EXPECT_EQ(pagetxt_render_memory(r, deep.data(), deep.size()), PAGETXT_DEPTH_LIMIT);
    EXPECT_STREQ(pagetxt_renderer_message(r), "pagetxt: max node depth reached: 4096");

    // 200003 bytes, so the failure at 150000 falls well inside the text and leaves plenty rendered
    // before it.
    const std::string html = "<p>" + repeat("word ", 40000);
    PieceReader failing{&html, 4096, 0, 150000, ECONNRESET};
    collected.out.clear();
    EXPECT_EQ(pagetxt_render_read(r, PieceReader::read, &failing), PAGETXT_READ_ERROR);
    EXPECT_EQ(pagetxt_renderer_message(r), "pagetxt: read: " + std::string(std::strerror(ECONNRESET)));
    EXPECT_TRUE(collected.out.starts_with("  word word")) << collected.out.substr(0, 40);
    // No error number from the callback: the message still names one.
    PieceReader unnamed{&html, 4096, 0, 0, 0};
    // This callback returns -1 without touching errno, which may still hold an older error. The
    // message must name EIO and not that leftover.
    EXPECT_EQ(pagetxt_render_read(r, PieceReader::read, &unnamed), PAGETXT_READ_ERROR);
    EXPECT_EQ(pagetxt_renderer_message(r), "pagetxt: read: " + std::string(std::strerror(EIO)));

    // Named, a document's messages say its name as the command line's do.
    TempFolder folder;
    // The control byte in the name shows how messages quote it: written out as \001, not sent raw
    // to a terminal.
    const std::string path = folder.file("deep\x01.html", deep);
    RunResult cli = run_pagetxt({path}, "");
    ASSERT_EQ(pagetxt_renderer_set_name(r, path.c_str()), PAGETXT_DONE);
    EXPECT_EQ(pagetxt_render_memory(r, deep.data(), deep.size()), PAGETXT_DEPTH_LIMIT);
    EXPECT_EQ(pagetxt_renderer_message(r) + std::string("\n"), cli.err);
    PieceReader named{&html, 4096, 0, 0, EACCES};
    EXPECT_EQ(pagetxt_render_read(r, PieceReader::read, &named), PAGETXT_READ_ERROR);
    // The last 6 bytes of the path are the control byte and ".html". They are cut off and put back
    // with the byte in its escaped form.
    EXPECT_EQ(pagetxt_renderer_message(r), "pagetxt: " + path.substr(0, path.size() - 6) + "\\001.html: " +
                                               std::strerror(EACCES));
    // Null takes the name away again, so the checks that follow get messages without a path.
    ASSERT_EQ(pagetxt_renderer_set_name(r, nullptr), PAGETXT_DONE);

    // The write that fails is the last one made.
    collected = Collected{};
    collected.fail_after = 1;
    EXPECT_EQ(pagetxt_render_memory(r, html.data(), html.size()), PAGETXT_WRITE_ERROR);
    EXPECT_STREQ(pagetxt_renderer_message(r), "pagetxt: write error");
    // One write that succeeded and one that failed. A third would mean that rendering went on
    // writing after being told to stop.
    EXPECT_EQ(collected.writes, 2);

    // After a failed write the same renderer takes the next document, and its message is empty
    // again.
    collected = Collected{};
    EXPECT_EQ(pagetxt_render_memory(r, "<p>fine", 7), PAGETXT_DONE);
    EXPECT_STREQ(pagetxt_renderer_message(r), "");
    EXPECT_EQ(collected.out, "  fine\n");
}

}  // namespace

/// Allocations of this many bytes or more fail (src/driver/run_test.cpp).
extern std::size_t refuse_from_size;

namespace {

/// A pipe fed `html` in pieces of `piece` bytes from a thread of its own.
struct PipeFeed {
    int read_end = -1;
    std::thread writer;

    // The writer needs its own thread because a pipe holds a limited amount: writing a large
    // document first and reading it afterwards in one thread would block for good.
    PipeFeed(const std::string& html, std::size_t piece)
    {
        int ends[2];
        // A constructor cannot use gtest's ASSERT macros, which return from the function, so a
        // failure here ends the process.
        if (pipe(ends) != 0) std::abort();
        read_end = ends[0];
        // html is captured by reference and must outlive the feed. The descriptor is copied, since
        // the array is gone once the constructor returns.
        writer = std::thread([&html, piece, fd = ends[1]] {
            for (std::size_t at = 0; at < html.size();) {
                // write may take fewer bytes than it is offered, so the position moves by what it
                // reports and the rest goes in the next round.
                ssize_t done = write(fd, html.data() + at, std::min(piece, html.size() - at));
                if (done <= 0) break;
                at += static_cast<std::size_t>(done);
            }
            // Closing the write end is what gives the reader its end of input; without it the
            // render would wait for more.
            close(fd);
        });
    }
    ~PipeFeed()
    {
        // Joined before the read end is closed, because writing to a pipe without a reader raises
        // SIGPIPE. The pipe must have been read to its end by then, or a blocked writer would keep
        // the join waiting.
        writer.join();
        close(read_end);
    }
    // The thread and the descriptor have one owner; a copy would close the same descriptor a
    // second time.
    PipeFeed(const PipeFeed&) = delete;
    PipeFeed& operator=(const PipeFeed&) = delete;
};

// A descriptor and a file render as memory does, and fail with the command
// line's messages: a file's name, the renderer's for a descriptor.
TEST(Api, DescriptorsAndFilesAsTheCommandLineReadsThem)
{
    OptionsPtr options = options_of({"-r", "-i", "-l", "-x"});
    // 570028 bytes, far more than one 70000-byte piece, so even the larger pieces arrive over
    // several writes.
    const std::string latin = "<meta charset=iso-8859-2><p>" + repeat("\xB1\xE6 <a href=l>\xEA</a> ", 30000);
    TempFolder folder;
    for (const std::string* html : {&kSample, &latin}) {
        Collected from_memory;
        RendererPtr expected = new_renderer(options.get(), from_memory);
        ASSERT_EQ(pagetxt_render_memory(expected.get(), html->data(), html->size()), PAGETXT_DONE);
        Collected got;
        RendererPtr renderer = new_renderer(options.get(), got);
        const std::string path = folder.file("page.html", *html);
        ASSERT_EQ(pagetxt_render_file(renderer.get(), path.c_str()), PAGETXT_DONE);
        // 7 bytes cut tags and character sequences apart. 70000 is above the 65536 bytes a Linux
        // pipe holds by default, so a single write there has to wait for the reader.
        for (std::size_t piece : {std::size_t{7}, std::size_t{70000}}) {
            PipeFeed feed(*html, piece);
            ASSERT_EQ(pagetxt_render_fd(renderer.get(), feed.read_end), PAGETXT_DONE);
        }
        // got is not cleared between the renders, so it holds one copy from the file and one from
        // each of the two pipes.
        EXPECT_EQ(got.out, from_memory.out + from_memory.out + from_memory.out);
        EXPECT_EQ(got.links, from_memory.links + from_memory.links + from_memory.links);
    }

    struct Failure {
        std::string path;
        int outcome;
    };
    // The escape byte in the name checks that a message about a file quotes it as the program
    // does.
    const std::string missing = (folder.path / "gone\x1b.html").string();
    // Three different stages fail: opening a file that does not exist, reading a folder, which can
    // be opened but not read, and rendering a document nested too deeply.
    const std::vector<Failure> failures = {
        {missing, PAGETXT_OPEN_ERROR},
        {folder.path.string(), PAGETXT_READ_ERROR},
        {folder.file("deep.html", nested(5000)), PAGETXT_DEPTH_LIMIT},
    };
    Collected collected;
    RendererPtr renderer = new_renderer(nullptr, collected);
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.path);
        RunResult cli = run_pagetxt({failure.path}, "");
        collected.out.clear();
        EXPECT_EQ(pagetxt_render_file(renderer.get(), failure.path.c_str()), failure.outcome);
        EXPECT_EQ(pagetxt_renderer_message(renderer.get()) + std::string("\n"), cli.err);
        // Text rendered before the failure counts too: the deep document must give the same
        // partial output as the program.
        EXPECT_EQ(collected.out, cli.out);
    }
    // A null path and a negative descriptor are mistakes of the caller and are told apart from
    // files that fail to open or to be read.
    EXPECT_EQ(pagetxt_render_file(renderer.get(), nullptr), PAGETXT_BAD_CALL);
    EXPECT_EQ(pagetxt_render_fd(renderer.get(), -1), PAGETXT_BAD_CALL);

    // A descriptor's read error names the renderer's name, or "read".
    int folder_fd = open(folder.path.c_str(), O_RDONLY);
    ASSERT_GE(folder_fd, 0);
    EXPECT_EQ(pagetxt_render_fd(renderer.get(), folder_fd), PAGETXT_READ_ERROR);
    EXPECT_EQ(pagetxt_renderer_message(renderer.get()), "pagetxt: read: " + std::string(std::strerror(EISDIR)));
    ASSERT_EQ(pagetxt_renderer_set_name(renderer.get(), "-"), PAGETXT_DONE);
    // Uses the descriptor a second time. It must still be open, for the message below expects
    // EISDIR again and a closed one would give EBADF. The library therefore leaves closing it to
    // the caller.
    EXPECT_EQ(pagetxt_render_fd(renderer.get(), folder_fd), PAGETXT_READ_ERROR);
    EXPECT_EQ(pagetxt_renderer_message(renderer.get()), "pagetxt: -: " + std::string(std::strerror(EISDIR)));
    close(folder_fd);
}

// A renderer made in the caller's storage renders as one the library
// allocates, and the storage is checked for room and alignment.
TEST(Api, RendererInTheCallersStorage)
{
    OptionsPtr options = options_of({"-i", "-l", "-x", "-r", "-w", "40"});
    Collected allocated;
    RendererPtr expected = new_renderer(options.get(), allocated);
    pagetxt_callbacks callbacks{};
    callbacks.write = Collected::write;
    callbacks.link = Collected::link;
    Collected placed;
    callbacks.userdata = &placed;
    // Asked for at run time, so the caller needs to know nothing of what the renderer holds.
    const std::size_t size = pagetxt_renderer_size();
    // Units of max_align_t give the alignment. The division rounds down, and the 2 extra units
    // make up for that and for the shifted attempt below: with a size of 100 and units of 16
    // bytes, 8 units give 128 bytes, where that attempt reaches byte 102.
    std::unique_ptr<std::max_align_t[]> storage(
        new std::max_align_t[size / sizeof(std::max_align_t) + 2]);
    char* bytes = reinterpret_cast<char*>(storage.get());
    // One byte too little must be refused.
    EXPECT_EQ(pagetxt_renderer_init(bytes, size - 1, options.get(), &callbacks), nullptr);
    // Shifted by one byte but told of one byte more than needed, so room is not the reason for the
    // refusal and alignment alone is.
    EXPECT_EQ(pagetxt_renderer_init(bytes + 1, size + 1, options.get(), &callbacks), nullptr);
    EXPECT_EQ(pagetxt_renderer_init(bytes, size, options.get(), nullptr), nullptr);
    pagetxt_renderer* renderer = pagetxt_renderer_init(bytes, size, options.get(), &callbacks);
    // The renderer must begin exactly where the storage does. This also stops the test if null
    // came back.
    ASSERT_EQ(static_cast<void*>(renderer), static_cast<void*>(bytes));
    // Two rounds, so the placed renderer is shown to be reusable as well, and both records hold
    // the sample twice.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(pagetxt_render_memory(expected.get(), kSample.data(), kSample.size()), PAGETXT_DONE);
        ASSERT_EQ(pagetxt_render_memory(renderer, kSample.data(), kSample.size()), PAGETXT_DONE);
    }
    pagetxt_renderer_free(renderer);  // the storage stays ours, freed below
    EXPECT_EQ(placed.out, allocated.out);
    EXPECT_EQ(placed.links, allocated.links);
}

// Memory running out cuts the document short: what was rendered is written,
// the outcome says why, and the renderer renders the next document.
TEST(Api, OutOfMemoryCutsTheDocumentOnly)
{
    // As in RunDeathTest.TextWrittenBeforeMemoryRunsOutIsKept: the -d index
    // of the hidden references outgrows the largest block made at the start.
    const std::size_t largest_at_start = sizeof(OpenElement) * (kMaxDepth + 1);
    std::string page = "<p>written before</p>";
    // Each link has a different target, so -d cannot drop any as repeated. The loop goes on until
    // 16 bytes a link come to twice the largest starting block: for a block of 1000000 bytes that
    // is 125001 links.
    for (std::size_t i = 0; i * sizeof(std::uint64_t) * 2 <= 2 * largest_at_start; ++i) {
        page += "<a hidden href=" + std::to_string(i) + "></a>";
    }
    OptionsPtr options = options_of({"-l", "-d"});
    Collected collected;
    RendererPtr renderer = new_renderer(options.get(), collected);
    // Blocks up to the largest starting size still succeed and the first bigger one fails. Set
    // after the renderer is made, so it applies to rendering alone.
    refuse_from_size = largest_at_start + 1;
    int outcome = pagetxt_render_memory(renderer.get(), page.data(), page.size());
    // Lifted at once, with the outcome kept in a variable, so that the checks and strings below
    // are not refused memory themselves.
    refuse_from_size = SIZE_MAX;
    EXPECT_EQ(outcome, PAGETXT_OUT_OF_MEMORY);
    EXPECT_EQ(pagetxt_renderer_message(renderer.get()),
              "pagetxt: realloc: " + std::string(std::strerror(ENOMEM)));
    EXPECT_EQ(collected.out, "  written before\n\n");  // as the command line writes it

    collected = Collected{};
    // A short document with a link, compared with the program's own run, shows that the
    // half-filled -d index of the document before it does not leak into this one.
    EXPECT_EQ(pagetxt_render_memory(renderer.get(), "<p><a href=x>fine</a>", 21), PAGETXT_DONE);
    EXPECT_EQ(collected.out, command_line({"-l", "-d"}, "<p><a href=x>fine</a>").out);
}

// A write callback that renders on the very renderer calling it. It keeps the inner outcome, -1
// until it has run, and returns 0 so that the outer render goes on.
struct Reentrant {
    pagetxt_renderer* renderer = nullptr;
    int inner = -1;
    static int write(void* userdata, const char*, size_t)
    {
        auto* self = static_cast<Reentrant*>(userdata);
        self->inner = pagetxt_render_memory(self->renderer, "x", 1);
        return 0;
    }
};

TEST(Api, BadCalls)
{
    EXPECT_EQ(pagetxt_options_set_wrap(nullptr, 1), PAGETXT_BAD_CALL);
    EXPECT_EQ(pagetxt_options_set_width(nullptr, 10), PAGETXT_BAD_CALL);
    EXPECT_EQ(pagetxt_render_memory(nullptr, "x", 1), PAGETXT_BAD_CALL);
    Collected collected;
    RendererPtr renderer = new_renderer(nullptr, collected);
    EXPECT_EQ(pagetxt_render_memory(renderer.get(), nullptr, 1), PAGETXT_BAD_CALL);
    // A null pointer is accepted with size 0, as an empty document, and refused with size 1.
    EXPECT_EQ(pagetxt_render_memory(renderer.get(), nullptr, 0), PAGETXT_DONE);
    EXPECT_EQ(pagetxt_render_read(renderer.get(), nullptr, nullptr), PAGETXT_BAD_CALL);

    Reentrant reentrant;
    pagetxt_callbacks callbacks{};
    callbacks.write = Reentrant::write;
    callbacks.userdata = &reentrant;
    RendererPtr inner(pagetxt_renderer_new(nullptr, &callbacks), pagetxt_renderer_free);
    // Filled in afterwards, since the renderer needs the address of reentrant to be made and
    // reentrant needs the renderer.
    reentrant.renderer = inner.get();
    // The refused inner call must not disturb the outer one, which still ends as done.
    EXPECT_EQ(pagetxt_render_memory(inner.get(), "<p>x", 4), PAGETXT_DONE);
    EXPECT_EQ(reentrant.inner, PAGETXT_BAD_CALL);
}

TEST(Api, VersionIsTheProgramsVersion)
{
    EXPECT_STREQ(pagetxt_version(), PAGETXT_VERSION);
}

// out and links are the reference results. They are filled in by one thread before the others
// start and are just read after that, so no lock is needed.
struct CorpusDocument {
    std::string html;
    std::string out;
    std::string links;
};

// Renderers in 8 threads at once, each over the whole corpus from its own
// starting point, give what one renderer gives one document at a time,
// which is what the command line gives.
TEST(Api, EightThreadsRenderAsOne)
{
    const fs::path folder = fs::path(PAGETXT_CORPUS) / "html5lib";
    if (!fs::exists(folder)) GTEST_SKIP() << "no corpus at " << folder;
    const std::vector<std::string> words = {"-8", "-i", "-I", "-l", "-d", "-x", "-r", "-w", "60"};
    std::vector<CorpusDocument> documents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) documents.push_back({read_file(entry.path()), {}, {}});
    }
    // Guards against a corpus that is there but nearly empty, with which the comparison would
    // prove little.
    ASSERT_GT(documents.size(), 100u);
    OptionsPtr options = options_of(words);
    {
        // The block ends this renderer and its record before the threads start.
        Collected collected;
        RendererPtr renderer = new_renderer(options.get(), collected);
        for (std::size_t i = 0; i < documents.size(); ++i) {
            CorpusDocument& document = documents[i];
            collected.out.clear();
            collected.links.clear();
            // The outcome is not looked at: what a document gave, complete or cut short, is the
            // reference.
            pagetxt_render_memory(renderer.get(), document.html.data(), document.html.size());
            document.out = collected.out;
            document.links = collected.links;
            // The command line's status tells the depth limit apart.
            if (i % 97 == 0 && std::count(document.html.begin(), document.html.end(), '<') < 4096) {
                // A sample of the corpus, documents 0, 97, 194 and so on, since each one starts a
                // process. Fewer than 4096 "<" cannot open 4096 elements by tags, which keeps the
                // run's status at the 0 that command_line expects.
                CommandLine expected = command_line(words, document.html);
                EXPECT_EQ(document.out, expected.out) << i;
                EXPECT_EQ(as_fd3(document.links), expected.links) << i;
            }
        }
    }
    constexpr std::size_t kThreads = 8;
    // One counter for each thread, in a vector that does not grow, so the threads write to
    // separate elements without a lock.
    std::vector<std::size_t> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs. The rest is used by
        // reference and lives until the joins below.
        threads.emplace_back([&, t] {
            Collected collected;
            // Each thread has its own renderer and record; the options are shared and not changed
            // while the threads run.
            RendererPtr renderer = new_renderer(options.get(), collected);
            const std::size_t count = documents.size();
            for (std::size_t k = 0; k < count; ++k) {
                // Spreads the starting points evenly and wraps around, so different documents are
                // rendered at the same moment and each thread still visits every one once. With
                // 800 documents, thread 3 goes from 300 to 799 and then from 0 to 299.
                const CorpusDocument& document = documents[(k + t * count / kThreads) % count];
                collected.out.clear();
                collected.links.clear();
                pagetxt_render_memory(renderer.get(), document.html.data(), document.html.size());
                if (collected.out != document.out || collected.links != document.links) ++mismatches[t];
            }
        });
    }
    // Every thread is joined before the counters are read, so their last changes are seen and none
    // outlives the locals it refers to.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

}  // namespace
