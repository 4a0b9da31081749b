// Readable fixtures: tests/fixtures/*.txt hold cases of arguments, input and
// the exact expected output, one file per group (tests/fixtures/README.md
// gives the format). Each file is one test; a mismatch prints the case and a
// line diff of every output that differs. With PAGETXT_UPDATE_FIXTURES=1 the
// expected sections are rewritten from what the program gives, for review in
// git diff.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// The marks are longer than one byte in UTF-8, three for each bracket and two for the
// multiplication sign, so code steps over them by size() and never by 1.
const std::string_view open_mark = "\u27e8";   // ⟨
const std::string_view close_mark = "\u27e9";  // ⟩
const std::string_view repeat_mark = "\u00d7"; // ×
// Every line that begins so is a separator; content that would is escaped.
const std::string_view separator = "~~~";

// ---- escapes ---------------------------------------------------------------

struct NamedByte {
    std::string_view name;
    char byte;
};

// The table is read both ways: decode_escapes looks up a byte by name and visible_line a name by
// byte. Names are tried before hexadecimal digits, so a new name made of two hex digits would hide
// that byte's escape.
constexpr NamedByte named_bytes[] = {
    {"NUL", '\x00'}, {"TAB", '\t'}, {"CR", '\r'}, {"ESC", '\x1b'}, {"SP", ' '}, {"DEL", '\x7f'},
};

// Returns -1 for anything that is no hex digit. Lower case is accepted too, although hex_escape
// writes upper case.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty text counts as not hexadecimal. Once this holds, callers can use hex_value without
// checking for -1, and std::stoul finds digits to convert.
bool all_hex(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0; });
}

// The code point must be at most 0x10FFFF, which the caller checks. Example: 0x27E8 takes the
// three-byte branch and gives 0xE2, 0x9F, 0xA8.
void append_utf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/// The bytes `text` stands for, its escapes translated; false with `error`
/// set when an escape is not one of the documented ones.
bool decode_escapes(std::string_view text, std::string& out, std::string& error)
{
    // Clearing first lets a caller reuse one string for many lines. After a failure it holds the
    // part decoded so far.
    out.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find(open_mark, at);
        // Without another opening mark the rest is plain text, and that includes a closing mark
        // standing alone.
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        std::size_t name_start = open + open_mark.size();
        // The first closing mark ends the escape, so a name cannot contain one. An opening mark
        // inside is allowed, which is how the doubled form for a literal opening mark is read.
        std::size_t close = text.find(close_mark, name_start);
        if (close == std::string_view::npos) {
            error = "an escape without its closing " + std::string(close_mark);
            return false;
        }
        std::string_view name = text.substr(name_start, close - name_start);
        // The position moves past the whole escape before its name is examined, so each branch
        // below can simply continue.
        at = close + close_mark.size();
        if (name == open_mark) {
            out.append(open_mark);
            continue;
        }
        auto named = std::find_if(std::begin(named_bytes), std::end(named_bytes),
                                  [&](const NamedByte& n) { return n.name == name; });
        if (named != std::end(named_bytes)) {
            out += named->byte;
            continue;
        }
        // Two hex digits give one raw byte, which need not be valid UTF-8 by itself: "9d" is 9 *
        // 16 + 13 = 157.
        if (name.size() == 2 && all_hex(name)) {
            out += static_cast<char>(hex_value(name[0]) * 16 + hex_value(name[1]));
            continue;
        }
        // The length covers "U+" and four to six digits. Six digits can exceed the last code
        // point: U+110000 is refused by the next check, has no repeat mark, and ends as an unknown
        // escape.
        if (name.size() >= 6 && name.size() <= 8 && name.substr(0, 2) == "U+" &&
            all_hex(name.substr(2))) {
            unsigned long cp = std::stoul(std::string(name.substr(2)), nullptr, 16);
            if (cp <= 0x10FFFF) {
                append_utf8(out, cp);
                continue;
            }
        }
        // A repeat is a decimal count, the mark and the text to repeat: 3×ab between the brackets
        // gives "ababab". The limit of seven digits keeps the count at 9999999 or less, so
        // std::stoi cannot overflow. The repeated text is copied as it stands, without translating
        // escapes in it.
        std::size_t times_end = name.find(repeat_mark);
        if (times_end != std::string_view::npos && times_end > 0 && times_end <= 7 &&
            std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(times_end),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            int times = std::stoi(std::string(name.substr(0, times_end)));
            std::string_view unit = name.substr(times_end + repeat_mark.size());
            for (int i = 0; i < times; ++i) out.append(unit);
            continue;
        }
        error = "unknown escape " + std::string(open_mark) + std::string(name) +
                std::string(close_mark);
        return false;
    }
    return true;
}

