#include "tokenizer/char_ref.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tokenizer/named_char_refs.h"

namespace {

/// What a numeric reference to 0x80 to 0x9F stands for: the windows-1252
/// character of that byte, as pages written in it mean and browsers show.
/// The C1 control itself would be invisible, or drive the terminal. 0: none.
constexpr std::array<std::uint16_t, 32> c1_replacements = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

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
    if (value >= 0x80 && value <= 0x9F) {
        std::uint16_t replacement = c1_replacements[static_cast<std::size_t>(value - 0x80)];
        return replacement != 0 ? replacement : -1;
    }
    return static_cast<std::int32_t>(value);
}

/// Bytes in the longest name of the table, the ";" included.
constexpr std::size_t kLongestName = 32;

std::uint32_t name_hash(const char* name, std::size_t length)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
    }
    return hash;
}

/// An open-addressing hash of the table: each slot holds a row's position
/// plus one, or 0. Twice as many slots as rows keeps the probes short.
constexpr std::size_t kSlotCount = 4096;
static_assert(kSlotCount >= 2 * kNamedCharRefCount);

using Slots = std::array<std::uint16_t, kSlotCount>;

Slots hash_rows()
{
    Slots slots{};
    for (std::size_t row = 0; row < named_char_refs.size(); ++row) {
        const char* name = named_char_refs[row].name;
        std::size_t slot = name_hash(name, std::strlen(name)) % kSlotCount;
        while (slots[slot] != 0) slot = (slot + 1) % kSlotCount;
        slots[slot] = static_cast<std::uint16_t>(row + 1);
    }
    return slots;
}

/// The code point of the few names that most pages are full of, matched
/// without hashing; 0 for every other name. Each compare stops at the first
/// byte that differs, so nothing past the name's NUL is read.
std::uint32_t common_code_point(const char* name)
{
    switch (name[0]) {
    case 'a':
        return name[1] == 'm' && name[2] == 'p' && name[3] == ';' && name[4] == '\0' ? 0x26 : 0;
    case 'g':
        return name[1] == 't' && name[2] == ';' && name[3] == '\0' ? 0x3E : 0;
    case 'l':
        return name[1] == 't' && name[2] == ';' && name[3] == '\0' ? 0x3C : 0;
    case 'n':
        return name[1] == 'b' && name[2] == 's' && name[3] == 'p' && name[4] == ';' &&
                       name[5] == '\0'
                   ? 0xA0
                   : 0;
    case 'q':
        return name[1] == 'u' && name[2] == 'o' && name[3] == 't' && name[4] == ';' &&
                       name[5] == '\0'
                   ? 0x22
                   : 0;
    default:
        return 0;
    }
}

/// The row named exactly `name` (everything after the "&"), or null.
const NamedCharRef* find_named_char_ref(const char* name)
{
    static const Slots slots = hash_rows();
    std::size_t length = 0;
    while (name[length] != '\0') {
        if (++length > kLongestName) return nullptr;  // longer than any name
    }
    for (std::size_t slot = name_hash(name, length) % kSlotCount; slots[slot] != 0;
         slot = (slot + 1) % kSlotCount) {
        const NamedCharRef& row = named_char_refs[slots[slot] - 1u];
        std::size_t same = 0;
        while (same < length && row.name[same] == name[same]) ++same;
        if (same == length && row.name[length] == '\0') return &row;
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
    if (out_size < kCharRefMinOut) return -1;
    std::uint32_t code_point = 0;
    if (reference[1] == '#') {
        std::int32_t value = numeric_code_point(reference);
        if (value < 0) return -1;
        code_point = static_cast<std::uint32_t>(value);
    } else if (std::uint32_t common = common_code_point(reference + 1); common != 0) {
        code_point = common;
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
