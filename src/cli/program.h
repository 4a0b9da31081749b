// The program: the command line over the run.
#pragma once

#include "driver/run.h"

/// One file operand as a document of its own; "-" is standard input. A file
/// that cannot be opened is reported and skipped.
void render_file(RunState& run, const char* name);

/// The whole program: options, then each file operand, or standard input, as
/// a document of its own. Running out of memory in a standard container ends
/// it with "pagetxt: realloc: " and the system's text for ENOMEM.
int pagetxt_main(int argc, char** argv);
