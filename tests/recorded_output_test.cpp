// Guards rendering against unintended change: for every corpus document and
// a set of generated ones, a short digest of what it renders to (standard
// output and descriptor 3) under each option set below was recorded in
// tests/data/recorded_digests.tsv, one line per document, and is compared
// with today's. A failure names the first changed document and option set.
//
// To see how its output changed, give the test the program the digests were
// recorded from; tests/digest_baseline.sh builds it (by default from the
// commit that last wrote the digest file) and prints its path:
//   PAGETXT_DIGEST_BASELINE=$(bash tests/digest_baseline.sh) build/pagetxt_tests --gtest_filter='RecordedOutput.*'
//
// After an intended change of output, record anew; the test names the
// documents whose digests it changed:
//   PAGETXT_RECORD_DIGESTS=1 build/pagetxt_tests --gtest_filter='RecordedOutput.*'
// (any other value than 1 is the path of the file to write).
//
// A corpus document's line is keyed by its folder and a hash of the rest of
// its path: the corpus's file names are third-party text, not copied here.
// Messages name the documents themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "harness.h"
#include "words_options.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSetCount = 5;

const std::array<std::vector<std::string>, kSetCount> option_sets = {{
    {},
    {"-a", "-r", "-w", "20"},
    {"-8", "-i", "-I", "-l", "-d", "-x"},
    {"-s", "div p, li@0, pre", "-u", ".ad, img", "-b", "https://example.org/a/b"},
    {"-r", "-w", "1", "-a", "-i"},
}};

const fs::path recorded_file = fs::path(PAGETXT_SOURCE_DIR) / "tests/data/recorded_digests.tsv";

/// Changed documents named after the first, to tell one slip from a sweep.
constexpr std::size_t kChangedNamed = 10;

/// Diff lines shown; a change of layout can touch every line.
constexpr std::size_t kDiffLinesShown = 80;

struct Output {
    std::string out;
    std::string fd3;
};

using Digests = std::array<std::uint32_t, kSetCount>;

/// One document: its path relative to the corpus, or generated/N.
struct Document {
    std::string name;
    fs::path path;  ///< the corpus file; empty for a generated document
    std::string html;
};

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Output render(const std::vector<std::string>& options, const std::string& html)
{
    ApiRendered rendered = render_through_api(options, html);
    return {std::move(rendered.out), std::move(rendered.fd3)};
}

constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ULL;

