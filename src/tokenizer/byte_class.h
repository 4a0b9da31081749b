// Classes of bytes the tokenizer and the writer test for, one byte or eight
// at a time.
#pragma once

#include <cstdint>

/// White space everywhere in the program: the space and the bytes 9 to 13.
constexpr bool is_white_space(unsigned char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

/// The high bit of every byte of `word` that equals `byte`, and no other:
/// for looking at eight bytes at a time.
constexpr std::uint64_t word_bytes_equal(std::uint64_t word, unsigned char byte)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7FULL;
    std::uint64_t diff = word ^ (ones * byte);
    return ~(((diff & lows) + lows) | diff) & ~lows;
}

/// Zero when no byte of `word` is a control (below 0x20, or 0x7F). Else the
/// borrow of the test may also flag a byte above a real control, never one
/// where there is none; bytes from 0x80 on are left out by `~word`.
constexpr std::uint64_t word_controls(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    return ((word - ones * 0x20) & ~word & highs) | word_bytes_equal(word, 0x7F);
}
