// Drives the whole program: the first three bytes choose the options, the
// rest is the document. Output is dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "in_process.h"
#include "driver/run.h"
#include "links/link_refs.h"
#include "render/output_writer.h"

namespace {

/// Start tags a document needs before it can nest past the depth limit,
/// whose exit the fuzzer would take for a crash.
constexpr std::size_t kDepthLimitTags = 4096;

constexpr const char* bases[] = {nullptr, "s://h/d/f?q#x", "http://u@h:81/p/", "m:a/b"};
constexpr const char* show_selectors[] = {nullptr, "p", "div p", "#main",
                                          ".nav", "li@0", "", "a, b"};
constexpr const char* hide_selectors[] = {nullptr, "img", ".ad", "a",
                                          "table td", "@1", "x#y.z@2", ""};

std::vector<std::string> choose_options(const std::uint8_t* data)
{
    std::vector<std::string> words;
    std::string letters = "-";
    const char toggles[] = "adiIlrx8";
    for (int bit = 0; bit < 8; ++bit) {
        if ((data[0] >> bit) & 1) letters += toggles[bit];
    }
    if (letters.size() > 1) words.push_back(letters);
    if (data[1] != 0) words.push_back("-w" + std::to_string(1 + (data[1] - 1) % 200));
    if (const char* base = bases[data[2] & 3]) words.insert(words.end(), {"-b", base});
    if (const char* show = show_selectors[(data[2] >> 2) & 7]) words.insert(words.end(), {"-s", show});
    if (const char* hide = hide_selectors[(data[2] >> 5) & 7]) words.insert(words.end(), {"-u", hide});
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t option_bytes = 3;
    if (size < option_bytes) return 0;
    const std::uint8_t* document = data + option_bytes;
    std::size_t length = size - option_bytes;
    if (static_cast<std::size_t>(std::count(document, document + length, '<')) >= kDepthLimitTags)
        return -1;  // not added to the corpus

    InProcessRun run(choose_options(data));

    for (OutputStream* stream : {&test_run.output_stream, &test_run.export_stream}) {
        stream->memory = nullptr;
        stream->fd = -1;
    }
    run.feed(std::string(reinterpret_cast<const char*>(document), length));
    run.finish();
    return 0;
}