/// Code points that a terminal shows as nothing or as a plain space.
bool invisible(unsigned long cp)
{
    // The first range takes in the C1 controls and ends with the no-break space, 0xA0, which looks
    // like an ordinary space.
    return (cp >= 0x80 && cp <= 0xA0) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

/// Length of the well-formed UTF-8 character at `at`, with its code point;
/// 0 for a byte that starts none.
std::size_t utf8_char(std::string_view s, std::size_t at, unsigned long& cp)
{
    // Bytes are read as unsigned, since a plain char may be negative and would fail the range
    // comparisons. The position must lie inside the text.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = b(at);
    std::size_t len = 0;
    unsigned long min = 0;
    // Leads 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
    // character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, cp = lead & 0x1Fu, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, cp = lead & 0x0Fu, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, cp = lead & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    // A character cut off by the end of the text is treated as malformed, which also keeps the
    // loop below inside the text.
    if (at + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(at + i) & 0x3Fu);
    }
    // The minimum rejects overlong forms: 0xE0 0x80 0x80 has the right shape but yields 0, below
    // 0x800. Surrogates and values past 0x10FFFF are refused as well. The code point has been
    // written to by then, so callers must look at the length first.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::string hex_escape(unsigned char byte)
{
    const char digits[] = "0123456789ABCDEF";
    // The braces make a string of these two characters; parentheses would be taken as a count and
    // a character.
    std::string name{digits[byte >> 4], digits[byte & 15]};
    return std::string(open_mark) + name + std::string(close_mark);
}

/// One line (no line end in it) as a fixture shows it: control bytes, tabs,
/// bytes that are not UTF-8 and invisible characters escaped, a last space
/// marked so no editor strips it, and a leading separator broken.
std::string visible_line(std::string_view line)
{
    std::string out;
    // The loop header does not advance; each branch moves on by the bytes it has used.
    for (std::size_t at = 0; at < line.size();) {
        unsigned char byte = static_cast<unsigned char>(line[at]);
        if (byte < 0x20 || byte == 0x7F) {
            auto named = std::find_if(std::begin(named_bytes), std::end(named_bytes),
                                      [&](const NamedByte& n) {
                                          return static_cast<unsigned char>(n.byte) == byte &&
                                                 n.name != "SP";
                                      });
            // Control bytes without a name fall back to digits, so byte 0x01 is shown as 01
            // between the brackets.
            out += named != std::end(named_bytes)
                       ? std::string(open_mark) + std::string(named->name) + std::string(close_mark)
                       : hex_escape(byte);
            ++at;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++at;
        } else {
            unsigned long cp = 0;
            std::size_t len = utf8_char(line, at, cp);
            // Just this one byte is escaped and reading resumes at the next, so a valid character
            // right after a broken one is still shown as itself.
            if (len == 0) {
                out += hex_escape(byte);
                ++at;
                continue;
            }
            // The opening mark must be escaped or decode_escapes would take it for the start of an
            // escape. A closing mark needs nothing, since it is plain text when alone.
            if (cp == 0x27E8) {
                out += std::string(open_mark) + std::string(open_mark) + std::string(close_mark);
            } else if (invisible(cp)) {
                char name[16];
                // Padding to four digits matters for reading back: 0xAD becomes U+00AD, and
                // decode_escapes wants at least four digits.
                std::snprintf(name, sizeof name, "U+%04lX", cp);
                out += std::string(open_mark) + name + std::string(close_mark);
            } else {
                out.append(line.substr(at, len));
            }
            at += len;
        }
    }
    // Only the very last space is replaced; earlier ones in a run are protected by the escape that
    // now follows them.
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
        out += std::string(open_mark) + "SP" + std::string(close_mark);
    }
    // Escaping the first tilde is enough to keep split_separator from matching: "~~~" turns into
    // the escape for 7E followed by "~~".
    if (out.compare(0, separator.size(), separator) == 0) out.replace(0, 1, hex_escape('~'));
    return out;
}

