/*
 * Runs option words through the command line's own scanner, then renders a document from memory
 * with the result. The two callbacks share one ApiRendered, reached through the userdata pointer,
 * and fill it while rendering runs.
 */
#include "words_options.h"

#include <cstdlib>

#include "cli/options.h"

OptionsPtr options_from_words(const std::vector<std::string>& words)
{
    OptionsPtr options(pagetxt_options_new(), pagetxt_options_free);
    if (options == nullptr) std::abort();
    std::vector<std::string> argv_words{"pagetxt"};
    argv_words.insert(argv_words.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // These pointers reach into argv_words, so it must not grow or change until scan_options
    // returns.
    for (std::string& word : argv_words) argv.push_back(word.data());
    // The closing null is not counted: {"-w", "20"} gives argc 3 and four pointers.
    argv.push_back(nullptr);
    scan_options(static_cast<int>(argv_words.size()), argv.data(), "pagetxt", options.get());
    return options;
}

namespace {

int append_text(void* userdata, const char* bytes, size_t size)
{
    static_cast<ApiRendered*>(userdata)->out.append(bytes, size);
    return 0;
}

void append_line(void* userdata, const char* kind, const char* url, size_t url_size, int)
{
    // The size is passed because url need not end in a null; the last argument is dropped.
    std::string& lines = static_cast<ApiRendered*>(userdata)->fd3;
    lines += kind;
    lines += '\t';
    lines.append(url, url_size);
    lines += '\n';
}

}  // namespace

ApiRendered render_through_api(const std::vector<std::string>& words, std::string_view html)
{
    ApiRendered rendered;
    OptionsPtr options = options_from_words(words);
    // Value-initialised, so callbacks not set below are null rather than indeterminate.
    pagetxt_callbacks callbacks{};
    callbacks.write = append_text;
    callbacks.link = append_line;
    callbacks.userdata = &rendered;
    std::unique_ptr<pagetxt_renderer, decltype(&pagetxt_renderer_free)> renderer(
        pagetxt_renderer_new(options.get(), &callbacks), pagetxt_renderer_free);
    if (renderer == nullptr) std::abort();
    rendered.outcome = pagetxt_render_memory(renderer.get(), html.data(), html.size());
    // Copied into a std::string before the renderer is freed on return.
    rendered.message = pagetxt_renderer_message(renderer.get());
    return rendered;
}
