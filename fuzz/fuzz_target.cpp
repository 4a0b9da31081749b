// Drives the library as the program drives it over file operands. The first bytes
// choose the options, how the rest is cut into documents and how each is fed;
// the rest is the documents. Each document reaches the renderer through a pipe, in
// writes of sizes drawn from those bytes, as a file operand or as a
// non-blocking standard input; standard output may be a non-blocking pipe.
// What the run writes must be what the documents give rendered alone, each
// from memory in a run of its own: a difference aborts, so the fuzzer
// reports it. A document that nests past the depth limit ends with a
// message in both alike. An operand that cannot be opened or read may come
// among them: it must add one message and status 1, and nothing else. Every
// message must be one line that starts with the program's name, in UTF-8
// without a control character.
//
// Leading bytes:
//   0     -a -d -i -I -l -r -x -8, a bit each
//   1     -w (0: none)
//   2     -b (2 bits), -s (3 bits), -u (3 bits)
//   3     bit 0: -c; bit 1: its label in upper case; bit 2: blanks around it;
//         bits 3-7 and bits 0-2 of byte 4: which label of the table
//   4     bit 3: an operand that cannot be opened, named by the rest's bytes
//         up to a NUL; bit 4: a folder as an operand, whose read fails;
//         bits 5-6: before which document they come; bit 7: standard
//         output is a non-blocking pipe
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
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "cli/messages.h"
#include "pagetxt.h"
#include "tokenizer/abandon.h"
#include "tokenizer/byte_source.h"
#include "tokenizer/encoding.h"
#include "tokenizer/encoding_labels.h"
#include "words_options.h"

// The helper threads' loops turn as often as the timing makes them: counted
// as coverage, they would make the same input look new. Not inlined, or the
// caller's instrumentation would cover it after all.
#if defined(__clang__)
#define PAGETXT_NO_COVERAGE __attribute__((noinline, no_sanitize("coverage")))
#else
#define PAGETXT_NO_COVERAGE
#endif

