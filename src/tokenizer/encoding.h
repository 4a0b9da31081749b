// The document's encoding: which one it is (a byte order mark, the caller's
// word, the document's own declaration, in that order). The decoders that
// read it into UTF-8 are in tokenizer/decoder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tokenizer/encoding_indexes.h"

/// Bytes at the start of a document searched for a declaration.
inline constexpr std::size_t kPrescanSize = 1024;

/// Which decoder reads an encoding.
enum class Decoding : std::uint8_t {
    kUtf8,
    kSingleByte,  ///< by the encoding's `index`
    kGb18030,     ///< GBK too
    kBig5,
    kEucJp,
    kIso2022Jp,
    kShiftJis,
    kEucKr,
    kUtf16Be,
    kUtf16Le,
    kReplacement,  ///< one U+FFFD for the whole document
    kXUserDefined,
    /// A document that says nothing: UTF-8 where its bytes are, each other
    /// byte read as windows-1252.
    kUndeclared,
};

struct Encoding {
    const char* name;  ///< as the table of labels names it: "windows-1252"
    Decoding decoding;
    const SingleByteIndex* index = nullptr;  ///< a single-byte encoding's
};

/// How a document that declares nothing is read.
const Encoding& undeclared_encoding();

/// The encoding a label names: ASCII white space trimmed, ASCII letters in
/// any case. nullptr for a label the table does not have.
const Encoding* find_encoding(std::string_view label);

/// The encoding a "meta" element among the `size` bytes at `bytes` declares,
/// by its charset attribute or by a content-type pragma, as the HTML
/// standard's prescan finds it; comments and other tags are skipped. A
/// declared UTF-16 means UTF-8, and x-user-defined windows-1252. nullptr
/// when there is none, or it is unknown.
const Encoding* prescan_encoding(const unsigned char* bytes, std::size_t size);

/// The encoding of a document from its first `size` bytes (at least
/// `kPrescanSize` of them, unless it is shorter): a byte order mark, else
/// `given`, else what `prescan_encoding` finds. `mark_length` gets the length
/// of the byte order mark, which is not part of the text. nullptr: nothing
/// is known (`undeclared_encoding`).
const Encoding* choose_encoding(const unsigned char* bytes, std::size_t size,
                                const Encoding* given, std::size_t& mark_length);
