#include "document/tag_table.h"

namespace {

constexpr unsigned char fold(char c)
{
    return static_cast<unsigned char>(ascii_lower(c));
}

/// Byte order after folding ASCII capitals; a prefix sorts first.
constexpr int compare_names(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = fold(*a);
        unsigned char y = fold(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

constexpr std::array<TagInfo, kTagCount> rows = {{
#include "document/tag_table_rows.inc"
}};

// The rows name their ids, so this also checks every id against its row.
constexpr bool ids_are_positions()
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].tag_id != static_cast<std::int32_t>(i + 1)) return false;
        if (i > 0 && compare_names(rows[i - 1].name, rows[i].name) >= 0) return false;
    }
    return true;
}
static_assert(ids_are_positions(), "rows in name order, each with tag_id = position + 1");

}  // namespace

constinit const std::array<TagInfo, kTagCount> tag_table = rows;

namespace {

/// Bytes in the longest name of the table.
constexpr std::size_t kLongestName = [] {
    std::size_t longest = 0;
    for (const TagInfo& row : rows) {
        std::size_t length = 0;
        while (row.name[length] != '\0') ++length;
        longest = length > longest ? length : longest;
    }
    return longest;
}();

static_assert(kLongestName <= 16, "a name key holds 16 bytes");

/// A folded name of up to 16 bytes as two words, byte i at bits 8 * (i % 8)
/// of word i / 8. No name holds a NUL, so equal keys are equal names.
struct NameKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    constexpr bool operator==(const NameKey&) const = default;

    constexpr void add(std::size_t position, char lower)
    {
        auto byte = std::uint64_t{static_cast<unsigned char>(lower)};
        if (position < 8) {
            low |= byte << (8 * position);
        } else {
            high |= byte << (8 * (position - 8));
        }
    }
};

/// An open-addressing hash of the rows: each slot holds a row's position
/// plus one, or 0.
constexpr std::size_t kSlotCount = 256;

constexpr std::size_t key_slot(const NameKey& key)
{
    std::uint64_t mixed = (key.low ^ (key.high * 0x9E3779B97F4A7C15ULL)) * 0xFF51AFD7ED558CCDULL;
    return static_cast<std::size_t>(mixed >> 56) % kSlotCount;
}

constexpr std::array<NameKey, kTagCount> row_keys = [] {
    std::array<NameKey, kTagCount> keys{};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t i = 0; rows[row].name[i] != '\0'; ++i) keys[row].add(i, rows[row].name[i]);
    }
    return keys;
}();

constexpr std::array<std::uint8_t, kSlotCount> slots = [] {
    std::array<std::uint8_t, kSlotCount> table{};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        std::size_t slot = key_slot(row_keys[row]);
        while (table[slot] != 0) slot = (slot + 1) % kSlotCount;
        table[slot] = static_cast<std::uint8_t>(row + 1);
    }
    return table;
}();

}  // namespace

const TagInfo* lookup_tag(const char* name)
{
    // Folded into a key as it is read; a name longer than every row's is
    // nobody's. A row is then found with two compares of words.
    NameKey key;
    for (std::size_t length = 0; name[length] != '\0'; ++length) {
        if (length == kLongestName) return nullptr;
        key.add(length, ascii_lower(name[length]));
    }
    for (std::size_t slot = key_slot(key); slots[slot] != 0; slot = (slot + 1) % kSlotCount) {
        std::size_t row = slots[slot] - 1u;
        if (row_keys[row] == key) return &tag_table[row];
    }
    return nullptr;
}
