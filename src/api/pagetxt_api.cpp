// The library's C face over the run. Every entry point catches what the
// core throws: nothing but a status crosses into C.
#include "pagetxt.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "api/options_object.h"
#include "document/element_stack.h"
#include "tokenizer/abandon.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "render/output_stream.h"
#include "tokenizer/byte_source.h"

struct pagetxt_renderer {
    pagetxt_callbacks callbacks{};
    std::string message;
    std::string name;  ///< what messages name the documents by; empty: nothing
    bool busy = false;  ///< inside a render call: a callback may not come back in
    bool own_storage = false;  ///< made by pagetxt_renderer_new: freed with itself
    /// The read callback of the document being read.
    pagetxt_read_fn read = nullptr;
    void* read_userdata = nullptr;
    /// Last: its blocks are written before they are read, so the pages
    /// past what a small document uses are never touched.
    RunState run;
};

namespace {

/// A message the core formatted, with its line end, as the command line
/// writes it (cut to its room the same way), without the line end.
void set_core_message(std::string& message, Message& formatted)
{
    std::size_t length = end_line(formatted);
    message.assign(formatted.text, length > 0 ? length - 1 : 0);
}

/// `prefix` and what `problem` holds, as the command line's first line.
void set_message(std::string& message, const char* prefix, const Message& problem)
{
    Message line;
    line.add(prefix);
    line.add(problem.text);
    line.add("\n");
    set_core_message(message, line);
}

/// What the command line says when it runs out of memory; the message's
/// room is reserved when its object is made, so this allocates nothing.
void set_out_of_memory(std::string& message)
{
    message.assign("pagetxt: realloc: ");
    message.append(std::strerror(ENOMEM));
}

int set_flag(pagetxt_options* options, bool Settings::*flag, int on)
{
    if (options == nullptr) return PAGETXT_BAD_CALL;
    options->message.clear();
    options->settings.*flag = on != 0;
    return PAGETXT_DONE;
}

/// An option with an argument, as the command line takes it.
int set_argument(pagetxt_options* options, char letter, const char* argument)
{
    if (options == nullptr || argument == nullptr) return PAGETXT_BAD_CALL;
    options->message.clear();
    try {
        Message problem;
        if (!set_option_argument(letter, argument, options->settings, problem)) {
            set_message(options->message, "pagetxt: ", problem);
            return PAGETXT_BAD_OPTION;
        }
        Message warning;
        if (selector_warning(letter, letter == 's' || letter == 'u' ? argument : nullptr, warning)) {
            set_message(options->message, "pagetxt: warning: ", warning);
            return PAGETXT_WARNING;
        }
        return PAGETXT_DONE;
    } catch (const std::bad_alloc&) {
        set_out_of_memory(options->message);
        return PAGETXT_OUT_OF_MEMORY;
    } catch (...) {
        options->message = "pagetxt: internal error";
        return PAGETXT_INTERNAL_ERROR;
    }
}

void reference_to_callback(void* context, const char* kind, std::string_view url, bool hidden)
{
    auto* renderer = static_cast<pagetxt_renderer*>(context);
    if (renderer->callbacks.link == nullptr) return;
    renderer->callbacks.link(renderer->callbacks.userdata, kind, url.data(), url.size(),
                             hidden ? 1 : 0);
}

/// The caller's read callback as the source's reader: its failure always
/// names an error, which tells it apart from the depth limit.
long read_from_callback(void* context, unsigned char* to, std::size_t size)
{
    auto* renderer = static_cast<pagetxt_renderer*>(context);
    errno = 0;
    long got = renderer->read(renderer->read_userdata, reinterpret_cast<char*>(to), size);
    if (got >= 0) return got <= static_cast<long>(size) ? got : static_cast<long>(size);
    // EINTR and EAGAIN would have the source read again, or wait on a
    // descriptor that is not the caller's.
    if (errno == 0 || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) errno = EIO;
    return -1;
}

/// The streams of a renderer: the text to the write callback, or nowhere;
/// no descriptor, whatever the options say. Set when it is made, and again
/// after a document whose write failed, which lets go of the callback.
void point_streams(pagetxt_renderer& renderer)
{
    RunState& run = renderer.run;
    OutputStream& out = run.render.stream;
    out.fd = -1;
    out.error = 0;
    out.on_error = nullptr;
    out.memory = nullptr;
    // The caller's callback as it is: a sink takes the same arguments and
    // returns 0 the same way.
    out.sink = renderer.callbacks.write;
    out.sink_context = renderer.callbacks.userdata;
    // Always set, so that the run never reaches descriptor 3 or SIGPIPE.
    run.links.target = {reference_to_callback, &renderer};
}

/// One document from the source already opened, start to end; its messages
/// name `name`, or nothing.
int render_document(pagetxt_renderer& renderer, const char* name)
{
    RunState& run = renderer.run;
    run.token_handlers.source.name = name;
    if (!renderer.message.empty()) renderer.message.clear();
    int outcome = PAGETXT_DONE;
    try {
        start_document(run);
        try {
            parse_document(&run.token_handlers);
        } catch (DocumentAbandoned& abandoned) {
            set_core_message(renderer.message, abandoned.message);
            // Only a failed read names an error number.
            outcome = abandoned.error != 0 ? PAGETXT_READ_ERROR : PAGETXT_DEPTH_LIMIT;
            abandon_document_output(run);
        }
        if (outcome == PAGETXT_DONE) finish_document(run);
    } catch (const std::bad_alloc&) {
        // What the block holds goes out, if it can, before the message; the
        // word being wrapped may be the very growth that failed.
        try {
            flush_run_output(run);
        } catch (...) {
            run.render.stream.used = 0;
        }
        set_out_of_memory(renderer.message);
        outcome = PAGETXT_OUT_OF_MEMORY;
    } catch (...) {
        run.render.stream.used = 0;
        renderer.message = "pagetxt: internal error";
        outcome = PAGETXT_INTERNAL_ERROR;
    }
    if (run.render.stream.error != 0) {
        if (outcome == PAGETXT_DONE) {
            renderer.message = "pagetxt: write error";
            outcome = PAGETXT_WRITE_ERROR;
        }
        point_streams(renderer);  // the next document is written again
    }
    return outcome;
}

/// The source lets go of the caller's bytes or callback, which it must not
/// keep past the call; `outcome` passes through.
int let_go(pagetxt_renderer& renderer, int outcome)
{
    source_open_memory(renderer.run.token_handlers.source, nullptr, 0);
    return outcome;
}

/// "pagetxt: PATH: " and the system's text for `error`. Out of line: its
/// rooms would be set up for every file that opens.
__attribute__((noinline)) int open_failed(pagetxt_renderer& renderer, const char* path, int error)
{
    Message problem;
    problem.add_formatted("pagetxt: %s: %s\n", ShownName(path).text, std::strerror(error));
    set_core_message(renderer.message, problem);
    return PAGETXT_OPEN_ERROR;
}

/// The name the renderer's messages give, or none.
const char* name_of(const pagetxt_renderer& renderer)
{
    return renderer.name.empty() ? nullptr : renderer.name.c_str();
}

/// Guards a render call against a callback calling back in.
struct BusyGuard {
    explicit BusyGuard(pagetxt_renderer& renderer) : flag(renderer.busy) { flag = true; }
    ~BusyGuard() { flag = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    bool& flag;
};

/// -s or -u; no selectors (a null pointer) undo an earlier one.
int set_selectors(pagetxt_options* options, char letter,
                  std::optional<SelectorList> Settings::*selectors, const char* text)
{
    if (options != nullptr && text == nullptr) {
        options->message.clear();
        (options->settings.*selectors).reset();
        return PAGETXT_DONE;
    }
    return set_argument(options, letter, text);
}

}  // namespace

extern "C" {

const char* pagetxt_version(void)
{
    return PAGETXT_VERSION;
}

pagetxt_options* pagetxt_options_new(void)
{
    try {
        auto options = std::make_unique<pagetxt_options>();
        options->message.reserve(kMessageMax + 32);
        return options.release();
    } catch (...) {
        return nullptr;
    }
}

pagetxt_options* pagetxt_options_copy(const pagetxt_options* options)
{
    if (options == nullptr) return nullptr;
    try {
        auto copy = std::make_unique<pagetxt_options>(*options);
        copy->message.reserve(kMessageMax + 32);
        return copy.release();
    } catch (...) {
        return nullptr;
    }
}

void pagetxt_options_free(pagetxt_options* options)
{
    delete options;
}

const char* pagetxt_options_message(const pagetxt_options* options)
{
    return options != nullptr ? options->message.c_str() : "";
}

int pagetxt_options_set_utf8_drawing(pagetxt_options* options, int on)
{
    if (options == nullptr) return PAGETXT_BAD_CALL;
    options->message.clear();
    options->settings.rule_string = on != 0 ? "\u2500" : "-";
    options->settings.bullet_string = on != 0 ? "\u2022 " : "* ";
    return PAGETXT_DONE;
}

int pagetxt_options_set_ansi(pagetxt_options* options, int on)
{
    return set_flag(options, &Settings::ansi_enabled, on);
}

int pagetxt_options_set_base(pagetxt_options* options, const char* uri)
{
    if (options != nullptr && uri == nullptr) {
        options->message.clear();
        options->settings.base_uri = ParsedUri{};
        options->settings.base_uri_set = false;
        return PAGETXT_DONE;
    }
    return set_argument(options, 'b', uri);
}

int pagetxt_options_set_charset(pagetxt_options* options, const char* label)
{
    if (options != nullptr && label == nullptr) {
        options->message.clear();
        options->settings.charset = nullptr;
        return PAGETXT_DONE;
    }
    return set_argument(options, 'c', label);
}

int pagetxt_options_set_unique_links(pagetxt_options* options, int on)
{
    return set_flag(options, &Settings::unique_links, on);
}

int pagetxt_options_set_link_numbers(pagetxt_options* options, int on)
{
    return set_flag(options, &Settings::show_link_numbers, on);
}

int pagetxt_options_set_link_targets(pagetxt_options* options, int on)
{
    return set_flag(options, &Settings::show_link_urls, on);
}

int pagetxt_options_set_list_links(pagetxt_options* options, int on)
{
    return set_flag(options, &Settings::list_links, on);
}

int pagetxt_options_set_wrap(pagetxt_options* options, int on)
{
    return set_flag(options, &Settings::wrap_words, on);
}

int pagetxt_options_set_show(pagetxt_options* options, const char* selectors)
{
    return set_selectors(options, 's', &Settings::show_selectors, selectors);
}

int pagetxt_options_set_hide(pagetxt_options* options, const char* selectors)
{
    return set_selectors(options, 'u', &Settings::hide_selectors, selectors);
}

int pagetxt_options_set_width(pagetxt_options* options, long long columns)
{
    // As the command line would be given it, for its checks and its message.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", columns);
    return set_argument(options, 'w', text);
}

int pagetxt_options_set_width_text(pagetxt_options* options, const char* text)
{
    return set_argument(options, 'w', text);
}

int pagetxt_options_set_export_links(pagetxt_options* options, int on)
{
    return set_flag(options, &Settings::export_links, on);
}

int pagetxt_options_set_export_listing(pagetxt_options* options, int on)
{
    return set_flag(options, &Settings::list_exported, on);
}

pagetxt_renderer* pagetxt_renderer_new(const pagetxt_options* options,
                                       const pagetxt_callbacks* callbacks)
{
    if (callbacks == nullptr) return nullptr;
    void* storage = nullptr;
    try {
        // The plain form, which a program replacing operator new replaces.
        storage = ::operator new(sizeof(pagetxt_renderer));
    } catch (...) {
        return nullptr;
    }
    pagetxt_renderer* renderer = pagetxt_renderer_init(storage, sizeof(pagetxt_renderer), options,
                                                       callbacks);
    if (renderer == nullptr) {
        ::operator delete(storage);
        return nullptr;
    }
    renderer->own_storage = true;
    return renderer;
}

std::size_t pagetxt_renderer_size(void)
{
    return sizeof(pagetxt_renderer);
}

pagetxt_renderer* pagetxt_renderer_init(void* storage, std::size_t size,
                                        const pagetxt_options* options,
                                        const pagetxt_callbacks* callbacks)
{
    static_assert(alignof(pagetxt_renderer) <= alignof(std::max_align_t));
    if (storage == nullptr || callbacks == nullptr || size < sizeof(pagetxt_renderer) ||
        reinterpret_cast<std::uintptr_t>(storage) % alignof(std::max_align_t) != 0) {
        return nullptr;
    }
    // Default-initialised: its blocks are not zero-filled.
    auto* renderer = ::new (storage) pagetxt_renderer;
    try {
        renderer->message.reserve(kMessageMax + 32);
        // Just made: as `reset_run_state` leaves a run, without rebuilding it.
        prepare_run_state(renderer->run);
        if (options != nullptr) renderer->run.settings = options->settings;
        renderer->callbacks = *callbacks;
        point_streams(*renderer);
        return renderer;
    } catch (...) {
        std::destroy_at(renderer);
        return nullptr;
    }
}

void pagetxt_renderer_free(pagetxt_renderer* renderer)
{
    if (renderer == nullptr) return;
    // Closes a conversion a document left open.
    source_open_memory(renderer->run.token_handlers.source, nullptr, 0);
    const bool own_storage = renderer->own_storage;
    std::destroy_at(renderer);
    if (own_storage) ::operator delete(renderer);
}

int pagetxt_renderer_set_name(pagetxt_renderer* renderer, const char* name)
{
    if (renderer == nullptr || renderer->busy) return PAGETXT_BAD_CALL;
    try {
        renderer->name.assign(name != nullptr ? name : "");
        return PAGETXT_DONE;
    } catch (...) {
        renderer->name.clear();
        return PAGETXT_OUT_OF_MEMORY;
    }
}

int pagetxt_render_memory(pagetxt_renderer* renderer, const void* data, std::size_t size)
{
    if (renderer == nullptr || (data == nullptr && size != 0) || renderer->busy) {
        return PAGETXT_BAD_CALL;
    }
    BusyGuard guard(*renderer);
    source_open_memory(renderer->run.token_handlers.source, data, size,
                       renderer->run.settings.charset);
    return let_go(*renderer, render_document(*renderer, name_of(*renderer)));
}

int pagetxt_render_read(pagetxt_renderer* renderer, pagetxt_read_fn read, void* read_userdata)
{
    if (renderer == nullptr || read == nullptr || renderer->busy) return PAGETXT_BAD_CALL;
    BusyGuard guard(*renderer);
    renderer->read = read;
    renderer->read_userdata = read_userdata;
    source_open_reader(renderer->run.token_handlers.source, read_from_callback, renderer,
                       renderer->run.settings.charset);
    return let_go(*renderer, render_document(*renderer, name_of(*renderer)));
}

int pagetxt_render_fd(pagetxt_renderer* renderer, int fd)
{
    if (renderer == nullptr || fd < 0 || renderer->busy) return PAGETXT_BAD_CALL;
    BusyGuard guard(*renderer);
    const char* name = name_of(*renderer);
    source_open_fd(renderer->run.token_handlers.source, fd, name, renderer->run.settings.charset);
    return render_document(*renderer, name);
}

int pagetxt_render_file(pagetxt_renderer* renderer, const char* path)
{
    if (renderer == nullptr || path == nullptr || renderer->busy) return PAGETXT_BAD_CALL;
    BusyGuard guard(*renderer);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return open_failed(*renderer, path, errno);
    source_open_fd(renderer->run.token_handlers.source, fd, path, renderer->run.settings.charset);
    int outcome = render_document(*renderer, path);
    close(fd);
    return outcome;
}

const char* pagetxt_renderer_message(const pagetxt_renderer* renderer)
{
    return renderer != nullptr ? renderer->message.c_str() : "";
}

}  // extern "C"
