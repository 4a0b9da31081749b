// The decoders against decoders of the tests' own, written from the
// Encoding Standard's text as it reads: an input queue that bytes are given
// back to, the indexes as the standard's indexes.json lists them (read here,
// not from the program's generated tables), every error a U+FFFD. Compared
// over every byte, every pair of bytes and generated longer sequences, in
// one piece, cut at every byte, and through the byte source at every block
// boundary; then the standard's own examples.
#include "tokenizer/decoder.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"
#include "tokenizer/byte_source.h"

namespace {

// indexes.json: an object of arrays of numbers, nulls and pairs.
using Index = std::vector<std::optional<std::uint32_t>>;

// What indexes.json holds, keyed by the index's name in that file. An entry's place in its list is
// its pointer, so nulls are kept as empty optionals to hold the later entries in place. The
// gb18030 ranges sit apart because their entries are pairs, first the pointer and then the code
// point, where the other lists have single numbers.
struct Indexes {
    std::map<std::string, Index> lists;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  ///< gb18030's
};

// A cursor over JSON text, with just enough grammar for indexes.json and the expectation that the
// file is well formed. It keeps a reference to the text, which must outlive it, and `at` is the
// next character to read.
struct JsonReader {
    const std::string& text;
    std::size_t at = 0;

    // The cast matters: `isspace` takes the value of an unsigned char, and a plain char may be
    // negative.
    void blank()
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    // Skips blanks, then takes `c` if it comes next. When it does not, the cursor stays on the
    // character found, so the same call serves as a loop's end test and as a way to step over
    // punctuation that may be absent, such as the comma after a last element.
    bool eat(char c)
    {
        blank();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Takes the characters up to the next quote as they are, with no handling of backslash
    // escapes, so it suits plain names such as the keys of this file.
    std::string string()
    {
        eat('"');
        std::size_t close = text.find('"', at);
        std::string s = text.substr(at, close - at);
        at = close + 1;
        return s;
    }
    // A number, or an empty optional for `null`, which marks a pointer without a code point. The
    // twelve characters copied are enough for a 32-bit value, which has ten digits at most, and
    // `used` tells how many of them `stoul` took, so the cursor stops right behind the digits.
    std::optional<std::uint32_t> number()
    {
        blank();
        if (text.compare(at, 4, "null") == 0) {
            at += 4;
            return std::nullopt;
        }
        std::size_t used = 0;
        auto value = static_cast<std::uint32_t>(std::stoul(text.substr(at, 12), &used));
        at += used;
        return value;
    }
};

// Reads the file on the first call and keeps the answer, a null one included, for the rest of the
// process. Null means that the file could not be opened; the tests that need the indexes skip
// then. The object is not deleted, so references to it held by a decoder stay good.
const Indexes* load_indexes()
{
    static const Indexes* loaded = [] {
        std::ifstream in(std::string(PAGETXT_ENCODINGS) + "/indexes.json", std::ios::binary);
        if (!in) return static_cast<Indexes*>(nullptr);
        static std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto* indexes = new Indexes;
        JsonReader json{text};
        json.eat('{');
        // The closing brace is looked for before a name is read, and commas are taken after each
        // value, so the loop needs no special case for the first or last list. The inner loop over
        // the array works in the same way.
        while (!json.eat('}')) {
            std::string name = json.string();
            json.eat(':');
            json.eat('[');
            while (!json.eat(']')) {
                // This list alone has arrays inside the array. Its two numbers are dereferenced
                // without a test, since a null there would have no meaning as a range's start.
                if (name == "gb18030-ranges") {
                    json.eat('[');
                    std::uint32_t pointer = *json.number();
                    json.eat(',');
                    std::uint32_t code_point = *json.number();
                    json.eat(']');
                    indexes->ranges.emplace_back(pointer, code_point);
                } else {
                    // Pushing the empty optional for a null is what keeps position and pointer
                    // equal in the list.
                    indexes->lists[name].push_back(json.number());
                }
                json.eat(',');
            }
            json.eat(',');
        }
        return indexes;
    }();
    return loaded;
}

// Handlers push this like an ordinary code point, so errors show up in the compared text itself,
// in number and in place.
constexpr std::uint32_t kError = 0xFFFD;

/// "index code point": null past the end of the list too.
std::optional<std::uint32_t> index_code_point(const Index& index, std::int64_t pointer)
{
    // The sign is tested before the cast to an unsigned type, which would turn a negative pointer
    // into a huge position.
    if (pointer < 0 || pointer >= static_cast<std::int64_t>(index.size())) return std::nullopt;
    return index[static_cast<std::size_t>(pointer)];
}

/// The standard's decoders, one byte at a time from an I/O queue.
class Reference {
public:
    // The indexes are held by reference and must outlive the object. One object is meant for one
    // decoding: `decode` refills the queue but does not reset the other fields.
    Reference(const Indexes& indexes, std::string decoding) : ix(indexes), name(std::move(decoding)) {}

    // Feeds the queue to `handle` one item at a time until it returns false. Handlers may put
    // bytes back in front, so the number of turns can exceed the number of bytes.
    std::vector<std::uint32_t> decode(const std::string& bytes)
    {
        queue.assign(bytes.begin(), bytes.end());
        // Where char is signed, a byte such as 0xFF arrives here as -1, the same value as `kEnd`.
        // The mask turns it into 255, so that the end marker pushed next cannot be confused with
        // data.
        for (auto& byte : queue) byte &= 0xFF;
        queue.push_back(kEnd);
        std::vector<std::uint32_t> out;
        for (;;) {
            // The end of the queue stays: reading it again gives it again.
            int byte = queue.front();
            if (byte != kEnd) queue.pop_front();
            if (!handle(byte, out)) break;
            if (finished) break;
        }
        return out;
    }

private:
    static constexpr int kEnd = -1;
    const Indexes& ix;
    std::string name;
    std::deque<int> queue;
    bool finished = false;
    // The state of whichever decoder this is.
    int lead = 0, second = 0, third = 0;
    // Its meaning depends on the decoder: for replacement, that the one error is out; for EUC-JP,
    // that the character comes from jis0212; for ISO-2022-JP, that an escape came last with no
    // output since.
    bool flag = false;
    int state = 0, output_state = 0;
    std::uint32_t cp = 0;
    int needed = 0, seen = 0, lower = 0x80, upper = 0xBF;
    int lead_byte = -1;
    std::uint32_t lead_surrogate = 0;
    std::vector<int> taken;  // undeclared: the bytes of the sequence so far

    // Puts bytes back so that the first one listed is the next one read. Callers list them in
    // input order and leave `kEnd` out, because the end marker is still in the queue.
    void restore(std::initializer_list<int> bytes)
    {
        queue.insert(queue.begin(), bytes.begin(), bytes.end());
    }