namespace {

constexpr std::size_t kOptionBytes = 9;
/// The longest name drawn for an operand that cannot be opened: past the
/// room of a message, so that cutting one is reached too.
constexpr std::size_t kDrawnNameMax = kMessageMax + 128;
/// Where the drawn names start: nothing can be opened below a device file,
/// so whatever follows, the open fails.
constexpr std::string_view kUnopenablePrefix = "/dev/null/";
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
    std::size_t index = ((std::size_t{data[4] & 7u} << 5) | (data[3] >> 3)) % kEncodingLabelCount;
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

/// Operands that cannot be rendered, and before which document they come.
struct FailingOperands {
    std::vector<std::string> names;
    std::size_t before = 0;
};

FailingOperands choose_failing_operands(const std::uint8_t* data, std::string_view rest,
                                        std::size_t documents)
{
    FailingOperands failing;
    if (data[4] & 8) {
        std::string_view drawn = rest.substr(0, std::min(rest.find('\0'), kDrawnNameMax));
        failing.names.push_back(std::string(kUnopenablePrefix) + std::string(drawn));
    }
    if (data[4] & 16) failing.names.emplace_back("/");  // opened, but read fails (EISDIR)
    failing.before = ((data[4] >> 5) & 3) % (documents + 1);
    return failing;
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

/// What the thread that made it waits for in poll, as the kernel shows it:
/// a helper thread hands that one bytes, or takes its bytes, only once it
/// waits, so that what it meets follows from the input alone.
class PollWatch {
public:
    PollWatch()
        : syscall_file(open(("/proc/self/task/" + std::to_string(gettid()) + "/syscall").c_str(),
                            O_RDONLY | O_CLOEXEC)),
          memory_file(open("/proc/self/mem", O_RDONLY | O_CLOEXEC))
    {
    }
    ~PollWatch()
    {
        if (syscall_file >= 0) close(syscall_file);
        if (memory_file >= 0) close(memory_file);
    }

    PollWatch(const PollWatch&) = delete;
    PollWatch& operator=(const PollWatch&) = delete;

    /// True while the thread waits in poll or ppoll for `events` on `fd`, or
    /// always where the kernel does not show it (the waits then follow the
    /// timing; what is compared does not).
    PAGETXT_NO_COVERAGE bool waits_for(int fd, short events) const
    {
        if (syscall_file < 0 || memory_file < 0) return true;
        char text[64] = {};
        if (pread(syscall_file, text, sizeof text - 1, 0) <= 0) return true;
        char* end = nullptr;
        long number = std::strtol(text, &end, 10);
        if (number != 7 && number != 271) return false;  // poll, ppoll on x86-64
        std::uintptr_t fds = std::strtoull(end, nullptr, 16);
        pollfd waited{};
        if (pread(memory_file, &waited, sizeof waited, static_cast<off_t>(fds)) != sizeof waited) {
            return false;
        }
        return waited.fd == fd && (waited.events & events) != 0;
    }

private:
    int syscall_file;
    int memory_file;
};

/// One document fed through a pipe by a thread of its own. A write is made
/// only into an empty pipe and never larger than the pipe holds, so the
/// kernel takes it whole before the reader can look, and each read the
/// program makes returns the rest of one write, or as much of it as it asks
/// for: the reads follow from the input alone, whatever the timing. A
/// non-blocking reader is written to only once it waits in poll, so that
/// it finds the pipe empty before every write and before its end alike.
struct PipeFeed {
    int read_end = -1;
    int write_end = -1;
    bool non_blocking;
    std::size_t capacity = 0;
    PollWatch reader;
    std::atomic<bool> reader_done{false};
    std::thread writer;

    PipeFeed(std::string_view document, std::uint64_t seed, bool non_blocking_read)
        : non_blocking(non_blocking_read)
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

    /// Until the pipe is empty and a non-blocking reader waits for more, or
    /// the reader is done; false then. Standard input is where it reads.
    PAGETXT_NO_COVERAGE bool wait_for_reader() const
    {
        int queued = 1;
        while (!reader_done) {
            if (ioctl(write_end, FIONREAD, &queued) != 0) return false;
            if (queued == 0 && (!non_blocking || reader.waits_for(0, POLLIN))) return true;
            sched_yield();
        }
        return false;
    }

    PAGETXT_NO_COVERAGE void feed(std::string_view document, std::uint64_t seed)
    {
        SizeDraw sizes{seed};
        for (std::size_t writes = 0; !document.empty(); ++writes) {
            std::size_t size = writes < kDrawnWrites ? sizes.size(document.size()) : document.size();
            size = std::min(size, capacity);
            if (!wait_for_reader()) break;
            ssize_t wrote = write(write_end, document.data(), size);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;
            document.remove_prefix(static_cast<std::size_t>(wrote));
        }
        if (document.empty()) wait_for_reader();
        close(write_end);
    }
};

/// The run's standard output as a non-blocking pipe, emptied by a thread of
/// its own only when the run waits in poll for room: each write the run
/// makes then fills the pipe as far as the run's own writes have, and it
/// meets a full pipe, a write cut short and its wait where the input puts
/// them, whatever the timing.
struct OutputDrain {
    int read_end = -1;
    int write_end = -1;
    std::string drained;
    PollWatch run;
    std::atomic<bool> run_done{false};
    std::thread reader;

    OutputDrain()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("pipe2");
            std::abort();
        }
        read_end = ends[0];
        write_end = ends[1];
        // As small as it goes, so that a page of output fills it.
        fcntl(write_end, F_SETPIPE_SZ, 1);
        reader = std::thread([this] { drain(); });
    }

    ~OutputDrain() { finish(); }

    OutputDrain(const OutputDrain&) = delete;
    OutputDrain& operator=(const OutputDrain&) = delete;

    /// After the run's last write: what it wrote.
    const std::string& finish()
    {
        if (read_end < 0) return drained;
        run_done = true;
        reader.join();
        close(read_end);
        close(write_end);
        read_end = write_end = -1;
        return drained;
    }