/// `bytes` as the lines of a fixture section; a last line without its line
/// end carries ⟨END⟩.
std::vector<std::string> visible_lines(std::string_view bytes)
{
    // Empty output gives no lines at all, so its section is a bare header. Two line ends in a row
    // give an empty line between them.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) {
            // The end escape is added after visible_line has run, so a last space is still marked
            // before it.
            lines.push_back(visible_line(bytes.substr(at)) + std::string(open_mark) + "END" +
                            std::string(close_mark));
            break;
        }
        lines.push_back(visible_line(bytes.substr(at, end - at)));
        at = end + 1;
    }
    return lines;
}

// ---- the line diff -----------------------------------------------------------

/// A unified diff of two line lists, `-` expected, `+` actual, with three
/// lines of context.
std::string line_diff(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    // The text pointers refer to the two argument lists, which stay unchanged while the operations
    // are in use.
    struct Op {
        char kind;
        std::size_t old_line, new_line;  // positions before this op
        const std::string* text;
    };
    std::vector<Op> ops;
    std::size_t i = 0, j = 0;
    // Every edit except '+' uses up an expected line, and every edit except '-' an actual one, so
    // the two positions stay in step with the lists.
    for (char kind : line_edits(expected, actual)) {
        if (kind == '+') {
            ops.push_back({kind, i, j, &actual[j]});
            ++j;
        } else {
            ops.push_back({kind, i, j, &expected[i]});
            ++i;
            if (kind == ' ') ++j;
        }
    }
    const std::size_t context = 3;
    // Positions in ops of the lines that differ. If there are none, no hunk is built and the
    // result is empty.
    std::vector<std::size_t> changes;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        if (ops[k].kind != ' ') changes.push_back(k);
    }
    std::string text;
    for (std::size_t first = 0; first < changes.size();) {
        // A hunk takes in every change within twice the context of the last.
        std::size_t last = first;
        // The limit is 7, that is up to six unchanged lines between two changes, where the three
        // lines of context on either side would meet. Changes at 4 and 11 share a hunk; changes at
        // 4 and 12 get one each, ending before 8 and starting at 9.
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= 2 * context + 1) {
            ++last;
        }
        // The positions are unsigned, so a change near the start must not have the context
        // subtracted from it.
        std::size_t begin = changes[first] >= context ? changes[first] - context : 0;
        std::size_t end = std::min(ops.size(), changes[last] + context + 1);
        std::size_t old_count = 0, new_count = 0;
        for (std::size_t e = begin; e < end; ++e) {
            if (ops[e].kind != '+') ++old_count;
            if (ops[e].kind != '-') ++new_count;
        }
        // Line numbers count from 1, but a side with no lines in the hunk names the line before
        // it: with nothing expected the header starts "-0,0".
        text += "@@ -" + std::to_string(ops[begin].old_line + (old_count ? 1 : 0)) + "," +
                std::to_string(old_count) + " +" +
                std::to_string(ops[begin].new_line + (new_count ? 1 : 0)) + "," +
                std::to_string(new_count) + " @@\n";
        for (std::size_t e = begin; e < end; ++e) text += ops[e].kind + *ops[e].text + "\n";
        first = last + 1;
    }
    return text;
}

// ---- fixture files -------------------------------------------------------------