    /// Handles one item; false once the queue has ended.
    bool handle(int byte, std::vector<std::uint32_t>& out)
    {
        if (name == "UTF-8") return utf8(byte, out, false);
        if (name == "undeclared") return utf8(byte, out, true);
        if (name == "GBK" || name == "gb18030") return gb18030(byte, out);
        if (name == "Big5") return big5(byte, out);
        if (name == "EUC-JP") return euc_jp(byte, out);
        if (name == "ISO-2022-JP") return iso_2022_jp(byte, out);
        if (name == "Shift_JIS") return shift_jis(byte, out);
        if (name == "EUC-KR") return euc_kr(byte, out);
        if (name == "UTF-16BE" || name == "UTF-16LE") return utf16(byte, out, name == "UTF-16BE");
        // Input of whatever length gives a single U+FFFD: the first byte writes it and sets
        // `flag`, the second ends the decoding. Empty input meets the end marker first and gives
        // nothing.
        if (name == "replacement") {
            if (byte == kEnd) return false;
            if (!flag) {
                flag = true;
                out.push_back(kError);
                return true;
            }
            finished = true;
            return false;
        }
        // What remains are the encodings of one byte a character. They hold no state between
        // bytes, so the end of the queue is the end of the work.
        if (byte == kEnd) return false;
        if (byte < 0x80) {
            out.push_back(static_cast<std::uint32_t>(byte));
        } else if (name == "x-user-defined") {
            // The upper half maps onto a block of its own without an index: 0x80 gives U+F780 and
            // 0xFF gives U+F7FF.
            out.push_back(static_cast<std::uint32_t>(0xF780 + byte - 0x80));
        } else {
            // ISO-8859-8-I has no list of its own and shares that of iso-8859-8. For the others
            // the key is the encoding's name in lower case. Lists cover the upper half alone,
            // hence the 0x80 taken off; `at` throws for a name that has no list.
            std::string index = name == "ISO-8859-8-I" ? "iso-8859-8" : lower_case(name);
            auto code_point = index_code_point(ix.lists.at(index), byte - 0x80);
            out.push_back(code_point ? *code_point : kError);
        }
        return true;
    }

