// Throughput over a generated HTML-like document held in memory: the
// tokenizer with every handler slot empty, then the whole run with the
// program's handlers and the output dropped: pagetxt_bench [megabytes [runs]].
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/run.h"
#include "render/output_writer.h"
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
            out += words[next(sizeof words / sizeof *words)];
            if (kind == 0) out += "</a>";
            if (kind == 1) out += "</em>";
        }
        out += ".";
    };
    std::string page = "<!DOCTYPE html>\n<html><head><title>Benchmark</title></head><body>\n";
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

}  // namespace

int main(int argc, char** argv)
{
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string page = generate_page(megabytes * 1000 * 1000);

    auto report = [&page, runs](const char* what, auto&& run_once) {
        double best = 1e30;
        for (int run = 0; run < std::max(runs, 1); ++run) {
            auto start = std::chrono::steady_clock::now();
            run_once();
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        std::printf("%s: %.1f MB in %.3f s: %.0f MB/s (best of %d)\n", what,
                    static_cast<double>(page.size()) / 1e6, best,
                    static_cast<double>(page.size()) / 1e6 / best, std::max(runs, 1));
    };

    static TokenHandlers handlers;
    report("tokenizer, empty handlers", [&page] {
        handlers = {};
        handlers.read_byte = source_read_byte;
        source_open_memory(page.data(), page.size());
        parse_document(&handlers);
    });
    report("whole run, output dropped", [&page] {
        reset_run_state();
        output.stream.fd = -1;
        source_open_memory(page.data(), page.size());
        run_document();
    });
    return 0;
}