struct FixtureCase {
    std::string name;
    std::size_t line = 0;  ///< of its "~~~ case" line, from 1
    std::vector<std::string> args;
    // Name and bytes of each file that run_case creates in the case's folder before the run.
    std::vector<std::pair<std::string, std::string>> files;
    std::string input;
    // Set by both "input" and "stdin", so that a case cannot ask for two sources.
    bool has_input = false;
    std::string stdin_name;  ///< standard input is this entry of the case's folder
    RunOptions options;      ///< as `~~~ run` sets them
    // Expected bytes with the escapes already translated. A section that is absent leaves its
    // string empty, which means no output is expected there, not that it goes unchecked.
    std::string out, fd3, err;
    int status = 0;
    // These flags play no part in the comparison. They make a rewrite keep a section the case
    // already had, even if the program now gives nothing for it.
    bool has_fd3 = false, has_err = false, has_status = false;
    /// Lines [expected_begin, end_line) hold the expected sections; end_line
    /// is the "~~~ end" line (indexes from 0).
    std::size_t expected_begin = 0, end_line = 0;
};

struct FixtureFile {
    // All lines are kept, including those outside the cases, because update mode copies everything
    // but the expected sections from here.
    std::vector<std::string> lines;  ///< without their line ends
    std::vector<FixtureCase> cases;
    bool final_line_end = true;
    std::string error;                ///< the first fault found while reading it
    std::size_t error_line = 0;
};