    static std::string lower_case(std::string s)
    {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // The byte must be 0x80 or more, or the position would wrap. That holds for the bytes in
    // `taken` when a sequence is invalid: an ASCII byte is written at once and never reaches this.
    static std::uint32_t windows_1252(const Indexes& ix, int byte)
    {
        return *ix.lists.at("windows-1252")[static_cast<std::size_t>(byte - 0x80)];
    }

    // Serves both declared UTF-8 and the undeclared reading. The two accept the same sequences and
    // differ just in what `invalid` writes for a broken one.
    bool utf8(int byte, std::vector<std::uint32_t>& out, bool undeclared)
    {
        // Broken input is the bytes in `taken`, not the byte that broke the sequence. For E2 80
        // followed by a space, declared UTF-8 gives one U+FFFD, while the undeclared reading gives
        // U+00E2 and U+20AC, one character a byte; the space is then read afresh in both.
        auto invalid = [&] {
            if (!undeclared) {
                out.push_back(kError);
                return;
            }
            for (int b : taken) out.push_back(windows_1252(ix, b));
        };
        // An unfinished sequence is reported first. Clearing `needed` lets the next reading of the
        // end marker, which stays in the queue, return false.
        if (byte == kEnd) {
            if (needed != 0) {
                needed = 0;
                invalid();
                taken.clear();
                return true;
            }
            return false;
        }
        if (needed == 0) {
            taken = {byte};
            if (byte <= 0x7F) {
                out.push_back(static_cast<std::uint32_t>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                cp = static_cast<std::uint32_t>(byte & 0x1F);
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // These two leading bytes narrow the range of the second byte. After E0 it starts
                // at A0, since a lower one would spell a code point below U+0800 in three bytes;
                // after ED it stops at 9F, since U+D800 and up are surrogates.
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                needed = 2;
                cp = static_cast<std::uint32_t>(byte & 0xF);
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // The same for four bytes: F0 90 80 80 is U+10000, the least that needs four, and
                // F4 8F BF BF is U+10FFFF, the last code point there is.
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                needed = 3;
                cp = static_cast<std::uint32_t>(byte & 0x7);
            } else {
                invalid();
            }
            return true;
        }
        // The byte that does not fit may start a character of its own, so it goes back to the
        // queue once the state is that of a fresh start. `taken` keeps the earlier bytes until
        // then, for `invalid`. F0 9F 92 followed by `a` thus gives one U+FFFD and then `a`; E0 80
        // gives two, as the 80 is read again and fails by itself.
        if (byte < lower || byte > upper) {
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            restore({byte});
            invalid();
            return true;
        }
        // The narrowed range holds for the second byte alone, so later ones get the full range
        // back.
        lower = 0x80;
        upper = 0xBF;
        // Six bits are added a byte. For E6 97 A5, `cp` goes from 6 to 0x197 and then to 0x65E5.
        cp = (cp << 6) | static_cast<std::uint32_t>(byte & 0x3F);
        taken.push_back(byte);
        if (++seen != needed) return true;
        out.push_back(cp);
        cp = 0;
        needed = seen = 0;
        return true;
    }

    // Also decodes GBK, with the same rules. A character takes one, two or four bytes, and `lead`,
    // `second` and `third` fill up in that order.
    bool gb18030(int byte, std::vector<std::uint32_t>& out)
    {
        // The end with nothing pending is the end of the work. With bytes pending they are cleared
        // together for a single U+FFFD, however many they are, and the marker is then read once
        // more.
        if (byte == kEnd && first_second_third_zero()) return false;
        if (byte == kEnd) {
            lead = second = third = 0;
            out.push_back(kError);
            return true;
        }
        // The deepest field is tested first: `lead` and `second` keep their values while `third`
        // is awaited, so testing `lead` first would take a fourth byte for a second one.
        if (third != 0) {
            // Only the leading byte is lost; the other two and the new one are read again. 81 30
            // 81 and a space give U+FFFD, then `0`, then U+FFFD for the second 81, then the space.
            if (byte < 0x30 || byte > 0x39) {
                restore({second, third, byte});
                lead = second = third = 0;
                out.push_back(kError);
                return true;
            }
            // The four bytes are digits of a number whose places have 126, 10, 126 and 10 values,
            // so the weights are 12600, 1260, 10 and 1. 90 30 81 30 gives 15 times 12600, which is
            // 189000, the first pointer after the gap that `ranges_code_point` refuses.
            std::int64_t pointer = (lead - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                                   (third - 0x81) * 10 + byte - 0x30;
            lead = second = third = 0;
            auto code_point = ranges_code_point(pointer);
            out.push_back(code_point ? *code_point : kError);
            return true;
        }
        if (second != 0) {
            if (byte >= 0x81 && byte <= 0xFE) {
                third = byte;
                return true;
            }
            // `second` is an ASCII digit here, and it is text in its own right once the four-byte
            // form has failed.
            restore({second, byte});
            lead = second = 0;
            out.push_back(kError);
            return true;
        }
        if (lead != 0) {
            // A digit in second place opens the four-byte form. It lies below the 0x40 at which
            // the second bytes of two-byte characters begin, so the two forms cannot be mixed up.
            if (byte >= 0x30 && byte <= 0x39) {
                second = byte;
                return true;
            }
            int leading = lead;
            lead = 0;
            std::optional<std::int64_t> pointer;
            // Second bytes skip 0x7F, and the larger offset closes the hole: 0x7E gives 62 and
            // 0x80 gives 63. That makes 63 and 127 values, the 190 a leading byte is worth.
            int offset = byte < 0x7F ? 0x40 : 0x41;
            if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
                pointer = (leading - 0x81) * 190 + (byte - offset);
            }
            auto code_point = pointer ? index_code_point(ix.lists.at("gb18030"), *pointer) : std::nullopt;
            if (code_point) {
                out.push_back(*code_point);
                return true;
            }
            // An ASCII byte after a leading byte that it cannot follow is given back, so that a
            // stray byte does not swallow a `<` or a quote. A byte of 0x80 or more is consumed
            // together with the leading one and shares its U+FFFD.
            if (byte <= 0x7F) restore({byte});
            out.push_back(kError);
            return true;
        }
        if (byte <= 0x7F) {
            out.push_back(static_cast<std::uint32_t>(byte));
        } else if (byte == 0x80) {
            // A lone 0x80 is the euro sign here, which leaves 0xFF as the one byte that is an
            // error on its own.
            out.push_back(0x20AC);
        } else if (byte >= 0x81 && byte <= 0xFE) {
            lead = byte;
        } else {
            out.push_back(kError);
        }
        return true;
    }

    bool first_second_third_zero() const { return lead == 0 && second == 0 && third == 0; }

    std::optional<std::uint32_t> ranges_code_point(std::int64_t pointer) const
    {
        // Pointers in the gap between the two blocks, and those past 1237575, have no code point.
        // The last one is U+10FFFF, being 1048575 above 189000, the pointer of U+10000.
        if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
        if (pointer == 7457) return 0xE7C7;
        // The ranges give the start of each run, in ascending order, so the last start not above
        // the pointer is the one that covers it, and the distance from that start is added. With a
        // range from pointer 0 to U+0080, pointer 5 would be U+0085.
        std::pair<std::uint32_t, std::uint32_t> last{};
        for (const auto& range : ix.ranges) {
            if (range.first <= pointer) last = range;
        }
        return static_cast<std::uint32_t>(last.second + pointer - last.first);
    }

    /// The common shape of Big5, EUC-KR and Shift_JIS once a leading byte is in.
    bool lead_end(int byte, std::vector<std::uint32_t>& out)
    {
        // Works in two steps with the callers. With a leading byte pending, the end gives an error
        // and true, and the caller then returns true without looking further. The end comes round
        // again with `lead` at 0, and this returns false. Callers need both of their opening
        // lines, since otherwise `kEnd` would be handled as a byte.
        if (byte == kEnd && lead != 0) {
            lead = 0;
            out.push_back(kError);
            return true;
        }
        return byte != kEnd;
    }

    bool big5(int byte, std::vector<std::uint32_t>& out)
    {
        if (!lead_end(byte, out)) return false;
        if (byte == kEnd) return true;
        if (lead != 0) {
            int leading = lead;
            lead = 0;
            std::optional<std::int64_t> pointer;
            // Second bytes come in two runs, 40 to 7E and A1 to FE. The offsets join them: 0x7E
            // gives 62 and 0xA1 gives 63. With 63 and 94 values a leading byte is worth 157
            // pointers.
            int offset = byte < 0x7F ? 0x40 : 0x62;
            if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE)) {
                pointer = (leading - 0x81) * 157 + (byte - offset);
            }
            // Four pointers stand for a letter and a combining mark, which an index of single code
            // points cannot express, so they are looked up before it. 88 62 gives 7 times 157 plus
            // 34, which is 1133: U+00CA and U+0304.
            static const std::map<std::int64_t, std::pair<std::uint32_t, std::uint32_t>> pairs = {
                {1133, {0x00CA, 0x0304}}, {1135, {0x00CA, 0x030C}},
                {1164, {0x00EA, 0x0304}}, {1166, {0x00EA, 0x030C}}};
            if (pointer && pairs.count(*pointer)) {
                out.push_back(pairs.at(*pointer).first);
                out.push_back(pairs.at(*pointer).second);
                return true;
            }
            auto code_point = pointer ? index_code_point(ix.lists.at("big5"), *pointer) : std::nullopt;
            if (code_point) {
                out.push_back(*code_point);
                return true;
            }
            if (byte <= 0x7F) restore({byte});
            out.push_back(kError);
            return true;
        }
        if (byte <= 0x7F) {
            out.push_back(static_cast<std::uint32_t>(byte));
        } else if (byte >= 0x81 && byte <= 0xFE) {
            lead = byte;
        } else {
            out.push_back(kError);
        }
        return true;
    }

    bool euc_jp(int byte, std::vector<std::uint32_t>& out)
    {
        if (!lead_end(byte, out)) return false;
        if (byte == kEnd) return true;
        // 8E announces one half-width katakana: 8E B1 is U+FF71. A byte outside the run falls
        // through to the general case, where 8E is no valid first half and so gives an error.
        if (lead == 0x8E && byte >= 0xA1 && byte <= 0xDF) {
            lead = 0;
            out.push_back(static_cast<std::uint32_t>(0xFF61 - 0xA1 + byte));
            return true;
        }
        // 8F announces a three-byte character. It is replaced by the byte after it and leaves its
        // trace in `flag`, so that the third byte is handled like the second of a two-byte
        // character, with the other index.
        if (lead == 0x8F && byte >= 0xA1 && byte <= 0xFE) {
            flag = true;
            lead = byte;
            return true;
        }
        if (lead != 0) {
            int leading = lead;
            lead = 0;
            std::optional<std::uint32_t> code_point;
            // Both halves must be in range, which keeps 8E and 8F out of the index. Rows have 94
            // places: F9 A1 is 88 times 94, pointer 8272.
            if (leading >= 0xA1 && leading <= 0xFE && byte >= 0xA1 && byte <= 0xFE) {
                code_point = index_code_point(ix.lists.at(flag ? "jis0212" : "jis0208"),
                                              (leading - 0xA1) * 94 + byte - 0xA1);
            }
            // Cleared after the lookup that uses it and before either way out, so a failed
            // three-byte character does not send the next one to the wrong index.
            flag = false;
            if (code_point) {
                out.push_back(*code_point);
                return true;
            }
            if (byte <= 0x7F) restore({byte});
            out.push_back(kError);
            return true;
        }
        if (byte <= 0x7F) {
            out.push_back(static_cast<std::uint32_t>(byte));
        } else if (byte == 0x8E || byte == 0x8F || (byte >= 0xA1 && byte <= 0xFE)) {
            lead = byte;
        } else {
            out.push_back(kError);
        }
        return true;
    }

