// The program: options, then each file operand, or standard input, as a
// document of its own, through one renderer; the text to standard output,
// the -x lines to descriptor 3, the messages to standard error.
#include "cli/program.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "cli/messages.h"
#include "cli/options.h"
#include "pagetxt.h"

namespace {

/// Where -x writes the references, a line each.
constexpr int kExportFd = 3;

/// The -x lines of a document, held until its text before the listing has
/// gone out and written before the listing, so that descriptor 3 joined to
/// standard output reads in the order written. While a document's lines
/// are written SIGPIPE is ignored: a reader that has gone loses them but
/// must not end the run before the listing is out.
struct ExportLines {
    int fd = kExportFd;     ///< -1: the lines are dropped (not open, or failed)
    int error = 0;          ///< of the first failed write
    bool exporting = false; ///< a document's lines are being written
    bool failed_before = false;  ///< it had failed before this document: told already
    struct sigaction saved = {};  ///< SIGPIPE's handling while the lines are written
    std::size_t used = 0;
    /// Static, like the rest: its pages are touched only with -x.
    std::array<char, 65536> block;
};

struct Program {
    int exit_status = 0;  ///< 1 once any document or output has failed
    ExportLines export_lines;
};

/// Static: its block is too big for a stack.
Program program;

/// The program's one renderer; its pages are touched only as it uses them.
alignas(std::max_align_t) unsigned char renderer_storage[kRendererRoom];

[[noreturn]] void out_of_memory()
{
    char room[4096];
    fail(error_line(room, "realloc", ENOMEM));
}

void write_export(ExportLines& lines, const char* bytes, std::size_t count)
{
    if (lines.fd < 0) return;
    int error = write_all(lines.fd, bytes, count);
    if (error == 0) return;
    // Nothing more goes out after a gap.
    lines.error = error;
    lines.fd = -1;
    lines.used = 0;
}

void flush_export(ExportLines& lines)
{
    std::size_t count = lines.used;
    lines.used = 0;
    if (count != 0) write_export(lines, lines.block.data(), count);
}

void put_export(ExportLines& lines, const char* bytes, std::size_t count)
{
    if (count <= lines.block.size() - lines.used) {
        std::memcpy(lines.block.data() + lines.used, bytes, count);
        lines.used += count;
        return;
    }
    flush_export(lines);
    if (count >= lines.block.size()) {
        write_export(lines, bytes, count);
        return;
    }
    std::memcpy(lines.block.data(), bytes, count);
    lines.used = count;
}

/// A document's lines are written out. A reader that has gone loses them
/// quietly (a descriptor 3 not open writes nothing at all); any other
/// failure is told, once, while SIGPIPE is still ignored: a standard error
/// without a reader must not end the run either.
void finish_export(ExportLines& lines)
{
    if (!lines.exporting) return;
    flush_export(lines);
    if (!lines.failed_before && lines.error != 0 && lines.error != EPIPE) {
        char room[4096];
        write_message(error_line(room, "descriptor 3", lines.error));
        program.exit_status = 1;
    }
    sigaction(SIGPIPE, &lines.saved, nullptr);
    lines.exporting = false;
}

void export_link(void*, const char* kind, const char* url, std::size_t url_size, int)
{
    ExportLines& lines = program.export_lines;
    if (!lines.exporting) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &lines.saved);
        lines.exporting = true;
        lines.failed_before = lines.error != 0;
    }
    put_export(lines, kind, std::strlen(kind));
    put_export(lines, "\t", 1);
    put_export(lines, url, url_size);
    put_export(lines, "\n", 1);
}

/// Standard output failed: the text is lost, and the caller must know.
[[noreturn]] __attribute__((noinline)) void standard_output_failed(int error)
{
    char room[4096];
    fail(error_line(room, "write error", error));
}

