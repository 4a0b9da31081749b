// Drives the whole program as a run over file operands. The first bytes
// choose the options, how the rest is cut into documents and how each is fed;
// the rest is the documents. Each document reaches the run through a pipe, in
// writes of sizes drawn from those bytes, as a file operand or as a
// non-blocking standard input, and what the run writes must be what the
// documents give rendered alone, each from memory in a run of its own: a
// difference aborts, so the fuzzer reports it.
//
// Leading bytes:
//   0     -a -d -i -I -l -r -x -8, a bit each
//   1     -w (0: none)
//   2     -b (2 bits), -s (3 bits), -u (3 bits)
//   3     bit 0: -c; bit 1: its label in upper case; bit 2: blanks around it;
//         bits 3-7 and byte 4: which label of the table
//   5     bits 0-1: 1, 2, 3 or 1 documents; bit 2+k: document k comes on
//         standard input; bit 5: every document is the whole rest; bit 6:
//         a word for each option letter, then "--"; bit 7: arguments in their
//         letter's word
//   6, 7  where the rest is cut into documents, in 256ths
//   8     the sizes of the writes
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "in_process.h"
#include "tokenizer/byte_source.h"
#include "tokenizer/encoding_labels.h"

// The writer thread's loops turn as often as the timing makes them: counted
// as coverage, they would make the same input look new. Not inlined, or the
// caller's instrumentation would cover it after all.
#if defined(__clang__)
#define PAGETXT_NO_COVERAGE __attribute__((noinline, no_sanitize("coverage")))
#else
#define PAGETXT_NO_COVERAGE
#endif

namespace {

constexpr std::size_t kOptionBytes = 9;
/// Start tags a document needs before it can nest past the depth limit,
/// which ends the document with a message on standard error each time.
constexpr std::size_t kDepthLimitTags = 4096;
/// Writes of drawn sizes into each pipe; the rest follows in writes as large
/// as the pipe takes, so that a long document costs few hand-overs.
constexpr std::size_t kDrawnWrites = 48;
/// Asked of the pipe, so that a write can be larger than a block.
constexpr int kPipeCapacity = 4 * static_cast<int>(kSourceBlockSize);

constexpr const char* bases[] = {nullptr, "s://h/d/f?q#x", "http://u@h:81/p/", "m:a/b"};
constexpr const char* show_selectors[] = {nullptr, "p", "div p", "#main",
                                          ".nav", "li@0", "", "a, b"};
constexpr const char* hide_selectors[] = {nullptr, "img", ".ad", "a",
                                          "table td", "@1", "x#y.z@2", ""};

/// -c: a label of the table, in either case and with blanks around it or not.
std::optional<std::string> choose_label(const std::uint8_t* data)
{
    if ((data[3] & 1) == 0) return std::nullopt;
    std::size_t index = ((std::size_t{data[4]} << 5) | (data[3] >> 3)) % kEncodingLabelCount;
    const EncodingLabel& entry = encoding_labels[index];
    // The table's one label that -c refuses: a usage error ends the process.
    if (std::string_view(entry.encoding) == "x-user-defined") return std::nullopt;
    std::string label = entry.label;
    if (data[3] & 2) {
        for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (data[3] & 4) label = " \t" + label + "\n ";
    return label;
}

std::vector<std::string> choose_options(const std::uint8_t* data)
{
    const bool own_words = (data[5] >> 6) & 1;
    const bool attached = (data[5] >> 7) & 1;
    std::vector<std::string> words;
    std::string group = "-";
    const char toggles[] = "adiIlrx8";
    for (int bit = 0; bit < 8; ++bit) {
        if (((data[0] >> bit) & 1) == 0) continue;
        if (own_words) {
            words.push_back(std::string{'-', toggles[bit]});
        } else {
            group += toggles[bit];
        }
    }
    if (group.size() > 1) words.push_back(group);
    auto add = [&](char letter, const std::string& argument) {
        // An empty argument in its letter's word would take the next word.
        if (attached && !argument.empty()) {
            words.push_back(std::string{'-', letter} + argument);
        } else {
            words.insert(words.end(), {std::string{'-', letter}, argument});
        }
    };
    if (data[1] != 0) add('w', std::to_string(1 + (data[1] - 1) % 200));
    if (const char* base = bases[data[2] & 3]) add('b', base);
    if (const char* show = show_selectors[(data[2] >> 2) & 7]) add('s', show);
    if (const char* hide = hide_selectors[(data[2] >> 5) & 7]) add('u', hide);
    if (std::optional<std::string> label = choose_label(data)) add('c', *label);
    if (own_words) words.push_back("--");
    return words;
}

std::vector<std::string_view> cut_documents(const std::uint8_t* data, std::string_view rest)
{
    std::size_t count = 1 + (data[5] & 3) % 3;
    if (data[5] & 0x20) return std::vector<std::string_view>(count, rest);
    std::size_t first = rest.size() * data[6] / 256;
    std::size_t second = rest.size() * data[7] / 256;
    if (count == 1) return {rest};
    if (count == 2) return {rest.substr(0, first), rest.substr(first)};
    if (first > second) std::swap(first, second);
    return {rest.substr(0, first), rest.substr(first, second - first), rest.substr(second)};
}

/// splitmix64: the same sizes from the same seed everywhere.
struct SizeDraw {
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }

    /// The size of the next write, at most `left`.
    std::size_t size(std::size_t left)
    {
        std::uint64_t drawn = next();
        std::uint64_t r = drawn >> 3;
        std::size_t size = left;
        switch (drawn & 7) {
        case 0: size = 1; break;
        case 1: size = 1 + r % 4; break;  // characters cut across reads
        case 2: size = 1 + r % 64; break;
        case 3: size = 1 + r % 4096; break;
        case 4: size = kPrescanSize - 8 + r % 16; break;  // the declaration's bytes just there, or not
        case 5: size = kSourceBlockSize - 8 + r % 16; break;
        case 6: size = 1 + r % (2 * kSourceBlockSize); break;
        default: break;
        }
        return std::min(size, left);
    }
};

/// One document fed through a pipe by a thread of its own. A write is made
/// only into an empty pipe and never larger than the pipe holds, so the
/// kernel takes it whole before the reader can look, and each read the
/// program makes returns the rest of one write, or as much of it as it asks
/// for: the reads follow from the input alone, whatever the timing.
struct PipeFeed {
    int read_end = -1;
    int write_end = -1;
    std::size_t capacity = 0;
    std::atomic<bool> reader_done{false};
    std::thread writer;