    bool shift_jis(int byte, std::vector<std::uint32_t>& out)
    {
        if (!lead_end(byte, out)) return false;
        if (byte == kEnd) return true;
        if (lead != 0) {
            int leading = lead;
            lead = 0;
            std::optional<std::int64_t> pointer;
            int offset = byte < 0x7F ? 0x40 : 0x41;
            // Leading bytes also come in two runs, 81 to 9F and E0 to FC. Taking off 0x81 or 0xC1
            // joins them: 9F gives 30 and E0 gives 31. The second byte's offset skips 0x7F in the
            // same way, for 188 values a leading byte.
            int leading_offset = leading < 0xA0 ? 0x81 : 0xC1;
            if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC)) {
                pointer = (leading - leading_offset) * 188 + byte - offset;
            }
            // Ten leading bytes' worth of pointers go straight to the private use area, without
            // the index. F0 40 is 47 times 188, which is 8836 and gives U+E000; F9 FC is 10715 and
            // gives U+E757.
            if (pointer && *pointer >= 8836 && *pointer <= 10715) {
                out.push_back(static_cast<std::uint32_t>(0xE000 - 8836 + *pointer));
                return true;
            }
            auto code_point = pointer ? index_code_point(ix.lists.at("jis0208"), *pointer) : std::nullopt;
            if (code_point) {
                out.push_back(*code_point);
                return true;
            }
            if (byte <= 0x7F) restore({byte});
            out.push_back(kError);
            return true;
        }
        // 0x80 passes as itself here, unlike in the other decoders of this shape. It is a C1
        // control, so `utf8_of` then leaves it out.
        if (byte <= 0x80) {
            out.push_back(static_cast<std::uint32_t>(byte));
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            out.push_back(static_cast<std::uint32_t>(0xFF61 - 0xA1 + byte));
        } else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
            lead = byte;
        } else {
            out.push_back(kError);
        }
        return true;
    }

    bool euc_kr(int byte, std::vector<std::uint32_t>& out)
    {
        if (!lead_end(byte, out)) return false;
        if (byte == kEnd) return true;
        if (lead != 0) {
            int leading = lead;
            lead = 0;
            std::optional<std::uint32_t> code_point;
            // Second bytes form one unbroken run of 190 values, 0x7F included, so a single offset
            // does.
            if (byte >= 0x41 && byte <= 0xFE) {
                code_point = index_code_point(ix.lists.at("euc-kr"), (leading - 0x81) * 190 + (byte - 0x41));
            }
            if (code_point) {
                out.push_back(*code_point);
                return true;
            }
            if (byte <= 0x7F) restore({byte});
            out.push_back(kError);
            return true;
        }
        if (byte <= 0x7F) {
            out.push_back(static_cast<std::uint32_t>(byte));
        } else if (byte >= 0x81 && byte <= 0xFE) {
            lead = byte;
        } else {
            out.push_back(kError);
        }
        return true;
    }

    // `kAscii` must stay first, because `state` and `output_state` start at 0. The first four are
    // the modes an escape can select, and the ones `output_state` takes; the last three are steps
    // within a character or an escape.
    enum { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };

    bool iso_2022_jp(int byte, std::vector<std::uint32_t>& out)
    {
        // Both lambdas clear `flag`, as output has now followed the last escape, and return true
        // so that a case can end with them in one line.
        auto error = [&] {
            flag = false;
            out.push_back(kError);
            return true;
        };
        auto put = [&](std::uint32_t code_point) {
            flag = false;
            out.push_back(code_point);
            return true;
        };
        switch (state) {
        case kAscii:
            if (byte == 0x1B) return state = kEscapeStart, true;
            if (byte == kEnd) return false;
            if (byte <= 0x7F && byte != 0x0E && byte != 0x0F) return put(static_cast<std::uint32_t>(byte));
            return error();
        case kRoman:
            if (byte == 0x1B) return state = kEscapeStart, true;
            // Roman differs from ASCII in these two places: the backslash is a yen sign and the
            // tilde an overline.
            if (byte == 0x5C) return put(0xA5);
            if (byte == 0x7E) return put(0x203E);
            if (byte == kEnd) return false;
            if (byte <= 0x7F && byte != 0x0E && byte != 0x0F) return put(static_cast<std::uint32_t>(byte));
            return error();
        case kKatakana:
            if (byte == 0x1B) return state = kEscapeStart, true;
            // The whole half-width block is reached from 7-bit bytes: `1`, which is 0x31, gives
            // U+FF71.
            if (byte >= 0x21 && byte <= 0x5F) return put(static_cast<std::uint32_t>(0xFF61 - 0x21 + byte));
            if (byte == kEnd) return false;
            return error();
        case kLeadByte:
            if (byte == 0x1B) return state = kEscapeStart, true;
            if (byte >= 0x21 && byte <= 0x7E) {
                flag = false;
                lead = byte;
                state = kTrailByte;
                return true;
            }
            if (byte == kEnd) return false;
            return error();
        case kTrailByte:
            // An escape inside a character ends it with an error, but the escape itself still
            // counts, so the byte is not given back.
            if (byte == 0x1B) {
                state = kEscapeStart;
                out.push_back(kError);
                return true;
            }
            // Set before the byte is judged, so that the good, the bad and the cut-off character
            // all lead back here. At the end of the input this gives one U+FFFD, and the marker,
            // read again in `kLeadByte`, then ends the decoding. A good pair, 24 22, is 3 times 94
            // plus 1, pointer 283.
            state = kLeadByte;
            if (byte >= 0x21 && byte <= 0x7E) {
                auto code_point = index_code_point(ix.lists.at("jis0208"), (lead - 0x21) * 94 + byte - 0x21);
                out.push_back(code_point ? *code_point : kError);
                return true;
            }
            out.push_back(kError);
            return true;
        case kEscapeStart:
            if (byte == 0x24 || byte == 0x28) {
                lead = byte;
                state = kEscape;
                return true;
            }
            // The escape byte alone becomes the error. The one after it is read again in the mode
            // that was in force, which `output_state` has kept; the end marker need not be given
            // back, as it is still queued.
            if (byte != kEnd) restore({byte});
            flag = false;
            state = output_state;
            out.push_back(kError);
            return true;
        default: {
            int leading = lead;
            lead = 0;
            int next = -1;
            if (leading == 0x28 && byte == 0x42) next = kAscii;
            if (leading == 0x28 && byte == 0x4A) next = kRoman;
            if (leading == 0x28 && byte == 0x49) next = kKatakana;
            if (leading == 0x24 && (byte == 0x40 || byte == 0x42)) next = kLeadByte;
            if (next >= 0) {
                state = output_state = next;
                // The old value is taken before `flag` is set for this escape. Two escapes with
                // nothing written between them give a U+FFFD at the second, which is why two
                // encoded pieces joined together show one at the seam; an escape after text gives
                // none.
                bool output = flag;
                flag = true;
                if (output) out.push_back(kError);
                return true;
            }
            // An escape that is not known costs one U+FFFD, and its bytes are read again as text:
            // `a`, the escape byte and `(Zb` give `a`, U+FFFD and `(Zb`. At the end there is just
            // the one byte to return.
            if (byte == kEnd) {
                restore({leading});
            } else {
                restore({leading, byte});
            }
            flag = false;
            state = output_state;
            out.push_back(kError);
            return true;
        }
        }
    }

    bool utf16(int byte, std::vector<std::uint32_t>& out, bool big_endian)
    {
        // An odd byte and a waiting lead surrogate may both be pending; they are cleared together
        // and give one error.
        if (byte == kEnd && (lead_byte >= 0 || lead_surrogate != 0)) {
            lead_byte = -1;
            lead_surrogate = 0;
            out.push_back(kError);
            return true;
        }
        if (byte == kEnd) return false;
        if (lead_byte < 0) {
            lead_byte = byte;
            return true;
        }
        auto unit = static_cast<std::uint32_t>(big_endian ? (lead_byte << 8) + byte : (byte << 8) + lead_byte);
        lead_byte = -1;
        if (lead_surrogate != 0) {
            std::uint32_t leading = lead_surrogate;
            lead_surrogate = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Each half carries ten bits above 0x10000. D83D DE00 is 0x10000 plus 0xF400 plus
                // 0x200, U+1F600.
                out.push_back(0x10000 + ((leading - 0xD800) << 10) + (unit - 0xDC00));
                return true;
            }
            // The unit after a lone lead surrogate is given back whole, in the byte order it was
            // read in, because it may be a plain character or another lead surrogate. The error
            // stands for the lone surrogate alone.
            int byte1 = static_cast<int>(unit >> 8), byte2 = static_cast<int>(unit & 0xFF);
            if (big_endian) {
                restore({byte1, byte2});
            } else {
                restore({byte2, byte1});
            }
            out.push_back(kError);
            return true;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead_surrogate = unit;
            return true;
        }
        // A trail surrogate gets here with no lead waiting, which makes it an error.
        out.push_back(unit >= 0xDC00 && unit <= 0xDFFF ? kError : unit);
        return true;
    }
};

