// The document's encoding: which one it is (a byte order mark, the caller's
// word, the document's own declaration, in that order), and the conversion of
// any other than UTF-8 to UTF-8 before the tokenizer, so that every rule
// downstream sees UTF-8. A document that says nothing passes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <iconv.h>

/// Bytes at the start of a document searched for a declaration.
inline constexpr std::size_t kPrescanSize = 1024;
/// Room a conversion step needs to make progress: for the most any one
/// input character writes, a held-back letter and a U+FFFD after it.
inline constexpr std::size_t kConvertRoomMin = 8;

/// How the bytes of an encoding go through iconv(3).
enum class Decoding : std::uint8_t {
    /// A byte below 0x80 at the start of a character is that ASCII
    /// character, and a byte below 0x30 never continues one: runs of ASCII
    /// are copied as they are between conversions.
    kAsciiRuns,
    /// Every byte goes through iconv: escapes switch the meaning of ASCII
    /// bytes, or characters take two bytes.
    kWhole,
    /// Every byte goes through iconv, which holds a letter back until it
    /// sees whether combining marks follow: an invalid byte first gets what
    /// it holds.
    kComposing,
};

struct Encoding {
    const char* name;        ///< as the table of labels names it: "windows-1252"
    const char* iconv_name;  ///< iconv(3)'s name for it; nullptr for UTF-8, which passes unchanged
    Decoding decoding = Decoding::kAsciiRuns;
    std::size_t unit = 1;    ///< bytes an invalid sequence is skipped by: 2 in UTF-16
};

/// The encoding a label names: ASCII white space trimmed, ASCII letters in
/// any case. nullptr for a label pagetxt does not know, and for the two it
/// knows but does not decode ("replacement", "x-user-defined").
const Encoding* find_encoding(std::string_view label);
/// Whether the table of labels has `label`, as `find_encoding` reads it:
/// true also for "x-user-defined", which is not decoded. The labels of
/// "replacement" are not in the table.
bool is_encoding_label(std::string_view label);

/// The encoding a "meta" element among the `size` bytes at `bytes` declares,
/// by its charset attribute or by a content-type pragma, as the HTML
/// standard's prescan finds it; comments and other tags are skipped. A
/// declared UTF-16 means UTF-8. nullptr when there is none, or it is unknown.
const Encoding* prescan_encoding(const unsigned char* bytes, std::size_t size);

/// The encoding of a document from its first `size` bytes (at least
/// `kPrescanSize` of them, unless it is shorter): a byte order mark, else
/// `given`, else what `prescan_encoding` finds. `mark_length` gets the length
/// of the byte order mark, which is not part of the text. nullptr: nothing
/// is known and the bytes pass unchanged.
const Encoding* choose_encoding(const unsigned char* bytes, std::size_t size,
                                const Encoding* given, std::size_t& mark_length);

/// One document's conversion to UTF-8.
struct Converter {
    iconv_t handle = nullptr;  ///< nullptr: none open
    const Encoding* encoding = nullptr;
    /// The last call ran out of room: iconv may hold output back, so the
    /// next bytes go to it before any run of ASCII is copied.
    bool output_held = false;
};

/// Starts a conversion from `encoding`, ending any before; false, with
/// errno set, when the C library cannot convert from it.
bool converter_open(Converter& converter, const Encoding& encoding);
void converter_close(Converter& converter);

/// Converts bytes from `from` (moved past what it used) up to `from_end`
/// into at most `room` bytes at `to`, `kConvertRoomMin` or more; the bytes
/// written. An invalid or unmappable sequence becomes U+FFFD. A sequence cut
/// off at `from_end` waits for more input, or, when `at_end`, becomes U+FFFD.
std::size_t convert_to_utf8(Converter& converter, const unsigned char*& from,
                            const unsigned char* from_end, bool at_end, unsigned char* to,
                            std::size_t room);