/// 64-bit FNV-1a of `bytes`, going on from `hash`.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes)
{
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

/// FNV-1a over standard output, a NUL, descriptor 3; folded to 32 bits, which
/// is plenty to notice a change of one document.
std::uint32_t digest(const Output& output)
{
    std::uint64_t hash = fnv1a(fnv1a(fnv1a(kFnvStart, output.out), std::string_view("", 1)), output.fd3);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::string hex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

fs::path corpus_folder()
{
    return fs::path(PAGETXT_CORPUS) / "html5lib";
}

/// The corpus's documents, sorted by path relative to the corpus.
std::vector<Document> corpus_documents()
{
    std::vector<Document> documents;
    for (const auto& entry : fs::recursive_directory_iterator(corpus_folder())) {
        if (!entry.is_regular_file() || entry.path().filename() == "LICENSE") continue;
        std::string html = read_file(entry.path());
        // A run nesting past the depth limit ends the process.
        if (std::count(html.begin(), html.end(), '<') >= 4096) continue;
        documents.push_back({fs::relative(entry.path(), corpus_folder()).string(), entry.path(), std::move(html)});
    }
    std::sort(documents.begin(), documents.end(),
              [](const Document& a, const Document& b) { return a.name < b.name; });
    return documents;
}

/// Deterministic documents aimed at text handling: runs longer than a
/// tokenizer chunk, references inside and across runs, preformatted text
/// with its first line end, tabs, NUL and other control bytes, CDATA,
/// raw text, hidden parts, styles and multi-byte characters.
std::vector<Document> generated_documents()
{
    static const char* const pieces[] = {
        "word", " ", "  \n\t ", "\n", "\t", "&amp;", "&#10;", "&#0;", "&#x263A;", "&bogus;",
        "&lt;", "&", "\xc3\xa9t\xc3\xa9", "" /* a NUL */, "\r", "\x7f", "\x01",
        "<b>", "</b>", "<i>", "</i>", "<a href=\"/x\">", "</a>", "<br>", "<p>", "</p>",
        "<pre>", "</pre>", "<pre>\n", "<xmp>", "</xmp>", "<listing>", "</listing>",
        "<div>", "</div>", "<ul><li>", "</li></ul>", "<table><tr><td>", "</td></tr></table>",
        "<![CDATA[ cd\n  ata ]]>", "<script>x < y</script>", "<style>p{}</style>",
        "<span hidden>", "</span>", "<!-- c -->", "<h1>", "</h1>", "<blockquote>",
        "</blockquote>", "<img src=i.png alt=\"pic\">", "<input value=v>", "<hr>",
    };
    constexpr std::size_t piece_count = sizeof pieces / sizeof *pieces;
    std::uint32_t seed = 20261222;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::vector<std::string> htmls;
    for (int d = 0; d < 120; ++d) {
        std::string html;
        std::size_t pieces_wanted = 20 + next(400);
        for (std::size_t i = 0; i < pieces_wanted; ++i) {
            std::uint32_t pick = next(static_cast<std::uint32_t>(piece_count));
            if (pick == 13) {
                html += '\0';
            } else {
                html += pieces[pick];
            }
            // Now and then a run longer than a tokenizer chunk.
            if (next(60) == 0) {
                std::string long_run;
                while (long_run.size() < 20000 + next(30000)) {
                    long_run += next(3) == 0 ? "\t x\n" : "text ";
                    if (next(50) == 0) long_run += "&amp;";
                }
                html += long_run;
            }
        }
        htmls.push_back(html);
    }
    // Runs that end exactly at and around a chunk's length.
    for (std::size_t length : {16382, 16383, 16384, 32766, 32767}) {
        htmls.push_back(std::string(length, 'x') + "&amp;y");
        htmls.push_back("<pre>\n" + std::string(length, 'x') + "\n&#10;z</pre>");
        htmls.push_back("<pre>" + std::string(length, '\n') + "z");
    }
    std::vector<Document> documents;
    for (std::size_t i = 0; i < htmls.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "generated/%03zu", i);
        documents.push_back({name, {}, std::move(htmls[i])});
    }
    return documents;
}

bool is_generated(const std::string& name)
{
    return name.rfind("generated/", 0) == 0;
}

/// The key of a document's line in the digest file: a generated document's
/// name, or a corpus document's folder and the full 64-bit hash of the rest.
std::string digest_key(const std::string& name)
{
    if (is_generated(name)) return name;
    std::size_t slash = name.find('/');
    std::string_view rest = std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(kFnvStart, rest)));
    return (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + hash;
}

Digests digests_of(const Document& document)
{
    Digests digests{};
    for (std::size_t set = 0; set < kSetCount; ++set) {
        Output output = render(option_sets[set], document.html);
        // Whatever the input, the output is valid UTF-8 with no C1 control.
        EXPECT_EQ(utf8_fault(output.out), "") << document.name << " under option set " << set;
        EXPECT_EQ(utf8_fault(output.fd3), "") << document.name << " on descriptor 3, option set " << set;
        digests[set] = digest(output);
    }
    return digests;
}

/// "key<TAB>digest digest ..." lines; '#' starts a comment line.
std::map<std::string, Digests> read_recorded()
{
    std::map<std::string, Digests> recorded;
    std::ifstream in(recorded_file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t tab = line.find('\t');
        std::istringstream fields(tab == std::string::npos ? "" : line.substr(tab + 1));
        Digests digests{};
        std::size_t read = 0;
        std::string field;
        while (read < kSetCount && fields >> field) {
            digests[read++] = static_cast<std::uint32_t>(std::stoul(field, nullptr, 16));
        }
        if (read != kSetCount || fields >> field) {
            ADD_FAILURE() << recorded_file.string() << ": not a key and " << kSetCount
                          << " digests: " << line;
            continue;
        }
        recorded[line.substr(0, tab)] = digests;
    }
    return recorded;
}

std::string quoted(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        bool plain = !word.empty() && word.find_first_of(" ,@'\"\\$&|;<>()*?#") == std::string::npos;
        text += plain ? word : "'" + word + "'";
    }
    return text;
}

std::string set_label(std::size_t set)
{
    std::string words = quoted(option_sets[set]);
    return "option set " + std::to_string(set) + " (" + (words.empty() ? "no options" : words) + ")";
}

