// The program: options, then each file operand, or standard input, as a
// document of its own, with the program's one run.
#include "cli/program.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "cli/options.h"
#include "driver/fatal.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "tokenizer/byte_source.h"

namespace {

/// The program's run, handed to everything that reads or changes it.
/// Static: its blocks are too big for a stack, and no page of them is
/// touched before it is used.
RunState program_run;

/// Standard output failed: the text is lost, and the caller must know.
void standard_output_failed(OutputStream&, int error)
{
    errno = error;
    fatal_errno(1, "write error");
}

}  // namespace

void render_file(RunState& run, const char* name)
{
    bool standard_input = name[0] == '-' && name[1] == '\0';
    int fd = standard_input ? 0 : open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report_error(run.errors, errno, "%s", ShownName(name).text);
        return;
    }
    source_open_fd(run.token_handlers.source, fd, name, run.settings.charset);
    run_document(run);
    if (!standard_input) close(fd);
}

int pagetxt_main(int argc, char** argv)
{
    RunState& run = program_run;
    try {
        if (argc > 0 && argv[0] != nullptr) run.settings.program_name = argv[0];
        run.render.stream.on_error = standard_output_failed;
        switch (info_request(argc, argv)) {
        case InfoRequest::kHelp: print_help(run.settings, run.render.stream); return 0;
        case InfoRequest::kVersion: print_version(run.render.stream); return 0;
        case InfoRequest::kNone: break;
        }
        int first_operand = scan_options(argc, argv, run.settings);
        // Descriptor 3 not open drops the -x lines without a word; open but
        // not for writing, its writes fail and are reported like any other.
        if (run.settings.export_links && fcntl(kExportFd, F_GETFL) < 0) run.export_stream.fd = -1;
        if (first_operand >= argc) {
            source_open_fd(run.token_handlers.source, 0, nullptr, run.settings.charset);
            run_document(run);
        }
        for (int i = first_operand; i < argc; ++i) render_file(run, argv[i]);
        return run.errors.exit_status;
    } catch (const std::bad_alloc&) {
        exit_out_of_memory(run);
    }
}
