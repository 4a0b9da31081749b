#include "tokenizer/char_ref.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

/// The row named exactly `name` (everything after the "&"), or null.
const NamedCharRef* find_named_char_ref(const char* name)
{
    // strcmp compares as unsigned bytes, the order the table is sorted in.
    const auto* row = std::lower_bound(named_char_refs.begin(), named_char_refs.end(), name,
                                       [](const NamedCharRef& entry, const char* wanted) {
                                           return std::strcmp(entry.name, wanted) < 0;
                                       });
    if (row != named_char_refs.end() && std::strcmp(row->name, name) == 0) return row;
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
