#include "tokenizer/encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "tokenizer/encoding_labels.h"

namespace {

/// Every encoding of the table of labels, with the decoder that reads it.
constexpr std::array<Encoding, 40> encodings = {{
    {"UTF-8", Decoding::kUtf8},
    {"IBM866", Decoding::kSingleByte, &index_ibm866},
    {"ISO-8859-2", Decoding::kSingleByte, &index_iso_8859_2},
    {"ISO-8859-3", Decoding::kSingleByte, &index_iso_8859_3},
    {"ISO-8859-4", Decoding::kSingleByte, &index_iso_8859_4},
    {"ISO-8859-5", Decoding::kSingleByte, &index_iso_8859_5},
    {"ISO-8859-6", Decoding::kSingleByte, &index_iso_8859_6},
    {"ISO-8859-7", Decoding::kSingleByte, &index_iso_8859_7},
    {"ISO-8859-8", Decoding::kSingleByte, &index_iso_8859_8},
    {"ISO-8859-8-I", Decoding::kSingleByte, &index_iso_8859_8},
    {"ISO-8859-10", Decoding::kSingleByte, &index_iso_8859_10},
    {"ISO-8859-13", Decoding::kSingleByte, &index_iso_8859_13},
    {"ISO-8859-14", Decoding::kSingleByte, &index_iso_8859_14},
    {"ISO-8859-15", Decoding::kSingleByte, &index_iso_8859_15},
    {"ISO-8859-16", Decoding::kSingleByte, &index_iso_8859_16},
    {"KOI8-R", Decoding::kSingleByte, &index_koi8_r},
    {"KOI8-U", Decoding::kSingleByte, &index_koi8_u},
    {"macintosh", Decoding::kSingleByte, &index_macintosh},
    {"windows-874", Decoding::kSingleByte, &index_windows_874},
    {"windows-1250", Decoding::kSingleByte, &index_windows_1250},
    {"windows-1251", Decoding::kSingleByte, &index_windows_1251},
    {"windows-1252", Decoding::kSingleByte, &index_windows_1252},
    {"windows-1253", Decoding::kSingleByte, &index_windows_1253},
    {"windows-1254", Decoding::kSingleByte, &index_windows_1254},
    {"windows-1255", Decoding::kSingleByte, &index_windows_1255},
    {"windows-1256", Decoding::kSingleByte, &index_windows_1256},
    {"windows-1257", Decoding::kSingleByte, &index_windows_1257},
    {"windows-1258", Decoding::kSingleByte, &index_windows_1258},
    {"x-mac-cyrillic", Decoding::kSingleByte, &index_x_mac_cyrillic},
    {"GBK", Decoding::kGb18030},
    {"gb18030", Decoding::kGb18030},
    {"Big5", Decoding::kBig5},
    {"EUC-JP", Decoding::kEucJp},
    {"ISO-2022-JP", Decoding::kIso2022Jp},
    {"Shift_JIS", Decoding::kShiftJis},
    {"EUC-KR", Decoding::kEucKr},
    {"replacement", Decoding::kReplacement},
    {"UTF-16BE", Decoding::kUtf16Be},
    {"UTF-16LE", Decoding::kUtf16Le},
    {"x-user-defined", Decoding::kXUserDefined},
}};

constexpr Encoding undeclared = {"undeclared", Decoding::kUndeclared};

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

}  // namespace

const Encoding* find_encoding(std::string_view label)
{
    const char* name = label_encoding_name(label);
    return name != nullptr ? encoding_named(name) : nullptr;
}

const Encoding& undeclared_encoding()
{
    return undeclared;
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
