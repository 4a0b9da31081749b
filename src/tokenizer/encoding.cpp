#include "tokenizer/encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "tokenizer/encoding_labels.h"

namespace {

/// Every encoding of the table of labels but "replacement" and
/// "x-user-defined", with the iconv(3) name that decodes it as browsers do.
constexpr std::array<Encoding, 38> encodings = {{
    {"UTF-8", nullptr},
    {"IBM866", "IBM866"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"},  // the same characters, only shown in logical order
    {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"ISO-8859-16", "ISO-8859-16"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-RU"},  // with the Belarusian letters at AE and BE
    {"macintosh", "MACINTOSH"},
    {"windows-874", "CP874"},
    {"windows-1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"windows-1252", "CP1252"},
    {"windows-1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"windows-1255", "CP1255", Decoding::kComposing},
    {"windows-1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"windows-1258", "CP1258", Decoding::kComposing},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"GBK", "GB18030"},  // read as its superset
    {"gb18030", "GB18030"},
    {"Big5", "BIG5-HKSCS"},
    {"EUC-JP", "EUC-JP-MS"},       // with the NEC and IBM rows
    {"ISO-2022-JP", "ISO-2022-JP", Decoding::kWhole},
    {"Shift_JIS", "CP932"},        // 5C and 7E are ASCII; with the Windows rows
    {"EUC-KR", "CP949"},           // with the extended Hangul
    {"UTF-16BE", "UTF-16BE", Decoding::kWhole, 2},
    {"UTF-16LE", "UTF-16LE", Decoding::kWhole, 2},
}};

const Encoding* encoding_named(std::string_view name)
{
    for (const Encoding& encoding : encodings) {
        if (name == encoding.name) return &encoding;
    }
    return nullptr;
}

/// White space around a label, and in the prescan's attribute values.
constexpr bool is_ascii_space(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

constexpr unsigned char ascii_lower(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 0x20) : byte;
}

/// The name of the encoding `label` names in the table, or nullptr.
const char* label_encoding_name(std::string_view label)
{
    while (!label.empty() && is_ascii_space(static_cast<unsigned char>(label.front()))) {
        label.remove_prefix(1);
    }
    while (!label.empty() && is_ascii_space(static_cast<unsigned char>(label.back()))) {
        label.remove_suffix(1);
    }
    if (label.empty() || label.size() > kEncodingLabelMax) return nullptr;
    char folded[kEncodingLabelMax];
    for (std::size_t i = 0; i < label.size(); ++i) {
        folded[i] = static_cast<char>(ascii_lower(static_cast<unsigned char>(label[i])));
    }
    std::string_view key(folded, label.size());
    const EncodingLabel* found = std::lower_bound(
        encoding_labels.begin(), encoding_labels.end(), key,
        [](const EncodingLabel& row, std::string_view wanted) { return row.label < wanted; });
    if (found == encoding_labels.end() || found->label != key) return nullptr;
    return found->encoding;
}

// The prescan, step by step as the HTML standard gives it. Names and values
// are lower-cased as they are read; running out of bytes anywhere ends the
// search with nothing found.

struct Scan {
    const unsigned char* at;
    const unsigned char* end;
};

/// The bytes at `at` are `text`, ASCII letters in any case.
bool looking_at(const Scan& scan, const char* text)
{
    std::size_t length = std::strlen(text);
    if (static_cast<std::size_t>(scan.end - scan.at) < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_lower(scan.at[i]) != static_cast<unsigned char>(text[i])) return false;
    }
    return true;
}

/// Moves to the first `byte` at or after `at`; false if there is none.
bool skip_to(Scan& scan, unsigned char byte)
{
    scan.at = std::find(scan.at, scan.end, byte);
    return scan.at != scan.end;
}

enum class Got { kAttribute, kNone, kOutOfBytes };

/// "Get an attribute": its name and value, lower-cased.
Got get_attribute(Scan& scan, std::string& name, std::string& value)
{
    name.clear();
    value.clear();
    auto out_of_bytes = [&scan] { return scan.at == scan.end; };
    while (!out_of_bytes() && (is_ascii_space(*scan.at) || *scan.at == '/')) ++scan.at;
    if (out_of_bytes()) return Got::kOutOfBytes;
    if (*scan.at == '>') return Got::kNone;
    for (;; ++scan.at) {
        if (out_of_bytes()) return Got::kOutOfBytes;
        unsigned char byte = *scan.at;
        if (byte == '=' && !name.empty()) break;
        if (is_ascii_space(byte)) {
            while (!out_of_bytes() && is_ascii_space(*scan.at)) ++scan.at;
            if (out_of_bytes()) return Got::kOutOfBytes;
            if (*scan.at != '=') return Got::kAttribute;
            break;
        }
        if (byte == '/' || byte == '>') return Got::kAttribute;
        name += static_cast<char>(ascii_lower(byte));
    }
    ++scan.at;  // past "="
    while (!out_of_bytes() && is_ascii_space(*scan.at)) ++scan.at;
    if (out_of_bytes()) return Got::kOutOfBytes;
    unsigned char first = *scan.at;
    if (first == '"' || first == '\'') {
        for (++scan.at;; ++scan.at) {
            if (out_of_bytes()) return Got::kOutOfBytes;
            if (*scan.at == first) {
                ++scan.at;
                return Got::kAttribute;
            }
            value += static_cast<char>(ascii_lower(*scan.at));
        }
    }
    if (first == '>') return Got::kAttribute;
    for (;; ++scan.at) {
        if (out_of_bytes()) return Got::kOutOfBytes;
        if (is_ascii_space(*scan.at) || *scan.at == '>') return Got::kAttribute;
        value += static_cast<char>(ascii_lower(*scan.at));
    }
}

/// "Extracting a character encoding from a meta element": the label after
/// "charset=" in a content attribute, as a name of the table, or nullptr.
const char* content_encoding_name(std::string_view content)
{
    for (std::size_t at = 0;;) {
        at = content.find("charset", at);
        if (at == std::string_view::npos) return nullptr;
        at += 7;
        while (at < content.size() && is_ascii_space(static_cast<unsigned char>(content[at]))) ++at;
        if (at == content.size() || content[at] != '=') continue;
        ++at;
        while (at < content.size() && is_ascii_space(static_cast<unsigned char>(content[at]))) ++at;
        if (at == content.size()) return nullptr;
        char quote = content[at];
        if (quote == '"' || quote == '\'') {
            std::size_t close = content.find(quote, at + 1);
            if (close == std::string_view::npos) return nullptr;
            return label_encoding_name(content.substr(at + 1, close - at - 1));
        }
        std::size_t stop = at;
        for (; stop < content.size(); ++stop) {
            if (is_ascii_space(static_cast<unsigned char>(content[stop])) || content[stop] == ';') break;
        }
        return label_encoding_name(content.substr(at, stop - at));
    }
}

/// The attributes of a "meta" start tag, from after "<meta" and the byte
/// after it: the encoding it declares, or nullptr; `scan` left at its ">".
/// `out_of_bytes` is set when the tag runs past the bytes given.
const Encoding* meta_encoding(Scan& scan, bool& out_of_bytes)
{
    enum class Pragma { kUnset, kNeeded, kNotNeeded };
    bool seen_http_equiv = false, seen_content = false, seen_charset = false;
    bool got_pragma = false;
    Pragma need_pragma = Pragma::kUnset;
    bool charset_set = false;
    const char* charset = nullptr;  // nullptr once set: a label that names nothing
    std::string name, value;
    for (;;) {
        Got got = get_attribute(scan, name, value);
        if (got == Got::kOutOfBytes) {
            out_of_bytes = true;
            return nullptr;
        }
        if (got == Got::kNone) break;
        // Only the first of attributes of the same name counts.
        if (name == "http-equiv" && !seen_http_equiv) {
            seen_http_equiv = true;
            if (value == "content-type") got_pragma = true;
        } else if (name == "content" && !seen_content) {
            seen_content = true;
            const char* found = content_encoding_name(value);
            if (found != nullptr && !charset_set) {
                charset_set = true;
                charset = found;
                need_pragma = Pragma::kNeeded;
            }
        } else if (name == "charset" && !seen_charset) {
            seen_charset = true;
            charset_set = true;
            charset = label_encoding_name(value);
            need_pragma = Pragma::kNotNeeded;
        }
    }
    if (need_pragma == Pragma::kUnset || (need_pragma == Pragma::kNeeded && !got_pragma) ||
        charset == nullptr) {
        return nullptr;
    }
    // A document whose declaration could be read this way is not in UTF-16.
    std::string_view declared = charset;
    if (declared == "UTF-16BE" || declared == "UTF-16LE") return encoding_named("UTF-8");
    if (declared == "x-user-defined") return encoding_named("windows-1252");
    return encoding_named(declared);
}

constexpr bool is_tag_name_end(unsigned char byte)
{
    return is_ascii_space(byte) || byte == '>';
}

constexpr bool is_letter(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

/// How many of the `limit` bytes at `next` come before the first of 0x80 or more.
std::size_t ascii_prefix(const unsigned char* next, std::size_t limit)
{
    std::size_t count = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; limit - count >= 8; count += 8) {
            std::uint64_t word;
            std::memcpy(&word, next + count, 8);
            std::uint64_t highs = word & 0x8080808080808080ULL;
            if (highs != 0) return count + static_cast<std::size_t>(std::countr_zero(highs)) / 8;
        }
    }
    while (count < limit && next[count] < 0x80) ++count;
    return count;
}

/// Where a conversion call ends: before the first byte below 0x30 after
/// `from` (such a byte never continues a character) that starts a run of
/// ASCII worth copying rather than converting; else at `end`. Short runs,
/// the spaces and tags between words of other scripts, are converted with
/// the words around them: a call costs more than the bytes.
const unsigned char* conversion_end(const unsigned char* from, const unsigned char* end)
{
    constexpr std::size_t kRunMin = 16;
    const unsigned char* at = from + 1;
    while (static_cast<std::size_t>(end - at) >= kRunMin) {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            // The lowest bit set marks the first byte below 0x30, if any.
            std::uint64_t below = (word - ones * 0x30) & ~word & (ones * 0x80);
            if (below == 0) {
                at += 8;
                continue;
            }
            at += static_cast<std::size_t>(std::countr_zero(below)) / 8;
            if (static_cast<std::size_t>(end - at) < kRunMin) break;
        } else if (*at >= 0x30) {
            ++at;
            continue;
        }
        if (ascii_prefix(at, kRunMin) == kRunMin) return at;
        ++at;
    }
    return end;
}

constexpr unsigned char kReplacement[] = {0xEF, 0xBF, 0xBD};  // U+FFFD

}  // namespace

const Encoding* find_encoding(std::string_view label)
{
    const char* name = label_encoding_name(label);
    return name != nullptr ? encoding_named(name) : nullptr;
}

bool is_encoding_label(std::string_view label)
{
    return label_encoding_name(label) != nullptr;
}

const Encoding* prescan_encoding(const unsigned char* bytes, std::size_t size)
{
    Scan scan{bytes, bytes + std::min(size, kPrescanSize)};
    std::string name, value;
    for (; scan.at < scan.end; ++scan.at) {
        if (looking_at(scan, "<!--")) {
            // To the first ">" after two dashes, which may be those of "<!--".
            scan.at += 2;
            for (;;) {
                scan.at += 2;
                if (!skip_to(scan, '>')) return nullptr;
                if (scan.at[-1] == '-' && scan.at[-2] == '-') break;
                scan.at -= 1;
            }
        } else if (looking_at(scan, "<meta") && scan.end - scan.at > 5 &&
                   (is_ascii_space(scan.at[5]) || scan.at[5] == '/')) {
            scan.at += 6;
            bool out_of_bytes = false;
            const Encoding* found = meta_encoding(scan, out_of_bytes);
            if (found != nullptr) return found;
            if (out_of_bytes) return nullptr;
        } else if (scan.end - scan.at > 2 && scan.at[0] == '<' &&
                   (is_letter(scan.at[1]) || (scan.at[1] == '/' && is_letter(scan.at[2])))) {
            scan.at = std::find_if(scan.at, scan.end, is_tag_name_end);
            for (;;) {
                Got got = get_attribute(scan, name, value);
                if (got == Got::kOutOfBytes) return nullptr;
                if (got == Got::kNone) break;
            }
        } else if (looking_at(scan, "<!") || looking_at(scan, "</") || looking_at(scan, "<?")) {
            if (!skip_to(scan, '>')) return nullptr;
        }
    }
    return nullptr;
}

const Encoding* choose_encoding(const unsigned char* bytes, std::size_t size,
                                const Encoding* given, std::size_t& mark_length)
{
    mark_length = 0;
    struct Mark {
        const char* bytes;
        std::size_t length;
        const char* encoding;
    };
    static constexpr Mark marks[] = {
        {"\xEF\xBB\xBF", 3, "UTF-8"}, {"\xFE\xFF", 2, "UTF-16BE"}, {"\xFF\xFE", 2, "UTF-16LE"}};
    for (const Mark& mark : marks) {
        if (size >= mark.length && std::memcmp(bytes, mark.bytes, mark.length) == 0) {
            mark_length = mark.length;
            return encoding_named(mark.encoding);
        }
    }
    if (given != nullptr) return given;
    return prescan_encoding(bytes, size);
}

bool converter_open(Converter& converter, const Encoding& encoding)
{
    converter_close(converter);
    iconv_t handle = iconv_open("UTF-8", encoding.iconv_name);
    if (handle == reinterpret_cast<iconv_t>(-1)) return false;
    converter.handle = handle;
    converter.encoding = &encoding;
    return true;
}

void converter_close(Converter& converter)
{
    if (converter.handle != nullptr) iconv_close(converter.handle);
    converter = {};
}

std::size_t convert_to_utf8(Converter& converter, const unsigned char*& from,
                            const unsigned char* from_end, bool at_end, unsigned char* to,
                            std::size_t room)
{
    const Encoding& encoding = *converter.encoding;
    const unsigned char* in = from;
    unsigned char* out = to;
    unsigned char* out_end = to + room;
    auto room_left = [&out, out_end] { return static_cast<std::size_t>(out_end - out); };
    // iconv(3) takes char** for its input, which it only reads.
    // Without input, it writes what it holds and returns to the initial state.
    auto call_iconv = [&converter, &out](const unsigned char** next, std::size_t* left,
                                         std::size_t out_left) {
        char* in_next = nullptr;
        if (next != nullptr) in_next = const_cast<char*>(reinterpret_cast<const char*>(*next));
        char* out_next = reinterpret_cast<char*>(out);
        std::size_t result = iconv(converter.handle, next != nullptr ? &in_next : nullptr, left,
                                   &out_next, &out_left);
        int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        if (next != nullptr) *next = reinterpret_cast<const unsigned char*>(in_next);
        out = reinterpret_cast<unsigned char*>(out_next);
        return error;
    };
    // Where the last call was to end: still where one from `in` ends while
    // `in` is before it, so that invalid bytes, one call each, do not each
    // look through the rest of the input again.
    const unsigned char* next_stop = nullptr;
    while (in != from_end && room_left() >= kConvertRoomMin) {
        const unsigned char* stop = from_end;
        if (encoding.decoding == Decoding::kAsciiRuns) {
            if (!converter.output_held) {
                // Markup and much text are ASCII: copied without a call.
                auto available = static_cast<std::size_t>(from_end - in);
                std::size_t count = ascii_prefix(in, std::min(available, room_left()));
                std::memcpy(out, in, count);
                in += count;
                out += count;
                if (in == from_end || room_left() < kConvertRoomMin) break;
            }
            if (next_stop == nullptr || in >= next_stop) next_stop = conversion_end(in, from_end);
            stop = next_stop;
        }
        std::size_t in_left = static_cast<std::size_t>(stop - in);
        int error = call_iconv(&in, &in_left, room_left());
        converter.output_held = error == E2BIG;
        if (error == 0) continue;
        if (error == E2BIG) break;
        // A sequence cut off by the end of what has been read so far.
        if (error == EINVAL && stop == from_end && !at_end) break;
        // What a composing conversion holds comes before the invalid byte.
        if (encoding.decoding == Decoding::kComposing) {
            if (room_left() < kConvertRoomMin) break;
            call_iconv(nullptr, nullptr, room_left());
        }
        if (room_left() < sizeof kReplacement) break;
        std::memcpy(out, kReplacement, sizeof kReplacement);
        out += sizeof kReplacement;
        // The rest of a cut-off sequence at the end is one; otherwise the
        // conversion starts again after the first byte (or UTF-16 unit).
        std::size_t skip = error == EINVAL && stop == from_end ? in_left
                                                               : std::min(encoding.unit, in_left);
        in += skip;
    }
    if (in == from_end && at_end && room_left() >= kConvertRoomMin) {
        // What the conversion still holds, and back to the initial shift state.
        call_iconv(nullptr, nullptr, room_left());
    }
    from = in;
    return static_cast<std::size_t>(out - to);
}
