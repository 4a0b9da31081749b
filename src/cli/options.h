// The command line's options: scanning them into the library's options, and
// the answers to --help and --version.
#pragma once

#include <string>

#include "pagetxt.h"

/// What the options ask of the program itself, beside the library's options.
struct ScannedOptions {
    int first_operand = 0;      ///< `argc` when there is none
    bool export_links = false;  ///< -x: the references go to descriptor 3
};

/// Scans the words after the first into `options`. The letters toggle;
/// scanning stops at "-", "--" or the first word not beginning with "-". A
/// bad option is a usage error naming `program`, which ends the program; a
/// selector with what selectors lack earns a warning, once the whole line
/// is good and only for the -s and -u that count.
ScannedOptions scan_options(int argc, char** argv, const char* program, pagetxt_options* options);

/// What `--help` and `--version` as the first word ask for.
enum class InfoRequest { kNone, kHelp, kVersion };
/// Looks at the first word after the program's name.
InfoRequest info_request(int argc, char** argv);
/// What --help writes: the usage line naming `program`, whole however long,
/// and a line per option and for the operands.
std::string help_text(const char* program);