/// A line with its invisible bytes made visible: control bytes, DEL and bytes
/// outside well-formed UTF-8 as \xNN, a backslash doubled, trailing blanks
/// marked. A last line without its line end carries a '\n' (see lines_of).
std::string visible(std::string line)
{
    bool unended = !line.empty() && line.back() == '\n';
    if (unended) line.pop_back();
    std::size_t end = line.find_last_not_of(' ') + 1;
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        auto byte = static_cast<unsigned char>(line[i]);
        std::size_t length = byte < 0x80 ? 1 : byte >= 0xc2 && byte < 0xe0 ? 2
                           : byte >= 0xe0 && byte < 0xf0 ? 3 : byte >= 0xf0 && byte < 0xf5 ? 4 : 0;
        bool whole = length > 0 && i + length <= line.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(line[i + k]) & 0xc0) == 0x80;
        }
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte == '\t') {
            text += "\\t";
        } else if (byte == ' ' && i >= end) {
            text += "\\x20";
        } else if (byte < 0x20 || byte == 0x7f || !whole) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else {
            text.append(line, i, length);
            i += length - 1;
        }
    }
    return unended ? text + "   (no line end)" : text;
}

/// The lines of `text` without their line ends; a last line that has none
/// keeps a '\n' to tell it from one that has.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + '\n');
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/// A line diff of `old_text` to `new_text`, "-" old, "+" new, with three
/// lines of context, at most kDiffLinesShown changed lines.
std::string line_diff(const std::string& old_text, const std::string& new_text)
{
    std::vector<std::string> a = lines_of(old_text), b = lines_of(new_text);
    const std::string ops = line_edits(a, b);

    // A line is shown when a change lies within three lines of it.
    std::vector<bool> near(ops.size(), false);
    for (std::size_t k = 0; k < ops.size(); ++k) {
        if (ops[k] == ' ') continue;
        for (std::size_t c = k >= 3 ? k - 3 : 0; c < std::min(ops.size(), k + 4); ++c) near[c] = true;
    }
    std::size_t changes = static_cast<std::size_t>(std::count_if(ops.begin(), ops.end(),
                                                                 [](char op) { return op != ' '; }));
    std::ostringstream diff;
    std::size_t i = 0, j = 0, shown = 0;
    bool in_hunk = false;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        if (near[k] && !in_hunk) diff << "@@ line " << i + 1 << " of the old, " << j + 1 << " of the new\n";
        in_hunk = near[k];
        if (ops[k] == ' ') {
            if (near[k]) diff << "  " << visible(a[i]) << '\n';
            ++i, ++j;
            continue;
        }
        if (shown++ == kDiffLinesShown) {
            diff << "... and " << changes - kDiffLinesShown << " more changed lines\n";
            break;
        }
        diff << (ops[k] == '-' ? "- " : "+ ") << visible(ops[k] == '-' ? a[i++] : b[j++]) << '\n';
    }
    return diff.str();
}

/// How `baseline` renders `document` under option set `set`, as a diff
/// from it to today's output, or why it could not be run.
std::string show_baseline_diff(const char* baseline, const Document& document, std::size_t set,
                               const Output& today, std::uint32_t recorded)
{
    if (access(baseline, X_OK) != 0) {
        return std::string("PAGETXT_DIGEST_BASELINE names no program that can run: ") + baseline + "\n";
    }
    TempFolder folder;
    RunOptions options;
    options.binary = baseline;
    options.stdin_path = document.path.empty() ? folder.file("document.html", document.html)
                                               : document.path.string();
    RunResult old_run = run_pagetxt(option_sets[set], "", options);
    std::ostringstream text;
    if (old_run.signal != 0 || old_run.status != 0) {
        text << "The baseline " << baseline << " ended with status " << old_run.status << ", signal "
             << old_run.signal << "; on standard error: " << old_run.err << '\n';
    }
    Output old_output{old_run.out, old_run.fd3};
    if (digest(old_output) != recorded) {
        text << "Note: the baseline " << baseline << " does not render it as recorded either (digest "
             << hex(digest(old_output)) << "): it is not the program the digests were recorded from.\n";
    }
    text << "Diff of its output from " << baseline << " (-) to today's (+), on standard output:\n";
    text << (old_output.out == today.out ? "(no difference)\n" : line_diff(old_output.out, today.out));
    if (old_output.fd3 != today.fd3) {
        text << "and on descriptor 3:\n" << line_diff(old_output.fd3, today.fd3);
    }
    return text.str();
}

std::string test_program()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? "pagetxt_tests" : self.string();
}