/// What a first write left: written out, or the program ends.
__attribute__((noinline)) void write_rest(const char* bytes, std::size_t size, ssize_t done)
{
    int error = 0;
    if (done > 0) {
        error = write_all(1, bytes + done, size - static_cast<std::size_t>(done));
    } else if (done == 0) {
        error = EIO;
    } else if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        error = write_all(1, bytes, size);
    } else {
        error = errno;
    }
    if (error != 0) standard_output_failed(error);
}

void write_standard_output(const char* bytes, std::size_t size)
{
    // Most writes are whole at the first try.
    ssize_t done = write(1, bytes, size);
    if (done != static_cast<ssize_t>(size)) write_rest(bytes, size, done);
}

int write_text(void*, const char* bytes, std::size_t size)
{
    // The -x lines wait for the text before the listing, and go before the listing.
    if (program.export_lines.exporting) finish_export(program.export_lines);
    write_standard_output(bytes, size);
    return 0;
}

/// A document's outcome: its message, and status 1, unless it was whole.
void report(pagetxt_renderer* renderer, int outcome)
{
    finish_export(program.export_lines);
    if (outcome == PAGETXT_DONE) return;
    const char* message = pagetxt_renderer_message(renderer);
    if (outcome == PAGETXT_DEPTH_LIMIT || outcome == PAGETXT_READ_ERROR ||
        outcome == PAGETXT_OPEN_ERROR) {
        write_message(message);
        program.exit_status = 1;
        return;
    }
    fail(message);  // out of memory, or a fault of the library's
}

/// Standard input as a document; `name` is what its messages call it.
void render_standard_input(pagetxt_renderer* renderer, const char* name)
{
    if (pagetxt_renderer_set_name(renderer, name) != PAGETXT_DONE) out_of_memory();
    report(renderer, pagetxt_render_fd(renderer, 0));
}

/// One file operand as a document of its own; "-" is standard input. A file
/// that cannot be opened is reported and skipped.
void render_operand(pagetxt_renderer* renderer, const char* name)
{
    if (name[0] == '-' && name[1] == '\0') {
        render_standard_input(renderer, name);
        return;
    }
    report(renderer, pagetxt_render_file(renderer, name));
}

int run_program(int argc, char** argv, const char* name)
{
    switch (info_request(argc, argv)) {
    case InfoRequest::kHelp: {
        std::string text = help_text(name);
        write_standard_output(text.data(), text.size());
        return 0;
    }
    case InfoRequest::kVersion: {
        std::string text = std::string("pagetxt ") + pagetxt_version() + "\n";
        write_standard_output(text.data(), text.size());
        return 0;
    }
    case InfoRequest::kNone: break;
    }
    pagetxt_options* options = pagetxt_options_new();
    if (options == nullptr) out_of_memory();
    const ScannedOptions scanned = scan_options(argc, argv, name, options);
    // Descriptor 3 not open drops the -x lines without a word; open but
    // not for writing, its writes fail and are reported like any other.
    if (scanned.export_links && fcntl(kExportFd, F_GETFL) < 0) program.export_lines.fd = -1;
    pagetxt_callbacks callbacks = {};
    callbacks.write = write_text;
    callbacks.link = scanned.export_links ? export_link : nullptr;
    // In static storage, as the address every document's steps start from:
    // known when the program is linked, it costs no register in the loops.
    if (pagetxt_renderer_init(renderer_storage, sizeof renderer_storage, options, &callbacks) ==
        nullptr) {
        out_of_memory();
    }
    pagetxt_options_free(options);
    auto* renderer = reinterpret_cast<pagetxt_renderer*>(renderer_storage);
    if (scanned.first_operand >= argc) render_standard_input(renderer, nullptr);
    for (int i = scanned.first_operand; i < argc; ++i) render_operand(renderer, argv[i]);
    // The renderer is left as it is: the process ends, and takes it along.
    return program.exit_status;
}

}  // namespace

int pagetxt_main(int argc, char** argv)
{
    const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "pagetxt";
    try {
        return run_program(argc, argv, name);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}
