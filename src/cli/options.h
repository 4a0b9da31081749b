// The command line's options: scanning them into the settings, and the
// answers to --help and --version.
#pragma once

#include "driver/settings.h"

struct OutputStream;  // render/output_stream.h

/// Scans the words after the first into `settings`, and into nothing else:
/// each subsystem takes what it needs from them when a document starts.
/// `usage_error`, naming `settings.program_name`, on a bad option, and a
/// warning for a selector with what selectors lack.
/// Scanning stops at "-", "--" or the first word not beginning with "-".
/// Returns the position of the first operand: `argc` when there is none.
int scan_options(int argc, char** argv, Settings& settings);

/// What `--help` and `--version` as the first word ask for.
enum class InfoRequest { kNone, kHelp, kVersion };
/// Looks at the first word after the program's name.
InfoRequest info_request(int argc, char** argv);
/// The usage line and a line per option and for the operands, on `stream`.
void print_help(const Settings& settings, OutputStream& stream);
/// "pagetxt VERSION" and a line end, on `stream`.
void print_version(OutputStream& stream);