    /// One read as large as the pipe, which takes it all at once: the run,
    /// woken by it, finds the pipe empty. A pipe that is not empty shows
    /// that the run waits anew, not still.
    PAGETXT_NO_COVERAGE void drain()
    {
        std::vector<char> chunk(1 << 20);
        for (;;) {
            bool done = run_done;  // read first: after it, nothing more is written
            int queued = 0;
            if (ioctl(read_end, FIONREAD, &queued) != 0) std::abort();
            if (queued > 0 && (done || run.waits_for(write_end, POLLOUT))) {
                ssize_t got = read(read_end, chunk.data(), chunk.size());
                if (got > 0) drained.append(chunk.data(), static_cast<std::size_t>(got));
            } else if (done) {
                return;
            }
            sched_yield();
        }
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

// With sanitizers: where their reports go. The weak reference is null
// without them.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

/// Standard error while this lives is kept in a file of its own, so that
/// the messages can be checked and the fuzzer's log holds only its own. The
/// sanitizers keep reporting to the real standard error.
struct CapturedStandardError {
    int saved;

    CapturedStandardError() : saved(fcntl(2, F_DUPFD_CLOEXEC, 3))
    {
        static const int file = open_file();
        // Its offset too: it is where the next message is written.
        if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0 || saved < 0) {
            std::perror("capturing standard error");
            std::abort();
        }
        dup2(file, 2);
    }
    ~CapturedStandardError() { restore(); }

    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    /// Standard error as it was; what was written to it meanwhile.
    std::string restore()
    {
        if (saved < 0) return {};
        std::string text;
        char chunk[4096];
        for (off_t at = 0;;) {
            ssize_t got = pread(2, chunk, sizeof chunk, at);
            if (got <= 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
            at += got;
        }
        dup2(saved, 2);
        close(saved);
        saved = -1;
        return text;
    }

private:
    /// Made once, as is the descriptor the sanitizers report to.
    static int open_file()
    {
        if (__sanitizer_set_report_fd != nullptr) {
            int kept = fcntl(2, F_DUPFD_CLOEXEC, 3);
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(kept)));
        }
        return memfd_create("pagetxt-fuzz-stderr", MFD_CLOEXEC);
    }
};

/// Length of the UTF-8 character at `bytes`, 0 if there is none or it is a
/// control character (C0, DEL, C1).
std::size_t shown_character_length(const unsigned char* bytes, std::size_t left)
{
    unsigned char lead = bytes[0];
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > left) return 0;
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (bytes[i] & 0x3Fu);
    }
    constexpr std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code >= 0x80 && code < 0xA0 ? 0 : length;
}

/// The messages' count, or -1 if one of them is not one line that starts
/// with the program's name, in UTF-8 without a control character. Warnings
/// are not counted: each run of a document alone gives its own.
int count_messages(const std::string& text)
{
    int count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return -1;
        std::string_view line(text.data() + at, end - at);
        if (!line.starts_with("pagetxt: ")) return -1;
        const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
        for (std::size_t i = 0; i < line.size();) {
            std::size_t length = shown_character_length(bytes + i, line.size() - i);
            if (length == 0) return -1;
            i += length;
        }
        if (!line.starts_with("pagetxt: warning: ")) ++count;
        at = end + 1;
    }
    return count;
}

struct Rendered {
    std::string out;
    std::string fd3;
    int status = 0;
    int messages = 0;  ///< -1: one is not as messages must be
    std::string message_text;  ///< shown when the run fails

    bool operator==(const Rendered& other) const
    {
        return out == other.out && fd3 == other.fd3 && status == other.status &&
               messages == other.messages;
    }
};

/// The documents each rendered from memory by a renderer of its own, joined.
Rendered render_alone(const std::vector<std::string>& options,
                      const std::vector<std::string_view>& documents)
{
    Rendered joined;
    CapturedStandardError messages;
    for (std::string_view document : documents) {
        ApiRendered alone = render_through_api(options, document);
        joined.out += alone.out;
        joined.fd3 += alone.fd3;
        if (alone.outcome != PAGETXT_DONE) {
            write_message(alone.message);
            joined.status = 1;
        }
    }
    joined.message_text = messages.restore();
    joined.messages = count_messages(joined.message_text);
    return joined;
}

/// One renderer's output over many documents: the text collected, or written
/// to a descriptor as the program writes standard output; the references as
/// the program's -x lines.
struct Collector {
    std::string out;
    std::string fd3;
    int fd = -1;

