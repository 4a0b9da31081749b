// Guards rendering against unintended change: digests of what the corpus
// and a set of generated documents render to, under several option sets,
// were recorded from an earlier build and are compared with today's.
//
// To record anew after an intended change of output, run the test with
// PAGETXT_RECORD_DIGESTS=tests/data/recorded_digests.tsv in the environment
// (and --gtest_filter='RecordedOutput.*').
#include <gtest/gtest.h>

#include <algorithm>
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

#include "driver/settings.h"
#include "in_process.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::vector<std::string>> option_sets = {
    {},
    {"-a", "-r", "-w", "20"},
    {"-8", "-i", "-I", "-l", "-d", "-x"},
    {"-s", "div p, li@0, pre", "-u", ".ad, img", "-b", "https://example.org/a/b"},
    {"-r", "-w", "1", "-a", "-i"},
};

/// Files rendered per digest: small enough to find a changed file quickly.
constexpr std::size_t FilesPerGroup = 32;

std::uint64_t fnv1a(std::uint64_t hash, const std::string& bytes)
{
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

/// Standard output and descriptor 3 of one in-process run, hashed.
std::uint64_t render_digest(std::uint64_t hash, const std::vector<std::string>& options,
                            const std::string& document)
{
    InProcessRun run(options);
    run.feed(document);
    run.finish();
    hash = fnv1a(hash, run.out);
    hash = fnv1a(hash, std::string(1, '\0'));
    return fnv1a(hash, run.fd3);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Deterministic documents aimed at text handling: runs longer than a
/// tokenizer chunk, references inside and across runs, preformatted text
/// with its first line end, tabs, NUL and other control bytes, CDATA,
/// raw text, hidden parts, styles and multi-byte characters.
std::vector<std::string> generated_documents()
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
    std::vector<std::string> documents;
    for (int d = 0; d < 120; ++d) {
        std::string document;
        std::size_t pieces_wanted = 20 + next(400);
        for (std::size_t i = 0; i < pieces_wanted; ++i) {
            std::uint32_t pick = next(static_cast<std::uint32_t>(piece_count));
            if (pick == 13) {
                document += '\0';
            } else {
                document += pieces[pick];
            }
            // Now and then a run longer than a tokenizer chunk.
            if (next(60) == 0) {
                std::string long_run;
                while (long_run.size() < 20000 + next(30000)) {
                    long_run += next(3) == 0 ? "\t x\n" : "text ";
                    if (next(50) == 0) long_run += "&amp;";
                }
                document += long_run;
            }
        }
        documents.push_back(document);
    }
    // Runs that end exactly at and around a chunk's length.
    for (std::size_t length : {16382, 16383, 16384, 32766, 32767}) {
        documents.push_back(std::string(length, 'x') + "&amp;y");
        documents.push_back("<pre>\n" + std::string(length, 'x') + "\n&#10;z</pre>");
        documents.push_back("<pre>" + std::string(length, '\n') + "z");
    }
    return documents;
}

struct Digests {
    std::map<std::string, std::string> by_key;  ///< key -> hex digest
};

std::string hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

/// Every digest of today's build, keyed "set<TAB>group".
Digests compute_digests()
{
    Digests digests;
    std::vector<fs::path> files;
    fs::path corpus = fs::path(PAGETXT_CORPUS) / "html5lib";
    if (fs::is_directory(corpus)) {
        for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
            if (entry.is_regular_file() && entry.path().filename() != "LICENSE") {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> documents;
    std::vector<std::string> names;
    for (const fs::path& file : files) {
        std::string document = read_file(file);
        // A run nesting past the depth limit ends the process.
        if (std::count(document.begin(), document.end(), '<') >= 4096) continue;
        documents.push_back(std::move(document));
        names.push_back(fs::relative(file, corpus).string());
    }
    std::size_t corpus_count = documents.size();
    for (std::string& document : generated_documents()) {
        documents.push_back(std::move(document));
        names.push_back("generated-" + std::to_string(names.size() - corpus_count));
    }
    for (std::size_t set = 0; set < option_sets.size(); ++set) {
        for (std::size_t first = 0; first < documents.size(); first += FilesPerGroup) {
            std::uint64_t hash = 0xcbf29ce484222325ULL;
            std::size_t last = std::min(first + FilesPerGroup, documents.size());
            for (std::size_t i = first; i < last; ++i) {
                hash = render_digest(hash, option_sets[set], documents[i]);
            }
            digests.by_key["set" + std::to_string(set) + "\t" + names[first]] = hex(hash);
        }
    }
    return digests;
}

TEST(RecordedOutput, CorpusAndGeneratedDocumentsRenderAsRecorded)
{
    if (!fs::is_directory(fs::path(PAGETXT_CORPUS) / "html5lib")) {
        GTEST_SKIP() << "no corpus at " << PAGETXT_CORPUS;
    }
    Digests today = compute_digests();
    fs::path recorded_file = fs::path(PAGETXT_SOURCE_DIR) / "tests/data/recorded_digests.tsv";
    if (const char* record = std::getenv("PAGETXT_RECORD_DIGESTS")) {
        std::ofstream out(record, std::ios::binary);
        for (const auto& [key, digest] : today.by_key) out << key << '\t' << digest << '\n';
        GTEST_SKIP() << "recorded " << today.by_key.size() << " digests in " << record;
    }
    std::ifstream in(recorded_file);
    ASSERT_TRUE(in) << "missing " << recorded_file;
    std::map<std::string, std::string> recorded;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        recorded[line.substr(0, tab)] = line.substr(tab + 1);
    }
    EXPECT_EQ(recorded.size(), today.by_key.size());
    std::size_t changed = 0;
    for (const auto& [key, digest] : today.by_key) {
        auto found = recorded.find(key);
        if (found == recorded.end() || found->second != digest) {
            ADD_FAILURE() << "output changed for option set and group starting at: " << key;
            if (++changed == 20) break;
        }
    }
}

}  // namespace
