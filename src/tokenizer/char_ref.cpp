#include "tokenizer/char_ref.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "tokenizer/named_char_refs.h"

namespace {

/// The code point of a numeric reference ("&#..."), or -1 when it has none.
std::int32_t numeric_code_point(const char* reference)
{
    // Only a small "x" means hexadecimal: "&#X41;" fails on the "X".
    bool hex = reference[2] == 'x';
    const char* digits = reference + (hex ? 3 : 2);
    char* end = nullptr;
    // strtol's own leniency is kept on purpose: leading white space, a sign,
    // and in hexadecimal a second "0x" ("&#x0x41;") all pass.
    errno = 0;
    long value = std::strtol(digits, &end, hex ? 16 : 10);
    // long is 64 bits here; a number past 32 bits fails as it would where a
    // 32-bit conversion reports the overflow, rather than wrapping.
    if (errno != 0 || value < INT32_MIN || value > INT32_MAX) return -1;
    if (end == digits || *end != ';') return -1;
    if (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
    return static_cast<std::int32_t>(value);
}

/// Compares as strcmp does, in unsigned byte order, the order the table is
/// sorted in; inline, since the names are short.
int compare_bytes(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        auto x = static_cast<unsigned char>(*a);
        auto y = static_cast<unsigned char>(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

/// For each first byte, the first row whose name begins with it or a
/// higher byte; the rows of byte b are those from [b] up to [b + 1].
using FirstByteStarts = std::array<std::uint16_t, 257>;

FirstByteStarts first_byte_starts()
{
    FirstByteStarts starts{};
    std::size_t row = 0;
    for (std::size_t byte = 0; byte < starts.size(); ++byte) {
        while (row < named_char_refs.size() &&
               static_cast<unsigned char>(named_char_refs[row].name[0]) < byte) {
            ++row;
        }
        starts[byte] = static_cast<std::uint16_t>(row);
    }
    return starts;
}

/// The row named exactly `name` (everything after the "&"), or null.
const NamedCharRef* find_named_char_ref(const char* name)
{
    static const FirstByteStarts starts = first_byte_starts();
    auto first = static_cast<unsigned char>(name[0]);
    // Binary search among the rows of that first byte.
    std::size_t low = starts[first];
    std::size_t high = starts[first + 1u];
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        int order = compare_bytes(name, named_char_refs[middle].name);
        if (order == 0) return &named_char_refs[middle];
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

char utf8_byte(std::uint32_t bits)
{
    return static_cast<char>(bits);
}

}  // namespace

int decode_char_ref(const char* reference, char* out, std::size_t out_size)
{
    if (reference[0] != '&') return -1;
    if (out_size < CharRefMinOut) return -1;
    std::uint32_t code_point = 0;
    if (reference[1] == '#') {
        std::int32_t value = numeric_code_point(reference);
        if (value < 0) return -1;
        code_point = static_cast<std::uint32_t>(value);
    } else {
        const NamedCharRef* row = find_named_char_ref(reference + 1);
        if (row == nullptr) return -1;
        code_point = row->code_point;
    }
    int length = encode_utf8(code_point, out);
    out[length] = '\0';
    return length;
}

int encode_utf8(std::uint32_t code_point, char* out)
{
    std::uint32_t c = code_point;
    if (c == 0) return 0;
    if (c < 0x80) {
        out[0] = utf8_byte(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = utf8_byte(0xC0 | (c >> 6));
        out[1] = utf8_byte(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = utf8_byte(0xE0 | (c >> 12));
        out[1] = utf8_byte(0x80 | ((c >> 6) & 0x3F));
        out[2] = utf8_byte(0x80 | (c & 0x3F));
        return 3;
    }
    // No range check: above 0x10FFFF only the low 21 bits survive.
    out[0] = utf8_byte(0xF0 | ((c >> 18) & 0x07));
    out[1] = utf8_byte(0x80 | ((c >> 12) & 0x3F));
    out[2] = utf8_byte(0x80 | ((c >> 6) & 0x3F));
    out[3] = utf8_byte(0x80 | (c & 0x3F));
    return 4;
}
