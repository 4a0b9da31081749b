// Throughput over a generated HTML-like document: the tokenizer with every
// handler slot empty and the whole run with the output dropped, both in
// memory; then the pagetxt program itself, reading the page from a file on
// standard input and writing to /dev/null, with its peak resident memory:
// plain, with link markers and the listing, and with selectors.
//   pagetxt_bench [megabytes [runs [program]]]
// The program defaults to the pagetxt beside this binary.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pagetxt.h"
#include "tokenizer/byte_source.h"
#include "tokenizer/tokenizer.h"

namespace {

/// A deterministic page of paragraphs, links, lists, tables, entities,
/// comments and preformatted blocks, about `bytes` long.
std::string generate_page(std::size_t bytes)
{
    static const char* const words[] = {
        "stream", "renderer", "the", "of", "terminal", "a", "markup", "and", "text",
        "layout", "margin", "is", "in", "column", "width", "to", "paragraph", "link"};
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto sentence = [&](std::string& out, int count) {
        for (int i = 0; i < count; ++i) {
            if (i > 0) out += ' ';
            std::uint32_t kind = next(24);
            if (kind == 0) out += "<a href=\"/docs/page" + std::to_string(next(1000)) + ".html\">";
            if (kind == 1) out += "<em>";
            if (kind == 2) out += "&amp; ";
            if (kind == 3) out += "&#x263A; ";
            if (kind == 4) out += "<code>";
            if (kind == 5) out += "<img src=\"/i/" + std::to_string(next(100)) + ".png\" alt=\"figure\"> ";
            out += words[next(sizeof words / sizeof *words)];
            if (kind == 0) out += "</a>";
            if (kind == 1) out += "</em>";
            if (kind == 4) out += "</code>";
        }
        out += ".";
    };
    std::string page;
    // One allocation, returned whole when the page is dropped.
    page.reserve(bytes + 65536);
    page = "<!DOCTYPE html>\n<html><head><title>Benchmark</title></head><body>\n";
    while (page.size() < bytes) {
        switch (next(6)) {
        case 0:
            page += "<h2 id=\"s" + std::to_string(next(100000)) + "\">Section</h2>\n";
            break;
        case 1:
            page += "<ul class=\"list compact\">\n";
            for (int i = 0; i < 4; ++i) {
                page += "  <li>";
                sentence(page, 6);
                page += "</li>\n";
            }
            page += "</ul>\n";
            break;
        case 2:
            page += "<table><tr><th>Name</th><th>Value</th></tr>\n";
            for (int i = 0; i < 3; ++i) {
                page += "<tr><td>row " + std::to_string(i) + "</td><td>" +
                        std::to_string(next(99999)) + "</td></tr>\n";
            }
            page += "</table>\n";
            break;
        case 3:
            page += "<pre>\nint main() {\n\treturn 0; // &lt;done&gt;\n}\n</pre>\n";
            break;
        case 4:
            page += "<!-- a comment -- with dashes -->\n";
            break;
        default:
            page += "<p class=\"body\">";
            sentence(page, 40);
            page += "</p>\n";
            break;
        }
    }
    page += "</body></html>\n";
    return page;
}

struct ProgramRun {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

/// The option sets the program is measured with.
const std::vector<std::vector<std::string>> option_sets = {
    {}, {"-l", "-i"}, {"-d", "-l", "-i", "-x"}, {"-s", "ul li, table"}, {"-u", "a, .body p"}};

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text.empty() ? "no options" : text;
}

/// Runs `program` with `options` and `input` on standard input, standard
/// output and descriptor 3 on /dev/null.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& options,
                       const char* input)
{
    ProgramRun result;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        int in = open(input, O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 3) < 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return result;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    result.seconds = took.count();
    result.peak_kib = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

/// The program's best time and its peak memory over `runs` runs with
/// `options`; the exit status.
int measure_program(const std::string& program, const std::vector<std::string>& options,
                    const char* input, int runs)
{
    struct stat info {};
    if (stat(input, &info) != 0) return 1;
    double megabytes = static_cast<double>(info.st_size) / 1e6;
    ProgramRun best;
    for (int run = 0; run < runs; ++run) {
        ProgramRun one = run_program(program, options, input);
        if (!one.ok) {
            std::fprintf(stderr, "pagetxt_bench: %s did not run to its end\n", program.c_str());
            return 1;
        }
        if (run == 0 || one.seconds < best.seconds) best.seconds = one.seconds;
        best.peak_kib = std::max(best.peak_kib, one.peak_kib);
    }
    std::printf("%s (%s), file to /dev/null: %.1f MB in %.3f s: %.0f MB/s (best of %d), "
                "peak resident %ld KiB\n",
                program.c_str(), joined(options).c_str(), megabytes, best.seconds,
                megabytes / best.seconds, runs, best.peak_kib);
    return 0;
}

/// `measure_program` with each option set in turn.
int measure_option_sets(const std::string& program, const char* input, int runs)
{
    for (const std::vector<std::string>& options : option_sets) {
        if (measure_program(program, options, input, runs) != 0) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    int runs = std::max(argc > 2 ? std::atoi(argv[2]) : 5, 1);
    std::string program = argc > 3 ? argv[3] : std::string(argv[0]);
    if (argc <= 3) {
        std::size_t slash = program.rfind('/');
        program = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) +
                  "pagetxt";
    }
    char input[] = "/tmp/pagetxt_bench.XXXXXX";
    int fd = mkstemp(input);
    int ready[2];
    if (fd < 0 || pipe(ready) != 0) {
        std::perror("pagetxt_bench");
        if (fd >= 0) unlink(input);
        return 1;
    }
    // The program's runs are started from a child forked while this process
    // is still small: a process is charged the memory of the one it was
    // forked from, and this one is about to hold the page.
    std::fflush(stdout);
    pid_t launcher = fork();
    if (launcher == 0) {
        close(ready[1]);
        char go = 0;
        if (read(ready[0], &go, 1) != 1) _exit(1);
        int status = measure_option_sets(program, input, runs);
        std::fflush(stdout);
        _exit(status);
    }
    close(ready[0]);

    std::string page = generate_page(megabytes * 1000 * 1000);
    if (write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) {
        std::perror("pagetxt_bench: page file");
        unlink(input);
        return 1;
    }
    close(fd);

    auto report = [&page, runs](const char* what, auto&& run_once) {
        double best = 1e30;
        for (int run = 0; run < runs; ++run) {
            auto start = std::chrono::steady_clock::now();
            run_once();
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        std::printf("%s: %.1f MB in %.3f s: %.0f MB/s (best of %d)\n", what,
                    static_cast<double>(page.size()) / 1e6, best,
                    static_cast<double>(page.size()) / 1e6 / best, runs);
    };

    // Static: their blocks are too big for a stack.
    static TokenHandlers handlers;
    report("tokenizer, empty handlers", [&page] {
        restart_record(&handlers);
        handlers.read_byte = source_read_byte;
        source_open_memory(handlers.source, page.data(), page.size());
        parse_document(&handlers);
    });
    // Through the library, as a program using it would; a renderer made for
    // each run, as the command line makes one.
    report("whole run, output dropped", [&page] {
        pagetxt_callbacks callbacks{};
        pagetxt_renderer* renderer = pagetxt_renderer_new(nullptr, &callbacks);
        if (renderer == nullptr) std::abort();
        pagetxt_render_memory(renderer, page.data(), page.size());
        pagetxt_renderer_free(renderer);
    });

    std::fflush(stdout);
    int status = 1;
    if (write(ready[1], "g", 1) != 1 || waitpid(launcher, &status, 0) != launcher) status = 1;
    unlink(input);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