/// Code points as UTF-8, the C1 controls left out as the program leaves them.
std::string utf8_of(const std::vector<std::uint32_t>& code_points)
{
    std::string out;
    for (std::uint32_t c : code_points) {
        // Dropped after decoding, not during it, so that `Reference` follows the standard and this
        // one line holds the program's departure from it. U+FFFD and the ASCII controls go
        // through.
        if (c >= 0x80 && c <= 0x9F) continue;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Builds a new `Reference` for each text, so no state carries over. The indexes are dereferenced
// untested: callers must have seen `load_indexes` give something other than null.
std::string reference_decode(const std::string& name, const std::string& bytes)
{
    Reference reference(*load_indexes(), name);
    return utf8_of(reference.decode(bytes));
}

const Encoding& encoding_of(const std::string& name)
{
    // The undeclared reading is not an encoding with a name to look up. Other names must be ones
    // that `find_encoding` knows, since its answer is dereferenced at once.
    if (name == "undeclared") return undeclared_encoding();
    return *find_encoding(name);
}

/// The program's decoder over `bytes`, handed over `piece` bytes at a time
/// (0: all at once), into room of `room` bytes at a time.
std::string program_decode(const std::string& name, const std::string& bytes, std::size_t piece = 0,
                           std::size_t room = 4096)
{
    Decoder decoder;
    decoder_start(decoder, encoding_of(name));
    std::string out;
    // Exactly as large as the room the decoder is told of, so that a store beyond it leaves the
    // allocation, where a sanitizer can see it.
    std::vector<unsigned char> block(room);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t given = piece == 0 ? bytes.size() : 0;
    const unsigned char* from = data;
    for (;;) {
        // A further piece is handed over once the last one is used up. Until then the call is
        // repeated with the same end, which is what happens when the room runs out first. With
        // pieces of one byte, `at_end` becomes true along with the last byte.
        if (piece != 0 && from == data + given && given < bytes.size()) {
            given = std::min(bytes.size(), given + piece);
        }
        bool at_end = given == bytes.size();
        std::size_t made = decode_to_utf8(decoder, from, data + given, at_end, block.data(), room);
        out.append(reinterpret_cast<const char*>(block.data()), made);
        // Writing nothing is not enough to stop: a call may have just taken in a leading byte and
        // be waiting for the rest. The text is over when, besides, the input is used up and was
        // said to be complete.
        if (made == 0 && from == data + given && at_end) return out;
    }
}

/// Every encoding's name, and the undeclared reading.
std::vector<std::string> every_decoding()
{
    // The spellings must match the comparisons in `Reference::handle`. A name it does not
    // recognize falls through to the single-byte lookup, which throws when there is no such list.
    return {"UTF-8", "undeclared", "IBM866", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4",
            "ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-8-I",
            "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16",
            "KOI8-R", "KOI8-U", "macintosh", "windows-874", "windows-1250", "windows-1251",
            "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
            "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK", "gb18030", "Big5",
            "EUC-JP", "ISO-2022-JP", "Shift_JIS", "EUC-KR", "replacement", "UTF-16BE",
            "UTF-16LE", "x-user-defined"};
}

// A macro and not a function, because `GTEST_SKIP` returns from the function it stands in, which
// has to be the test itself.
#define REQUIRE_INDEXES()                                                             \
    do {                                                                              \
        if (load_indexes() == nullptr) GTEST_SKIP() << "no " PAGETXT_ENCODINGS "/indexes.json"; \
    } while (false)

/// Bytes that mean something to some decoder, for generated sequences.
std::string generated_sequence(std::mt19937& random, std::size_t length)
{
    static const unsigned char interesting[] = {
        0x00, 0x0E, 0x0F, 0x1B, 0x21, 0x24, 0x28, 0x30, 0x35, 0x39, 0x3C, 0x40, 0x41, 0x42,
        0x49, 0x4A, 0x5C, 0x5F, 0x7E, 0x7F, 0x80, 0x81, 0x84, 0x87, 0x8E, 0x8F, 0x9F, 0xA0,
        0xA1, 0xA4, 0xB0, 0xC2, 0xC8, 0xDF, 0xE0, 0xE3, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFC,
        0xFE, 0xFF, 0xD8, 0xDC, 0x88, 0x62, 0xA3, 0x95, 0x32, 0x82, 0x36, 0xE3, 0x32, 0x9A};
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
        // One byte in three is drawn from the full range and the rest from the table, so that
        // leading bytes, escapes and digits meet far more often than they would by pure chance.
        bytes += static_cast<char>(random() % 3 == 0 ? random() % 256
                                                      : interesting[random() % sizeof interesting]);
    }
    return bytes;
}

// Failures are counted and added without ending the test, so that one broken encoding does not
// hide the others. After five the loops for that encoding stop, which keeps a wholly broken
// decoder from printing tens of thousands of lines.
TEST(Decoders, EveryByteAndEveryPairAsTheStandardSays)
{
    REQUIRE_INDEXES();
    for (const std::string& name : every_decoding()) {
        SCOPED_TRACE(name);
        std::size_t failures = 0;
        for (int first = 0; first < 256 && failures < 5; ++first) {
            std::string one(1, static_cast<char>(first));
            if (program_decode(name, one) != reference_decode(name, one)) {
                ADD_FAILURE() << "byte " << std::hex << first;
                ++failures;
            }
            for (int second = 0; second < 256 && failures < 5; ++second) {
                std::string two = one + static_cast<char>(second);
                std::string want = reference_decode(name, two);
                if (program_decode(name, two) != want) {
                    ADD_FAILURE() << "bytes " << std::hex << first << " " << second;
                    ++failures;
                }
            }
        }
    }
}

TEST(Decoders, GeneratedSequencesInOnePieceAndCutEverywhere)
{
    REQUIRE_INDEXES();
    // A fixed seed makes the same sequences on each run, so a failure can be repeated. Adding or
    // moving a name in `every_decoding` changes what the names after it are given.
    std::mt19937 random(31);
    for (const std::string& name : every_decoding()) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 3000; ++i) {
            std::string bytes = generated_sequence(random, 1 + random() % 24);
            std::string want = reference_decode(name, bytes);
            ASSERT_EQ(program_decode(name, bytes), want) << testing::PrintToString(bytes);
            // Handed over a byte at a time, and into the least room.
            if (i % 10 == 0) {
                // One sequence in ten takes this slower way. With a single byte a call, every
                // multi-byte character has to be carried over in the `Decoder`, and the least room
                // makes it stop for space as well.
                ASSERT_EQ(program_decode(name, bytes, 1, kDecodeRoomMin), want)
                    << testing::PrintToString(bytes);
            }
        }
    }
}