    static int write(void* userdata, const char* bytes, size_t size)
    {
        auto* self = static_cast<Collector*>(userdata);
        if (self->fd < 0) {
            self->out.append(bytes, size);
            return 0;
        }
        return write_all(self->fd, bytes, size) == 0 ? 0 : 1;
    }
    static void link(void* userdata, const char* kind, const char* url, size_t size, int)
    {
        auto* self = static_cast<Collector*>(userdata);
        self->fd3 += std::string(kind) + '\t' + std::string(url, size) + '\n';
    }
};

/// The documents as the program's operands are: one renderer, read from
/// pipes and files, messages on standard error.
Rendered render_as_operands(const std::vector<std::string>& options,
                            const std::vector<std::string_view>& documents,
                            const FailingOperands& failing, unsigned from_standard_input,
                            bool output_pipe, std::uint64_t seed)
{
    CapturedStandardError messages;
    OptionsPtr words = options_from_words(options);
    Collector collector;
    std::optional<OutputDrain> output;
    if (output_pipe) {
        output.emplace();
        collector.fd = output->write_end;
    }
    pagetxt_callbacks callbacks{};
    callbacks.write = Collector::write;
    callbacks.link = Collector::link;
    callbacks.userdata = &collector;
    pagetxt_renderer* renderer = pagetxt_renderer_new(words.get(), &callbacks);
    if (renderer == nullptr) std::abort();
    int status = 0;
    auto outcome = [&](int got) {
        if (got == PAGETXT_DONE) return;
        write_message(pagetxt_renderer_message(renderer));
        status = 1;
    };
    for (std::size_t k = 0; k <= documents.size(); ++k) {
        if (k == failing.before) {
            for (const std::string& name : failing.names) outcome(pagetxt_render_file(renderer, name.c_str()));
        }
        if (k == documents.size()) break;
        bool standard_input = (from_standard_input >> k) & 1;
        PipeFeed feed(documents[k], seed * 4 + k, standard_input);
        if (standard_input) {
            StandardInputFrom redirect(feed.read_end);
            pagetxt_renderer_set_name(renderer, "-");
            outcome(pagetxt_render_fd(renderer, 0));
        } else {
            outcome(pagetxt_render_file(renderer, ("/dev/fd/" + std::to_string(feed.read_end)).c_str()));
        }
    }
    pagetxt_renderer_free(renderer);
    std::string text = messages.restore();
    if (output) collector.out = output->finish();
    return {collector.out, collector.fd3, status, count_messages(text), text};
}

void report_difference(const char* what, const std::string& run, const std::string& alone)
{
    if (run == alone) return;
    std::size_t at = 0;
    while (at < run.size() && at < alone.size() && run[at] == alone[at]) ++at;
    std::fprintf(stderr, "%s: the run wrote %zu bytes, expected %zu; first difference at %zu\n",
                 what, run.size(), alone.size(), at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kOptionBytes) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data + kOptionBytes), size - kOptionBytes);

    std::vector<std::string> options = choose_options(data);
    std::vector<std::string_view> documents = cut_documents(data, rest);
    FailingOperands failing = choose_failing_operands(data, rest, documents.size());
    Rendered expected = render_alone(options, documents);
    if (expected.messages >= 0) expected.messages += static_cast<int>(failing.names.size());
    if (!failing.names.empty()) expected.status = 1;
    Rendered run = render_as_operands(options, documents, failing, (data[5] >> 2) & 7,
                                      (data[4] >> 7) & 1, data[8]);
    if (run == expected && expected.messages >= 0) return 0;

    std::fprintf(stderr, "%zu documents, %zu failing operands, options:", documents.size(),
                 failing.names.size());
    for (const std::string& word : options) std::fprintf(stderr, " '%s'", word.c_str());
    std::fprintf(stderr, "\n");
    report_difference("standard output", run.out, expected.out);
    report_difference("descriptor 3", run.fd3, expected.fd3);
    if (run.status != expected.status) {
        std::fprintf(stderr, "status: the run %d, expected %d\n", run.status, expected.status);
    }
    if (run.messages != expected.messages || expected.messages < 0) {
        std::fprintf(stderr, "messages: the run %d, expected %d (-1: one not as messages must be)\n",
                     run.messages, expected.messages);
        std::fprintf(stderr, "the run's messages:\n%s\nthe documents' alone:\n%s\n",
                     run.message_text.c_str(), expected.message_text.c_str());
    }
    std::abort();
}