    PipeFeed(std::string_view document, std::uint64_t seed, bool non_blocking)
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::abort();
        }
        read_end = ends[0];
        write_end = ends[1];
        fcntl(write_end, F_SETPIPE_SZ, kPipeCapacity);  // may be refused: what it is, is asked next
        int held = fcntl(write_end, F_GETPIPE_SZ);
        if (held <= 0) {
            std::perror("F_GETPIPE_SZ");
            std::abort();
        }
        capacity = static_cast<std::size_t>(held);
        if (non_blocking) fcntl(read_end, F_SETFL, O_NONBLOCK);
        writer = std::thread([this, document, seed] { feed(document, seed); });
    }

    /// After the reader: a reader that stopped early leaves the writer waiting.
    ~PipeFeed()
    {
        reader_done = true;
        writer.join();
        close(read_end);
    }

    PipeFeed(const PipeFeed&) = delete;
    PipeFeed& operator=(const PipeFeed&) = delete;

    PAGETXT_NO_COVERAGE void feed(std::string_view document, std::uint64_t seed)
    {
        SizeDraw sizes{seed};
        for (std::size_t writes = 0; !document.empty() && !reader_done; ++writes) {
            std::size_t size = writes < kDrawnWrites ? sizes.size(document.size()) : document.size();
            size = std::min(size, capacity);
            int queued = 1;
            while (!reader_done && ioctl(write_end, FIONREAD, &queued) == 0 && queued > 0) {
                sched_yield();
            }
            if (reader_done) break;
            ssize_t wrote = write(write_end, document.data(), size);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;
            document.remove_prefix(static_cast<std::size_t>(wrote));
        }
        close(write_end);
    }
};

/// Standard input is `fd` while this lives.
struct StandardInputFrom {
    int saved;

    explicit StandardInputFrom(int fd) : saved(fcntl(0, F_DUPFD_CLOEXEC, 3))
    {
        dup2(fd, 0);
    }
    ~StandardInputFrom()
    {
        if (saved < 0) {
            close(0);
            return;
        }
        dup2(saved, 0);
        close(saved);
    }

    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
};

struct Rendered {
    std::string out;
    std::string fd3;
    int status = 0;

    bool operator==(const Rendered&) const = default;
};

Rendered render_alone(const std::vector<std::string>& options, std::string_view document)
{
    InProcessRun run(options);
    if (run.feed(std::string(document))) run.finish();
    return {run.out, run.fd3, run.exit_status()};
}

Rendered render_as_operands(const std::vector<std::string>& options,
                            const std::vector<std::string_view>& documents,
                            unsigned from_standard_input, std::uint64_t seed)
{
    InProcessRun run(options);
    for (std::size_t k = 0; k < documents.size(); ++k) {
        bool standard_input = (from_standard_input >> k) & 1;
        PipeFeed feed(documents[k], seed * 4 + k, standard_input);
        if (standard_input) {
            StandardInputFrom redirect(feed.read_end);
            run.render_file("-");
        } else {
            run.render_file("/dev/fd/" + std::to_string(feed.read_end));
        }
    }
    return {run.out, run.fd3, run.exit_status()};
}

void report_difference(const char* what, const std::string& run, const std::string& alone)
{
    if (run == alone) return;
    std::size_t at = 0;
    while (at < run.size() && at < alone.size() && run[at] == alone[at]) ++at;
    std::fprintf(stderr, "%s: the run wrote %zu bytes, the documents alone %zu; first difference at %zu\n",
                 what, run.size(), alone.size(), at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kOptionBytes) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data + kOptionBytes), size - kOptionBytes);
    if (static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '<')) >= kDepthLimitTags)
        return -1;  // not added to the corpus

    std::vector<std::string> options = choose_options(data);
    std::vector<std::string_view> documents = cut_documents(data, rest);
    Rendered alone;
    for (std::string_view document : documents) {
        Rendered one = render_alone(options, document);
        alone.out += one.out;
        alone.fd3 += one.fd3;
        alone.status = std::max(alone.status, one.status);
    }
    Rendered run = render_as_operands(options, documents, (data[5] >> 2) & 7, data[8]);
    if (run == alone) return 0;

    std::fprintf(stderr, "%zu documents, options:", documents.size());
    for (const std::string& word : options) std::fprintf(stderr, " '%s'", word.c_str());
    std::fprintf(stderr, "\n");
    report_difference("standard output", run.out, alone.out);
    report_difference("descriptor 3", run.fd3, alone.fd3);
    if (run.status != alone.status) {
        std::fprintf(stderr, "status: the run %d, the documents alone %d\n", run.status, alone.status);
    }
    std::abort();
}