/// Valid text of each family, longer than a block: its ASCII fast paths,
/// its whole characters and a few errors.
std::string long_text(const std::string& name, std::mt19937& random)
{
    std::string bytes;
    while (bytes.size() < 3000) {
        // The tag is ASCII bytes for UTF-16 too. Its 16 bytes keep two-byte units aligned, but the
        // 5 bytes of the closing tag are odd in number, so rounds alternate between aligned and
        // shifted units.
        bytes += "<p class=x>text ";
        for (int k = 0; k < 8; ++k) {
            auto r = static_cast<unsigned>(random());
            if (name == "UTF-16BE" || name == "UTF-16LE") {
                // A quarter are the lead surrogate, completed just below with DE00 into U+1F600;
                // the rest lie from U+3000 to U+7FFF.
                std::uint32_t unit = r % 4 == 0 ? 0xD83D : 0x3000 + r % 0x5000;
                bytes += static_cast<char>(name == "UTF-16BE" ? unit >> 8 : unit & 0xFF);
                bytes += static_cast<char>(name == "UTF-16BE" ? unit & 0xFF : unit >> 8);
                if (unit == 0xD83D) {
                    // The length is given because one of the two bytes is zero, which would
                    // otherwise end the string early.
                    bytes += name == "UTF-16BE" ? std::string("\xDE\x00", 2) : std::string("\x00\xDE", 2);
                }
            } else if (name == "UTF-8" || name == "undeclared") {
                // Three whole characters, then a lone leading byte, a C1 control, a stray
                // continuation byte and a cut-off sequence. Neighbours can join into something
                // else: E9 followed by 80 twice is U+9000.
                static const char* const pieces[] = {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xE9",
                                                     "\xC2\x85", "\x80", "\xE2\x80"};
                bytes += pieces[r % 7];
            } else {
                // Pairs for the multi-byte encodings, which the single-byte ones read as two
                // characters. The first byte runs from 81 to FE. The second is an ASCII digit one
                // time in five, which opens gb18030's four-byte form, and otherwise runs from 40
                // to FE.
                bytes += static_cast<char>(0x81 + r % 0x7E);
                bytes += static_cast<char>(r % 5 == 0 ? 0x30 + r % 10 : 0x40 + (r >> 8) % 0xBF);
            }
        }
        bytes += "</p>\n";
    }
    return bytes;
}

TEST(Decoders, IntoLittleRoomWriteNoFurther)
{
    // The fast paths bound their stores by the room once a call and store
    // more bytes than they keep: the block is exactly the room, so a store
    // past it fails under the sanitizers, and the text is as in one piece.
    REQUIRE_INDEXES();
    std::mt19937 random(11);
    for (const std::string& name : every_decoding()) {
        SCOPED_TRACE(name);
        std::string text = long_text(name, random);
        std::string want = reference_decode(name, text);
        // Rooms of 16 to 56 bytes. The input is given in one piece, so that it is the room that
        // makes the calls stop, at many different places in the text.
        for (std::size_t extra : {0, 1, 2, 3, 5, 8, 13, 29, 40}) {
            ASSERT_EQ(program_decode(name, text, 0, kDecodeRoomMin + extra), want) << "room " << extra;
        }
    }
}

TEST(Decoders, ThroughTheByteSourceAtEveryBlockBoundary)
{
    REQUIRE_INDEXES();
    // One source is opened again for case after case, so something left over from the last
    // document would show up as a difference.
    static ByteSource source;
    std::mt19937 random(7);
    for (const std::string& name : every_decoding()) {
        SCOPED_TRACE(name);
        std::string text = long_text(name, random) + generated_sequence(random, 200);
        // Past the first bytes, which are gathered before any is handed out.
        std::string bytes = std::string(kPrescanSize, ' ') + text;
        std::string want = std::string(kPrescanSize, ' ') + reference_decode(name, text);
        // These decode the first bytes too.
        if (name == "UTF-16BE" || name == "UTF-16LE" || name == "replacement") {
            // Leading spaces would not come through as spaces here: a pair of them is U+2020 in
            // UTF-16, and replacement turns the whole input into one U+FFFD.
            bytes = text;
            want = reference_decode(name, text);
        }
        // A null encoding is how the source is told that none was declared.
        const Encoding* given = name == "undeclared" ? nullptr : &encoding_of(name);
        for (std::size_t limit : {1, 2, 3, 4, 5, 7, 16, 61, 4096}) {
            SCOPED_TRACE(limit);
            char path[] = "/tmp/pagetxt-decoder-XXXXXX";
            int fd = mkstemp(path);
            ASSERT_GE(fd, 0);
            // The name goes at once while the descriptor keeps the file alive, so nothing stays
            // behind in /tmp even when an assertion returns early.
            unlink(path);
            ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            // Writing left the file offset at the end, where the source would find nothing to
            // read.
            lseek(fd, 0, SEEK_SET);
            source.block_limit = limit;
            source_open_fd(source, fd, nullptr, given);
            std::string got;
            for (int c; (c = source_next(source)) >= 0;) got += static_cast<char>(c);
            // The limit is put back and the file closed before the assertion, which leaves the
            // test when it fails. The source is static and would keep the small limit.
            source.block_limit = kSourceBlockSize;
            close(fd);
            // Compared as a truth value, so that a mismatch prints the limit and not two texts of
            // thousands of bytes.
            ASSERT_TRUE(got == want) << "decoded differently at " << limit << " bytes a read";
            // And from memory, in one piece.
            source_open_memory(source, bytes.data(), bytes.size(), given);
            got.clear();
            for (int c; (c = source_next(source)) >= 0;) got += static_cast<char>(c);
            ASSERT_TRUE(got == want) << "decoded differently from memory";
        }
    }
}

