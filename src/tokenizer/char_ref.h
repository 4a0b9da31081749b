// Character references ("&name;", "&#digits;", "&#xhex;") to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

/// Bytes a caller's buffer needs for any decoded reference: four and the NUL.
inline constexpr std::size_t kCharRefMinOut = 5;

/// Decodes `reference` (NUL-terminated, beginning with "&") into `out`,
/// followed by a NUL. Returns the bytes written before the NUL (0 to 4), or
/// -1 when it does not decode; `out` is then untouched.
int decode_char_ref(const char* reference, char* out, std::size_t out_size);

/// Writes `code_point` as UTF-8 into `out` (room for 4 bytes, no NUL) and
/// returns the number of bytes; 0 writes nothing.
int encode_utf8(std::uint32_t code_point, char* out);
