// The program: the command line over the library.
#pragma once

#include <cstddef>

/// Bytes of static storage the program's renderer is made in: more than
/// `pagetxt_renderer_size()` (a test holds it to that).
inline constexpr std::size_t kRendererRoom = std::size_t{1} << 20;

/// The whole program: options, then each file operand, or standard input, as
/// a document of its own. Running out of memory ends it with
/// "pagetxt: realloc: " and the system's text for ENOMEM, after the text.
int pagetxt_main(int argc, char** argv);