// The expected texts are written out, so this test runs without indexes.json too. When the file is
// there the reference must agree as well, which checks the yardstick that the other tests use.
TEST(Decoders, TheStandardsExamples)
{
    const std::string fffd = "\uFFFD";
    const struct {
        const char* name;
        std::string bytes;
        std::string decoded;
    } cases[] = {
        // The I/O queue example: the bytes of U+1F4A9.
        {"UTF-8", "\xF0\x9F\x92\xA9", "\U0001F4A9"},
        // Best practice for U+FFFD: one for each maximal part of a sequence.
        {"UTF-8", "\xF0\x9F\x92" "a\xE0\x80\xED\xA0\x80", fffd + "a" + fffd + fffd + fffd + fffd + fffd},
        // A leading byte never hides the ASCII byte after it.
        {"Shift_JIS", "\x82\x22", fffd + "\""},
        // The encoder's oddity: U+00A5 encoded twice and the results joined.
        {"ISO-2022-JP", "\x1B\x28\x4A\x5C\x1B\x28\x42\x1B\x28\x4A\x5C\x1B\x28\x42",
         "\u00A5" + fffd + "\u00A5"},
        // gb18030 hides at most one ASCII byte, at the end of the input.
        {"gb18030", "\x81\x30", fffd},
        {"gb18030", "\x81\x30\x81", fffd},
        {"gb18030", "\x81\x30\x81 ", fffd + "0" + fffd + " "},
        // Big5's pointers that give two code points.
        {"Big5", "\x88\x62\x88\x64\x88\xA3\x88\xA5", "\u00CA\u0304\u00CA\u030C\u00EA\u0304\u00EA\u030C"},
        // The cases the issue names.
        {"Shift_JIS", "\x81\xAD", fffd},
        {"Big5", "\x81\x81", fffd},
        {"EUC-JP", "\xF9\xA1", "\u7E8A"},
        {"EUC-JP", "\x80\x9F", fffd + fffd},
        {"gb18030", "\x80", "\u20AC"},
        {"ISO-2022-JP", "\x1B(I1<b>\x1B(B<b>", "\uFF71\uFF7C" + fffd + "\uFF7E<b>"},
        {"ISO-2022-JP", "a\x1B(Zb", "a" + fffd + "(Zb"},
        {"windows-1258", "A\xCC", "A\u0300"},
        {"replacement", "anything at all", fffd},
        {"replacement", "", ""},
        // The C1 controls are never written.
        {"UTF-8", "a\xC2\x85z", "az"},
        {"windows-1252", "a\x81\x8D\x80z", "a\u20ACz"},
        {"ISO-8859-2", "a\x85z", "az"},
        {"undeclared", "caf\xE9 \xC3\xA9 \xC2\x9B\x32m \x9B\x33m", "caf\u00E9 \u00E9 2m \u203A3m"},
        {"undeclared", "\xE2\x80\x9C \xE2\x80 \xF0\x9F\x98", "\u201C \u00E2\u20AC \u00F0\u0178\u02DC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << testing::PrintToString(c.bytes));
        EXPECT_EQ(program_decode(c.name, c.bytes), c.decoded);
        if (load_indexes() != nullptr) {
            EXPECT_EQ(reference_decode(c.name, c.bytes), c.decoded);
        }
    }
}

TEST(Decoders, CleanUtf8Prefix)
{
    // `clean` counts bytes, not characters: 17 letters, a two-byte character and 20 letters make
    // 39. `cut` is true when the text stops inside a character that could still be completed, as
    // with `ab` and C3; the same byte followed by `x` is an error, with `cut` false.
    const struct {
        std::string bytes;
        std::size_t clean;
        bool cut;
    } cases[] = {
        {"", 0, false},
        {std::string(40, 'a'), 40, false},
        {std::string(17, 'a') + "\xC3\xA9" + std::string(20, 'b'), 39, false},
        {"ab\xC3", 2, true},
        {"ab\xE6\x97", 2, true},
        {"ab\xF0\x9F\x98", 2, true},
        {"ab\xC2\x85", 2, false},   // a C1 control
        {"ab\xC2\xA0", 4, false},
        {"ab\xE0\x80", 2, false},   // overlong
        {"ab\xED\xA0\x80", 2, false},  // a surrogate
        {"ab\xF4\x90\x80\x80", 2, false},  // past U+10FFFF
        {"ab\xC3x", 2, false},
        {"ab\xFF", 2, false},
        // Past the sixteen- and sixty-four-byte steps.
        {std::string(15, 'a') + "\xC3\xA9" + std::string(60, 'b'), 77, false},
        {repeat("\xC3\xA9", 40) + "\xC3" "A" + std::string(30, 'c'), 80, false},
        {std::string(70, 'a') + repeat("\xD0\x96", 10) + "\xC2\x85" + std::string(30, 'c'), 90, false},
        {std::string(70, 'a') + repeat("\xC3\xA9", 10) + "\xA9" + std::string(30, 'c'), 90, false},
        {std::string(63, 'a') + "\xE6\x97\xA5" + std::string(62, 'b'), 128, false},
        {std::string(79, 'a') + "\xC3", 79, true},
        {repeat("\xED\x95\x9C\xEA\xB5\xAD a", 20) + "\xED\xA0\x80" + std::string(20, 'c'), 160, false},
        {repeat("\xE6\x97\xA5", 30) + "\xE0\x80\x80" + std::string(20, 'c'), 90, false},
        {repeat("\xE0\xA4\x95", 30) + "\xE6\x97" + std::string(20, 'c'), 90, false},
        {std::string(62, 'a') + repeat("\xE6\x97\xA5", 20), 122, false},
        {std::string(62, 'a') + repeat("\xE6\x97\xA5", 20) + "\xE6", 122, true},
        // Chunks of sixty-four, with few two-byte characters and with many,
        // and a character that a chunk's end cuts.
        {std::string(63, 'a') + "\xD0\x96" + std::string(80, 'b'), 145, false},
        {std::string(63, 'a') + "\xD0" + std::string(80, 'b'), 63, false},
        {std::string(64, 'a') + repeat("\xD0\x96", 31) + "a\xD0" + std::string(80, 'b'), 127, false},
        {std::string(64, 'a') + repeat("\xD0\x96", 31) + "a\xD0\x96" + std::string(80, 'b'), 209, false},
        {repeat("\xD0\x96 ", 70) + "\xC2\x85" + std::string(80, 'b'), 210, false},
        {repeat("\xD0\x96 ", 70) + "\xC2\xA0" + std::string(80, 'b'), 292, false},
        {repeat("\xD0\x96 ", 70) + "\xE2\x80\x94" + repeat("\xD0\x96 ", 70), 423, false},
        {repeat("\xD0\x96 ", 70) + "\xC1\x80" + std::string(80, 'b'), 210, false},
        {std::string(70, 'a') + "\xC3\xA9 \xC3\xA9 \xC3\xA9 \xC3\xA9" + std::string(60, 'b') + "\x80", 141, false},
        {std::string(70, 'a') + "\xC3\xA9" + std::string(60, 'b') + "\xF5\x80" + std::string(60, 'b'), 132, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Utf8Prefix prefix = clean_utf8_prefix(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                              c.bytes.size());
        EXPECT_EQ(prefix.clean, c.clean);
        EXPECT_EQ(prefix.cut, c.cut);
    }
}

/// `clean_utf8_prefix` one character at a time, as the rules say it.
Utf8Prefix reference_clean_prefix(const std::string& text)
{
    // Moves on by whole characters, so whatever stops it, `at` is the start of the offending
    // character and not a place inside it.
    std::size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Continuation bytes, C0 and C1, and bytes past F4 cannot start a character. With C0 and
        // C1 out, a two-byte sequence cannot be overlong, which is why the test further down does
        // not ask about that length.
        if (lead < 0xC2 || lead > 0xF4) return {at, false};
        // Keeps the leading byte's own bits: the mask is 0x1F for two bytes, 0x0F for three and
        // 0x07 for four.
        std::uint32_t code_point = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if (at + k == text.size()) {
                // Cut off: whether some bytes after these would make a character.
                unsigned missing = static_cast<unsigned>(6 * (length - k));
                // The missing bits are filled with zeros and with ones for the least and greatest
                // code point still possible. For ED A0 that is U+D800 to U+D83F, surrogates
                // throughout, so it is an error already; ED alone reaches from U+D000 and can go
                // on. F4 90 starts at 0x110000 and cannot.
                std::uint32_t low = code_point << missing;
                std::uint32_t high = low | ((1u << missing) - 1);
                bool can = length == 3 ? high >= 0x800 && !(low >= 0xD800 && high <= 0xDFFF)
                                       : length == 2 || (high >= 0x10000 && low <= 0x10FFFF);
                return {at, can};
            }
            auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return {at, false};
            code_point = code_point << 6 | (next & 0x3F);
        }
        // Refuses overlong forms, code points past the last one, surrogates and C1 controls. The
        // range tests wait until the sequence is whole, so a bad one followed by a byte that is no
        // continuation has already stopped above, with the same answer.
        bool bad = (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000) ||
                   code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
                   (code_point >= 0x80 && code_point <= 0x9F);
        if (bad) return {at, false};
        at += length;
    }
    return {at, false};
}

