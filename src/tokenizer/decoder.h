// The decoders: a document's bytes, in the encoding tokenizer/encoding.h
// chose, to UTF-8, with the Encoding Standard's error handling to the byte
// (which bytes are an error, each error one U+FFFD, which bytes are read
// again). The C1 controls, U+0080 to U+009F, are never written: a terminal
// would take them for commands, as it takes the C0 controls the writer drops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tokenizer/encoding.h"

/// Room one decoding step needs: the most the bytes it reads can write
/// (three windows-1252 characters for the bytes of a cut-off UTF-8 sequence).
inline constexpr std::size_t kDecodeRoomMin = 16;

/// One document's decoder and everything it holds between calls.
struct Decoder {
    const Encoding* encoding = nullptr;
    /// The bytes of a multi-byte character read so far: the leading byte
    /// (gb18030's first), gb18030's second and third; a UTF-8 sequence's
    /// bytes in `pending`.
    std::uint8_t lead = 0;
    std::uint8_t second = 0;
    std::uint8_t third = 0;
    bool jis0212 = false;        ///< EUC-JP: the character is from JIS X 0212
    bool error_written = false;  ///< replacement: its one U+FFFD is out
    std::uint8_t state = 0;      ///< ISO-2022-JP's decoder state
    std::uint8_t output_state = 0;
    bool output = false;         ///< ISO-2022-JP output: an escape came last
    std::int16_t lead_byte = -1;        ///< UTF-16: the first byte of a unit
    std::uint16_t lead_surrogate = 0;   ///< UTF-16: 0 for none
    // UTF-8.
    std::uint32_t code_point = 0;
    std::uint8_t needed = 0;  ///< continuation bytes the sequence takes
    std::uint8_t seen = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    std::array<unsigned char, 4> pending{};  ///< its bytes, for windows-1252
    /// Bytes given back to the input: read before the next input byte.
    std::array<unsigned char, 4> held{};
    std::uint8_t held_count = 0;
    bool finished = false;  ///< the end of the input has been decoded
    /// A single-byte encoding's bytes as UTF-8, ASCII too, so that mixed
    /// text takes no branch a byte: the sequence (up to three bytes) in the
    /// low bytes of a word, eight times its count in the top one, so that
    /// two bytes' sequences are joined with one shift. Last: a document in
    /// another encoding neither reads it nor clears it.
    std::array<std::uint64_t, 256> single;
};

/// Makes `decoder` a fresh one for `encoding`.
void decoder_start(Decoder& decoder, const Encoding& encoding);

/// Decodes bytes from `from` (moved past what it used) up to `from_end` into
/// at most `room` bytes at `to`, `kDecodeRoomMin` or more; the bytes
/// written. A character cut off at `from_end` is held for the next call,
/// or, when `at_end`, is an error. 0 with `from` at `from_end` and `at_end`:
/// the document is over.
std::size_t decode_to_utf8(Decoder& decoder, const unsigned char*& from,
                           const unsigned char* from_end, bool at_end, unsigned char* to,
                           std::size_t room);

/// How far the `size` bytes at `bytes` are whole UTF-8 characters, none of
/// them a C1 control: what a UTF-8 document hands on as it is. `cut` says
/// that the bytes after that are the start of a character that goes on
/// past `size`, rather than an error or a C1 control.
struct Utf8Prefix {
    std::size_t clean;
    bool cut;
};
Utf8Prefix clean_utf8_prefix(const unsigned char* bytes, std::size_t size);
