// The program: the command line over the library.
#pragma once

/// The whole program: options, then each file operand, or standard input, as
/// a document of its own. Running out of memory ends it with
/// "pagetxt: realloc: " and the system's text for ENOMEM, after the text.
int pagetxt_main(int argc, char** argv);