TEST(Decoders, CleanUtf8PrefixAgreesWithTheRules)
{
    // Pieces that fall on every offset of the sixteen- and sixty-four-byte
    // steps: runs of ASCII, whole characters at the edges of their ranges,
    // and what must stop the check.
    const std::vector<std::string> pieces = {
        "a", std::string(15, 'b'), std::string(70, 'c'), "\xC3\xA9", "\xD0\x96", "\xDF\xBF",
        "\xC2\xA0", "\xC2\x85", "\xC2\x9F", "\xC0\xAF", "\xC1\xBF", "\xE0\xA0\x80", "\xE0\x9F\xBF",
        "\xE6\x97\xA5", "\xED\x9F\xBF", "\xED\xA0\x80", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80",
        "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5", "\xFF", "\x80", "\xBF",
        "\xE6\x97", "\xE6", "\xF0\x9F", "\xED\x95\x9C", "\xEA\xB5\xAD", "\xE0\xA4\x95",
    };
    std::mt19937 random(31);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Mostly valid text, so that the steps run long before what stops them.
        std::size_t count = 1 + random() % 40;
        for (std::size_t i = 0; i < count; ++i) {
            // The last piece may be any of them; those before it come from the first eight, and
            // half of picks 3 to 7 are moved on to 13 to 15. The order of `pieces` therefore
            // matters. The C1 control at 7 and the surrogate at 15 can stop the check before the
            // last piece.
            std::size_t pick = random() % (i + 1 == count ? pieces.size() : 8);
            if (pick >= 3 && pick < 8 && random() % 2 == 0) pick = 13 + random() % 3;
            text += pieces[pick];
        }
        Utf8Prefix want = reference_clean_prefix(text);
        Utf8Prefix got =
            clean_utf8_prefix(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        ASSERT_EQ(got.clean, want.clean) << testing::PrintToString(text);
        ASSERT_EQ(got.cut, want.cut) << testing::PrintToString(text);
    }
    // Long text in one script, as the quick checks see it, with one piece
    // of any kind somewhere in it and more of the script after.
    const std::vector<std::vector<std::string>> scripts = {
        {"a", " ", "\xC3\xA9", "\xD0\x96", "\xDF\xBF"},
        {"a", " ", "\xE6\x97\xA5", "\xED\x95\x9C", "\xED\x9F\xBF", "\xEF\xBC\x8C", "\xE1\x80\x80"},
    };
    for (int round = 0; round < 20000; ++round) {
        const auto& script = scripts[random() % scripts.size()];
        std::string text;
        // Writes up to 119 pieces of the one script, whose pieces are valid and clean, so that
        // what stops the check comes from the single piece between the two runs. A run may be
        // empty, which puts that piece at the very start or end of the text; at the end, an
        // incomplete one counts as cut.
        auto write_run = [&] {
            for (std::size_t i = random() % 120; i > 0; --i) text += script[random() % script.size()];
        };
        write_run();
        text += pieces[random() % pieces.size()];
        write_run();
        Utf8Prefix want = reference_clean_prefix(text);
        Utf8Prefix got =
            clean_utf8_prefix(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        ASSERT_EQ(got.clean, want.clean) << testing::PrintToString(text);
        ASSERT_EQ(got.cut, want.cut) << testing::PrintToString(text);
    }
}

}  // namespace