/// A separator line's keyword and the rest after one space.
bool split_separator(const std::string& line, std::string& keyword, std::string& rest)
{
    // Whatever begins with the separator counts, with or without a space after it. From "~~~ case
    // a b" the keyword is "case" and the rest is "a b".
    if (line.compare(0, separator.size(), separator) != 0) return false;
    std::string_view tail = std::string_view(line).substr(separator.size());
    if (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    std::size_t space = tail.find(' ');
    keyword = std::string(tail.substr(0, space));
    rest = space == std::string_view::npos ? std::string() : std::string(tail.substr(space + 1));
    return true;
}

/// Words separated by spaces; single quotes keep spaces in a word ('' is an
/// empty word), and so does an escape; escapes are translated in each word.
bool split_words(const std::string& text, std::vector<std::string>& words, std::string& error)
{
    std::string word;
    // The in_word flag tells an empty quoted word from no word at all, which the text gathered so
    // far cannot do.
    bool in_word = false, quoted = false;
    // Escapes are translated after the word has been cut out, so a space or quote that comes from
    // an escape neither splits the word nor opens a quotation.
    auto finish = [&]() {
        std::string decoded;
        if (!decode_escapes(word, decoded, error)) return false;
        words.push_back(decoded);
        word.clear();
        in_word = false;
        return true;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        // An escape is part of the word it stands in, spaces and all.
        if (!quoted && text.compare(at, open_mark.size(), open_mark) == 0) {
            // An escape without its closing mark takes the rest of the text, and decode_escapes
            // then reports it when the word is finished.
            std::size_t close = text.find(close_mark, at + open_mark.size());
            std::size_t end = close == std::string::npos ? text.size() : close + close_mark.size();
            word.append(text, at, end - at);
            in_word = true;
            // One less than the end, because the loop adds 1 before the next character.
            at = end - 1;
            continue;
        }
        if (quoted) {
            if (c == '\'') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '\'') {
            // A quote may open in the middle of a word and joins what surrounds it: a'b c'd is the
            // single word "ab cd".
            quoted = in_word = true;
        } else if (c == ' ') {
            // Several spaces in a row produce no empty words.
            if (in_word && !finish()) return false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted) {
        error = "a quote without its end";
        return false;
    }
    // The last word has no space after it to finish it, so that happens here.
    return !in_word || finish();
}

// Goes through the lines once, with the current case, the open section and the stage as its state.
// A fault does not stop the reading; the caller must check the error field before using the cases.
// A file that cannot be read comes back without cases, which run_fixture_file reports.
FixtureFile read_fixture(const fs::path& path)
{
    FixtureFile file;
    std::ifstream stream(path, std::ios::binary);
    std::stringstream whole;
    whole << stream.rdbuf();
    std::string text = whole.str();
    file.final_line_end = text.empty() || text.back() == '\n';
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        file.lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    auto fail = [&](std::size_t index, const std::string& what) {
        // Only the first fault is kept, since later ones may merely follow from it. Indexes start
        // at 0 and the reported line at 1.
        if (file.error.empty()) {
            file.error = what;
            file.error_line = index + 1;
        }
    };

    // Points into file.cases. That vector grows only while no case is open, so the pointer is not
    // left dangling by a reallocation.
    FixtureCase* current = nullptr;
    // The section whose content lines are being gathered, and where they go.
    std::string* target = nullptr;
    std::vector<std::string> gathered;
    // Index of the section's first content line, so that a bad escape is reported on its own line.
    std::size_t gathered_from = 0;
    enum class Stage { kRun, kExpected } stage = Stage::kRun;
    int expected_rank = 0;  // stdout 1, fd3 2, stderr 3, status 4: in this order

    // Turns the gathered lines into bytes and stores them in the section's string. It does nothing
    // when no section is open, so it can run at every separator.
    auto close_section = [&]() {
        if (target == nullptr) return;
        std::string bytes, decoded, error;
        for (std::size_t k = 0; k < gathered.size(); ++k) {
            std::string_view line = gathered[k];
            bool last = k + 1 == gathered.size();
            const std::string end_escape = std::string(open_mark) + "END" + std::string(close_mark);
            // The end escape has its meaning on the last line only; anywhere else decode_escapes
            // rejects it as unknown. The lines "a" and "b" with the escape after it give "a\nb".
            bool no_line_end = last && line.size() >= end_escape.size() &&
                               line.substr(line.size() - end_escape.size()) == end_escape;
            if (no_line_end) line.remove_suffix(end_escape.size());
            if (!decode_escapes(line, decoded, error)) fail(gathered_from + k, error);
            bytes += decoded;
            if (!no_line_end) bytes += '\n';
        }
        *target = bytes;
        target = nullptr;
        gathered.clear();
    };

    for (std::size_t index = 0; index < file.lines.size(); ++index) {
        const std::string& line = file.lines[index];
        std::string keyword, rest;
        if (!split_separator(line, keyword, rest)) {
            if (target != nullptr) {
                // Content is only collected here. Outside any case a line is ignored, so free text
                // may stand between cases.
                gathered.push_back(line);
            } else if (current != nullptr) {
                fail(index, "a line outside any section of the case");
            }
            continue;
        }
        // The previous section must be stored before the keyword is handled: a further "file"
        // section can reallocate the list its target lives in.
        close_section();
        if (current == nullptr) {
            if (keyword != "case" || rest.empty()) {
                fail(index, "expected \"~~~ case NAME\"");
                continue;
            }
            for (const FixtureCase& c : file.cases) {
                if (c.name == rest) fail(index, "a second case named \"" + rest + "\"");
            }
            file.cases.emplace_back();
            current = &file.cases.back();
            current->name = rest;
            current->line = index + 1;
            stage = Stage::kRun;
            expected_rank = 0;
            continue;
        }
        auto begin_expected = [&](int rank) {
            // Requiring a rising rank enforces both the order and the single use: fd3 (2) after
            // stderr (3) fails, and so does a second stdout.
            if (rank <= expected_rank) {
                fail(index, "expected sections go stdout, fd3, stderr, status, each at most once");
            }
            // Only the first expected section marks where the part that update mode replaces
            // begins.
            if (stage == Stage::kRun) current->expected_begin = index;
            stage = Stage::kExpected;
            expected_rank = rank;
        };
        auto gather_into = [&](std::string& where) {
            target = &where;
            gathered_from = index + 1;
        };
        if (keyword == "end") {
            // A case without expected sections gets an empty range just before its end line, where
            // update mode can insert the new ones.
            if (stage == Stage::kRun) current->expected_begin = index;
            current->end_line = index;
            current = nullptr;
        } else if (keyword == "case") {
            fail(index, "a case inside a case: \"~~~ end\" is missing");
        } else if (stage == Stage::kExpected && keyword != "stdout" && keyword != "fd3" &&
                   keyword != "stderr" && keyword != "status") {
            fail(index, "arguments, files and input come before the expected output");
        } else if (keyword == "args") {
            std::string error;
            // Words are appended, so several "args" lines add up to one argument list.
            if (!split_words(rest, current->args, error)) fail(index, error);
        } else if (keyword == "file") {
            // Refusing a slash keeps the name from leading into another folder.
            if (rest.empty() || rest.find('/') != std::string::npos) {
                fail(index, "a file needs a plain name");
            }
            current->files.emplace_back(rest, "");
            gather_into(current->files.back().second);
        } else if (keyword == "input" || keyword == "stdin") {
            if (current->has_input) fail(index, "a second standard input");
            current->has_input = true;
            if (keyword == "input") {
                gather_into(current->input);
            } else if (rest.empty() || rest.find('/') != std::string::npos) {
                fail(index, "standard input names an entry of the case's folder");
            } else {
                current->stdin_name = rest;
            }
        } else if (keyword == "run") {
            std::vector<std::string> words;
            std::string error;
            if (!split_words(rest, words, error)) fail(index, error);
            for (const std::string& word : words) {
                if (word == "fd3-closed") {
                    current->options.open_fd3 = false;
                } else if (word == "fd3-without-reader") {
                    current->options.fd3_reader_gone = true;
                } else if (word == "fd3-full") {
                    // Every write to /dev/full fails for lack of space, which gives a write error
                    // without filling a disk.
                    current->options.fd3_path = "/dev/full";
                } else if (word == "fd3-read-only") {
                    current->options.fd3_read_path = "/dev/null";
                } else if (word == "fd3-folder") {
                    current->options.fd3_read_path = "/tmp";
                } else if (word == "stdout-full") {
                    current->options.stdout_path = "/dev/full";
                } else if (word == "fd3-into-stdout") {
                    current->options.fd3_into_stdout = true;
                } else if (word == "stderr-into-stdout") {
                    current->options.stderr_into_stdout = true;
                } else if (word == "stderr-without-reader") {
                    current->options.stderr_reader_gone = true;
                } else if (word.starts_with("open-files-") &&
                           std::isdigit(static_cast<unsigned char>(word[11]))) {
                    // The prefix is 11 characters long, so the number starts at index 11:
                    // "open-files-20" gives 20. With nothing after the prefix the check above
                    // reads the string's terminator, which is no digit.
                    current->options.open_files_limit = std::atoi(word.c_str() + 11);
                } else {
                    fail(index, "unknown run setting \"" + word + "\"");
                }
            }
        } else if (keyword == "stdout") {
            begin_expected(1);
            gather_into(current->out);
        } else if (keyword == "fd3") {
            begin_expected(2);
            current->has_fd3 = true;
            gather_into(current->fd3);
        } else if (keyword == "stderr") {
            begin_expected(3);
            current->has_err = true;
            gather_into(current->err);
        } else if (keyword == "status") {
            begin_expected(4);
            current->has_status = true;
            char* end = nullptr;
            long value = std::strtol(rest.c_str(), &end, 10);
            // The empty text needs its own test, because strtol then stops at the terminator just
            // as it does after a complete number. Something like "12x" stops at the x.
            if (rest.empty() || *end != '\0' || value < 0 || value > 255) {
                fail(index, "a status is a number from 0 to 255");
            }
            current->status = static_cast<int>(value);
        } else {
            fail(index, "unknown section \"" + keyword + "\"");
        }
    }
    // The last section has no separator after it when "~~~ end" is absent, so it is stored here
    // before that fault is recorded.
    close_section();
    if (current != nullptr) fail(file.lines.size() - 1, "the last case has no \"~~~ end\"");
    return file;
}

RunResult run_case(const FixtureCase& c)
{
    // The folder has to exist until the run is over, as the working directory and possibly
    // standard input lie in it.
    TempFolder folder;
    for (const auto& [name, bytes] : c.files) folder.file(name, bytes);
    RunOptions options = c.options;
    // File operands are named relative to the case's own folder.
    options.cwd = folder.path.string();
    // The name may be any entry without a slash, so "." makes the folder itself standard input.
    if (!c.stdin_name.empty()) options.stdin_path = (folder.path / c.stdin_name).string();
    return run_pagetxt(c.args, c.input, options);
}

void append_section(std::vector<std::string>& lines, const std::string& header, const std::string& bytes)
{
    lines.push_back(std::string(separator) + " " + header);
    for (std::string& line : visible_lines(bytes)) lines.push_back(std::move(line));
}

/// The expected sections of `c` as the program's `result` fills them.
std::vector<std::string> expected_sections(const FixtureCase& c, const RunResult& result)
{
    std::vector<std::string> lines;
    // Standard output is written even when empty. The sections follow the order that read_fixture
    // demands, so a rewritten file can be read again.
    append_section(lines, "stdout", result.out);
    if (c.has_fd3 || !result.fd3.empty()) append_section(lines, "fd3", result.fd3);
    if (c.has_err || !result.err.empty()) append_section(lines, "stderr", result.err);
    if (c.has_status || result.status != 0) {
        lines.push_back(std::string(separator) + " status " + std::to_string(result.status));
    }
    return lines;
}

void report_difference(const std::string& file, const FixtureCase& c, const char* what,
                       const std::string& expected, const std::string& actual)
{
    // The raw bytes are compared; the escaped lines serve the message alone.
    if (expected == actual) return;
    // This failure does not end the test, so the other outputs and the remaining cases are still
    // checked.
    ADD_FAILURE_AT(file.c_str(), static_cast<int>(c.line))
        << "case \"" << c.name << "\": " << what << " differs (- expected, + actual)\n"
        << line_diff(visible_lines(expected), visible_lines(actual));
}

bool update_mode()
{
    const char* value = std::getenv("PAGETXT_UPDATE_FIXTURES");
    // Unset, empty and "0" mean off; any other value turns rewriting on.
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Reads the file, runs its cases in order and either compares each result or collects the
// rewritten lines. It returns void because the ASSERT macros leave the function with a plain
// return.
void run_fixture_file(const fs::path& path)
{
    const std::string shown = fs::relative(path, PAGETXT_SOURCE_DIR).string();
    // A dash would read as a negative pattern in a test filter.
    ASSERT_EQ(path.stem().string().find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
              std::string::npos)
        << shown << ": a fixture file is named in lower-case letters, digits and underscores";
    FixtureFile file = read_fixture(path);
    // One fault in the file stops it before any case runs, so a misread file is never rewritten.
    if (!file.error.empty()) {
        ADD_FAILURE_AT(shown.c_str(), static_cast<int>(file.error_line)) << file.error;
        return;
    }
    ASSERT_FALSE(file.cases.empty()) << shown << " holds no case";
    const bool updating = update_mode();
    std::vector<std::string> rewritten;
    // The copied index is the first line of the old file not yet taken over into the rewritten
    // one.
    std::size_t copied = 0, changed = 0;
    for (const FixtureCase& c : file.cases) {
        testing::ScopedTrace trace(shown.c_str(), static_cast<int>(c.line), "case \"" + c.name + "\"");
        RunResult result = run_case(c);
        if (result.signal != 0) {
            ADD_FAILURE_AT(shown.c_str(), static_cast<int>(c.line))
                << "case \"" << c.name << "\": ended by signal " << result.signal;
            // In update mode the copied index stays where it was, so the next copy carries this
            // case's old lines over unchanged.
            continue;
        }
        if (updating) {
            rewritten.insert(rewritten.end(), file.lines.begin() + static_cast<std::ptrdiff_t>(copied),
                             file.lines.begin() + static_cast<std::ptrdiff_t>(c.expected_begin));
            std::vector<std::string> fresh = expected_sections(c, result);
            // Passing both end positions makes a different number of lines count as a change too.
            if (!std::equal(fresh.begin(), fresh.end(),
                            file.lines.begin() + static_cast<std::ptrdiff_t>(c.expected_begin),
                            file.lines.begin() + static_cast<std::ptrdiff_t>(c.end_line))) {
                ++changed;
            }
            rewritten.insert(rewritten.end(), fresh.begin(), fresh.end());
            // The "~~~ end" line itself is not copied yet; it comes with the lines taken over for
            // the next case or with the rest of the file.
            copied = c.end_line;
            continue;
        }
        report_difference(shown, c, "standard output", c.out, result.out);
        report_difference(shown, c, "descriptor 3", c.fd3, result.fd3);
        report_difference(shown, c, "standard error", c.err, result.err);
        // A case without a status section is held to 0, the field's default.
        if (result.status != c.status) {
            ADD_FAILURE_AT(shown.c_str(), static_cast<int>(c.line))
                << "case \"" << c.name << "\": exit status " << result.status << ", expected "
                << c.status;
        }
    }
    // When no expected section changed, the file is left untouched.
    if (!updating || changed == 0) return;
    rewritten.insert(rewritten.end(), file.lines.begin() + static_cast<std::ptrdiff_t>(copied),
                     file.lines.end());
    std::string text;
    for (std::size_t k = 0; k < rewritten.size(); ++k) {
        text += rewritten[k];
        // The last line gets a line end only if the old file had one, so a rewrite makes no
        // difference there.
        if (k + 1 < rewritten.size() || file.final_line_end) text += '\n';
    }
    // Written whole and then renamed, so that a failed write leaves the file as it was.
    fs::path temporary = path;
    // This appends to the file name, giving "x.txt.new" in the same folder. The scan for fixtures
    // skips it, as its extension is not .txt.
    temporary += ".new";
    std::ofstream stream(temporary, std::ios::binary);
    stream << text;
    // Closing writes out what is still buffered, so the check below also sees a failure that shows
    // up only then.
    stream.close();
    ASSERT_TRUE(stream) << "cannot write " << temporary;
    fs::rename(temporary, path);
    std::cout << shown << ": rewrote the expected output of " << changed << " case(s)\n";
}

// Carries the path from registration to the run; reading and checking the file wait until the test
// body is called.
class FixtureFileTest : public testing::Test {
public:
    explicit FixtureFileTest(fs::path path) : path_(std::move(path)) {}
    void TestBody() override { run_fixture_file(path_); }

private:
    fs::path path_;
};

/// Stands in for the groups when the folder holds none, which is a fault.
class NoFixturesTest : public testing::Test {
public:
    explicit NoFixturesTest(fs::path folder) : folder_(std::move(folder)) {}
    void TestBody() override { FAIL() << "no fixture files (*.txt) in " << folder_; }

private:
    fs::path folder_;
};

/// One test per fixture file, so that ctest lists the groups.
[[maybe_unused]] const bool registered = [] {
    const fs::path folder = fs::path(PAGETXT_SOURCE_DIR) / "tests" / "fixtures";
    std::vector<fs::path> paths;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty range instead
    // of an exception, and the check for no paths below then takes over.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".txt") paths.push_back(entry.path());
    }
    // Directory order is unspecified; sorting gives the tests the same order everywhere.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::string name = path.stem().string();
        // The factory is called after this function has returned, so it captures the path by
        // value. Googletest takes ownership of the test it returns.
        testing::RegisterTest("Fixtures", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              [path]() -> testing::Test* { return new FixtureFileTest(path); });
    }
    // Without this a missing or empty folder would register nothing, and the lack of fixtures
    // would pass unnoticed.
    if (paths.empty()) {
        testing::RegisterTest("Fixtures", "Found", nullptr, nullptr, __FILE__, __LINE__,
                              [folder]() -> testing::Test* { return new NoFixturesTest(folder); });
    }
    return true;
}();

}  // namespace