std::string how_to_record()
{
    return "If the change is intended, record anew (the test names the documents it changed):\n"
           "  PAGETXT_RECORD_DIGESTS=1 " + test_program() + " --gtest_filter='RecordedOutput.*'\n";
}

/// Writes the digests of every document, corpus and generated, to the file
/// the environment names, and puts in `changed` the documents whose digests
/// differ from those recorded before, or were not recorded; false when it
/// could not write them, or two documents would share a key.
bool record(const std::string& where, std::vector<std::string>& changed)
{
    const std::map<std::string, Digests> before = read_recorded();
    fs::path file = where == "1" ? recorded_file : fs::path(where);
    std::ofstream out(file, std::ios::binary);
    if (!out) return false;
    std::map<std::string, std::string> keys;  // key -> name
    out << "# Digests of what each document renders to (standard output and descriptor 3),\n"
           "# under the option sets 0 to " << kSetCount - 1 << " of tests/recorded_output_test.cpp.\n"
           "# Written by PAGETXT_RECORD_DIGESTS=1 pagetxt_tests --gtest_filter='RecordedOutput.*'.\n";
    for (const std::vector<Document>& documents : {corpus_documents(), generated_documents()}) {
        for (const Document& document : documents) {
            Digests digests = digests_of(document);
            const std::string key = digest_key(document.name);
            if (!keys.emplace(key, document.name).second) {
                ADD_FAILURE() << document.name << " and " << keys[key] << " share the key " << key;
                return false;
            }
            auto old = before.find(key);
            if (old == before.end() || old->second != digests) changed.push_back(document.name);
            out << key;
            for (std::size_t set = 0; set < kSetCount; ++set) out << (set == 0 ? '\t' : ' ') << hex(digests[set]);
            out << '\n';
        }
    }
    return static_cast<bool>(out.flush());
}

/// The first kChangedNamed of `names`, one a line, and how many more.
std::string some_of(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kChangedNamed; ++i) text += "  " + names[i] + "\n";
    if (names.size() > kChangedNamed) text += "  ... and " + std::to_string(names.size() - kChangedNamed) + " more\n";
    return text;
}

/// Compares today's digests of `documents` with the recorded ones of the
/// same kind (`generated` or corpus), naming the first changed document.
void check_documents(const std::vector<Document>& documents, bool generated)
{
    std::map<std::string, Digests> recorded = read_recorded();
    std::erase_if(recorded, [generated](const auto& entry) { return is_generated(entry.first) != generated; });
    ASSERT_FALSE(recorded.empty()) << "no " << (generated ? "generated" : "corpus")
                                   << " documents recorded in " << recorded_file.string();

    std::size_t changed = 0;
    std::ostringstream first, others;
    std::vector<std::string> unrecorded;
    for (const Document& document : documents) {
        auto found = recorded.find(digest_key(document.name));
        if (found == recorded.end()) {
            unrecorded.push_back(document.name);
            continue;
        }
        Digests expected = found->second;
        recorded.erase(found);
        Digests today = digests_of(document);
        if (today == expected) continue;
        if (++changed == 1) {
            std::size_t set = 0;
            while (today[set] == expected[set]) ++set;
            Output output = render(option_sets[set], document.html);
            first << "  " << document.name << " under " << set_label(set);
            const char* also = "; also under option sets";
            for (std::size_t other = set + 1; other < kSetCount; ++other) {
                if (today[other] == expected[other]) continue;
                first << also << ' ' << other;
                also = "";
            }
            first << '\n';
            first << "  (" << (document.path.empty() ? "made by generated_documents() in this test"
                                                     : document.path.string())
                  << "; today " << output.out.size() << " bytes on standard output and " << output.fd3.size()
                  << " on descriptor 3, digest " << hex(today[set]) << ", recorded " << hex(expected[set]) << ")\n";
            if (const char* baseline = std::getenv("PAGETXT_DIGEST_BASELINE")) {
                first << show_baseline_diff(baseline, document, set, output, expected[set]);
            } else {
                first << "To see the diff, run the test again with the program the digests were recorded from:\n"
                      << "  PAGETXT_DIGEST_BASELINE=$(bash " PAGETXT_SOURCE_DIR "/tests/digest_baseline.sh) "
                      << test_program() << " --gtest_filter='RecordedOutput.*'\n"
                      << "(the script builds the commit that last wrote the digest file; "
                         "give it another revision as its argument)\n";
            }
        } else if (changed <= kChangedNamed + 1) {
            others << "  " << document.name << " under option sets";
            for (std::size_t set = 0; set < kSetCount; ++set) {
                if (today[set] != expected[set]) others << ' ' << set;
            }
            others << '\n';
        }
    }
    std::vector<std::string> missing;
    for (const auto& entry : recorded) missing.push_back(entry.first);

    if (changed > 0) {
        ADD_FAILURE() << "Output changed for " << changed << " of " << documents.size()
                      << " documents; the first:\n" << first.str()
                      << (changed > 1 ? "Also changed:\n" + others.str() : "")
                      << (changed > kChangedNamed + 1 ? "  ... and " + std::to_string(changed - kChangedNamed - 1) +
                                                           " more\n"
                                                     : "")
                      << how_to_record();
    }
    if (!unrecorded.empty()) {
        ADD_FAILURE() << "Documents without recorded digests (" << unrecorded.size() << "):\n"
                      << some_of(unrecorded) << how_to_record();
    }
    if (!missing.empty()) {
        ADD_FAILURE() << "Keys of recorded documents no longer rendered (" << missing.size() << "):\n"
                      << some_of(missing) << how_to_record();
    }
}

TEST(RecordedOutput, CorpusDocuments)
{
    if (!fs::is_directory(corpus_folder())) {
        GTEST_SKIP() << "no corpus at " << corpus_folder().string()
                     << ": it lies outside the repository (see README.md); its recorded digests are not checked";
    }
    if (const char* where = std::getenv("PAGETXT_RECORD_DIGESTS")) {
        std::vector<std::string> changed;
        ASSERT_TRUE(record(where, changed)) << "could not write the digests to " << where;
        GTEST_SKIP() << "recorded the digests of the corpus and the generated documents in "
                     << (std::string(where) == "1" ? recorded_file.string() : where) << "; "
                     << changed.size() << " documents changed or new" << (changed.empty() ? "" : ":\n")
                     << some_of(changed);
    }
    check_documents(corpus_documents(), false);
}

TEST(RecordedOutput, GeneratedDocuments)
{
    if (const char* where = std::getenv("PAGETXT_RECORD_DIGESTS")) {
        // With the corpus's: a file without them would fail the corpus's check.
        if (!fs::is_directory(corpus_folder())) {
            FAIL() << "recording needs the corpus at " << corpus_folder().string();
        }
        GTEST_SKIP() << "recorded by RecordedOutput.CorpusDocuments into " << where;
    }
    // For scripts that compare two programs on them (tools/explain_width_digests.py).
    if (const char* folder = std::getenv("PAGETXT_WRITE_GENERATED")) {
        for (const Document& document : generated_documents()) {
            fs::path file = fs::path(folder) / document.name;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << document.html;
        }
    }
    check_documents(generated_documents(), true);
}

TEST(DigestDiff, ShowsChangedLinesWithContextAndInvisibleBytes)
{
    struct {
        const char* name;
        std::string old_text, new_text, diff;
    } cases[] = {
        {"one changed line, three of context each side",
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nfive\n6\n7\n8\n9\n",
         "@@ line 2 of the old, 2 of the new\n  2\n  3\n  4\n- 5\n+ five\n  6\n  7\n  8\n"},
        {"a line put in and one taken out, far apart: two hunks",
         "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "a\nnew\nb\nc\nd\ne\nf\ng\nh\nj\n",
         "@@ line 1 of the old, 1 of the new\n  a\n+ new\n  b\n  c\n  d\n"
         "@@ line 6 of the old, 7 of the new\n  f\n  g\n  h\n- i\n  j\n"},
        {"the last line end lost", "x\n", "x",
         "@@ line 1 of the old, 1 of the new\n- x\n+ x   (no line end)\n"},
        {"tabs, controls, a backslash, bad UTF-8 and trailing blanks shown",
         "a\tb \n", "a\x1b[1mb\\ \xc3\xa9\xff  \n",
         "@@ line 1 of the old, 1 of the new\n- a\\tb\\x20\n+ a\\x1b[1mb\\\\ \xc3\xa9\\xff\\x20\\x20\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_diff(c.old_text, c.new_text), c.diff);
    }
    // A change of every line stops after kDiffLinesShown of them.
    std::string many_old, many_new;
    for (int i = 0; i < 100; ++i) many_old += "o\n", many_new += "n\n";
    std::string diff = line_diff(many_old, many_new);
    EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), 1 + kDiffLinesShown + 1);
    EXPECT_NE(diff.find("... and 120 more changed lines\n"), std::string::npos) << diff;
}

}  // namespace
