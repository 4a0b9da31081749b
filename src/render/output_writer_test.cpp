/*
 * Drives the byte-level writer through the shared test_run and compares its output and WriterState
 * counters. A test starts an InProcessRun, then changes settings or output state, sends bytes
 * through the writer's functions or feeds markup, and reads written() for what has gone out so far
 * or finish() for the output with an open last line ended. Unless a test changes the indentation,
 * a line with text starts with two spaces, and the expected strings and column counts include
 * them. The last test sends the same random text in bulk and byte by byte and requires equal
 * results.
 */
#include "render/output_writer.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "document/element_stack.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "in_process.h"

namespace {

// The cast makes bytes from 0x80 up arrive as 128 to 255, where a signed char would give negative
// values. Unlike in out_text_chars, a '\n' sent here ends the line instead of collapsing into a
// space.
void out_chars(const std::string& text)
{
    for (char c : text) out_char(test_run.render, static_cast<unsigned char>(c));
}

/// Document text a byte at a time, as `out_text` takes it in bulk.
void out_text_chars(const std::string& text)
{
    for (char c : text) out_text_char(test_run.render, static_cast<unsigned char>(c));
}

struct WrapCase {
    const char* name;
    std::int32_t width;
    const char* input;
    // The last '\n' comes from finish() ending the open line, not from the input.
    const char* lines;
};

TEST(Writer, WordWrap)
{
    RenderSettings& settings = test_run.render.settings;
    // Columns include the two of indentation: "  abcd efgh " fills 12, so "ijkl" moves. Before a
    // line is started the count is 0, so width 10 takes ten letters although their line then spans
    // 12. In the uneven case "  xy " is 5 columns and seven letters reach 12; those seven make a
    // line of 9, where three more reach 12, and so on. The closing "123" reaches 12 too, but no
    // byte follows it, so it stays behind "uvwxyz0". The tab case is 2 + 2 + 8 = 12.
    const WrapCase cases[] = {
        {"break after a space", 12, "abcd efgh ijkl", "  abcd efgh \n  ijkl\n"},
        {"word reaching the width moves", 12, "abcd efg ij", "  abcd efg \n  ij\n"},
        {"hyphen ends its line", 20, "well-known hyphen-ated words here",
         "  well-known hyphen-\n  ated words here\n"},
        {"indentation counts once written", 10, "abcdefghijklmnop",
         "\n  abcdefghij\n  klmnop\n"},
        {"long word cut in uneven pieces", 12, "xy abcdefghijklmnopqrstuvwxyz0123",
         "  xy \n  abcdefg\n  hij\n  klmnopq\n  rst\n  uvwxyz0123\n"},
        {"line end flushes the word", 77, "foo bar\nbaz", "  foo bar\n  baz\n"},
        {"tab is a break byte of width 8", 12, "ab\tcd ef", "  ab\t\n  cd ef\n"},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun run;
        settings.wrap_words = true;
        settings.term_width = c.width;
        out_chars(c.input);
        EXPECT_EQ(run.finish(), c.lines);
    }
}

TEST(Writer, WordLongerThanTheBufferIsForcedOut)
{
    RenderSettings& settings = test_run.render.settings;
    InProcessRun run;
    settings.wrap_words = true;
    settings.term_width = 5000;
    // 1100 letters never reach a width of 5000, so only the limit of the pending word can cut
    // here. The other 77 bytes still fit on the line, hence no second break.
    out_chars(std::string(1100, 'a'));
    // Before the 1024th byte: a line end (here ending an empty line), then
    // the 1023 bytes collected at the start of the new line.
    EXPECT_EQ(run.finish(), "\n  " + std::string(1100, 'a') + "\n");
}

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
/// code points past U+10FFFF).
bool valid_utf8(const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        // 80 to BF cannot start a character, and C0 and C1 could only start an overlong form, so
        // they get length 0. F5 and up would pass U+10FFFF.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3
                           : lead < 0xF5 ? 4 : 0;
        // A character cut off by the end of the string fails here, which is how a line break
        // inside one shows up.
        if (length == 0 || i + length > bytes.size()) return false;
        // The mask drops the length marker: 0x7F >> 2 is 0x1F, so C3 A9 gives 3, then 3 << 6 |
        // 0x29 = 0xE9.
        std::uint32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code_point = code_point << 6 | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length: E0 80 80 decodes to 0,
        // below 0x800, and is refused as overlong.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code_point < least[length] || code_point > 0x10FFFF ||
            (code_point >= 0xD800 && code_point < 0xE000)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Each call is a complete run with word wrap on, so callers can compare the results of two calls.
std::string wrapped(const std::string& text, std::int32_t width)
{
    RenderSettings& settings = test_run.render.settings;
    InProcessRun run;
    settings.wrap_words = true;
    settings.term_width = width;
    out_chars(text);
    return run.finish();
}

TEST(Writer, CharacterWrapsAsOneByteWould)
{
    // Each text with "#" for one character is wrapped as itself and with the
    // character in place of every "#": the lines must be the same. Only for
    // the two-byte forms counted without decoding; the measured characters
    // have tests of their own.
    const char* texts[] = {"abcdefghi#jk", "#########################", "ab# #cd#ef-#gh# ij",
                           "x ##-## abcdefgh#ijklmno#pq"};
    const char* characters[] = {"\xC3\xA9", "\xCB\x86"};
    for (const char* character : characters) {
        for (const char* text : texts) {
            // Widths 1 and 2 are no wider than the indentation, which covers lines that are full
            // before their first character.
            for (std::int32_t width = 1; width <= 14; ++width) {
                SCOPED_TRACE(testing::Message() << text << " with " << character << ", width "
                                                << width);
                std::string twin = wrapped(text, width);
                std::string expected;
                for (char c : twin) {
                    if (c == '#') expected += character; else expected += c;
                }
                std::string utf8 = text;
                // Ends because neither character contains a '#', so each pass leaves one fewer.
                for (std::size_t at; (at = utf8.find('#')) != std::string::npos;) {
                    utf8.replace(at, 1, character);
                }
                ASSERT_EQ(wrapped(utf8, width), expected);
            }
        }
    }
    // Nine letters and the accented one make 10 columns from 11 bytes; a count of bytes would
    // break too early.
    EXPECT_EQ(wrapped("abcdefghi\xC3\xA9jk", 10), "\n  abcdefghi\xC3\xA9\n  jk\n");
}

TEST(Writer, BufferCutKeepsACharacterWhole)
{
    // A character straddling the end of the full word buffer, at every
    // offset, for each length: the bytes of the unfinished character stay
    // with the next piece, so the next cut cannot split it.
    const std::string characters[] = {"\xC3\xA9", "\xE6\x96\x87", "\xF0\x9F\x98\x80"};
    for (const std::string& character : characters) {
        // The first byte of the character still fits and its last does not. That is one offset for
        // a two-byte character and three for a four-byte one.
        for (std::size_t before = kWordMax - character.size() + 1; before < kWordMax; ++before) {
            SCOPED_TRACE(testing::Message() << character.size() << "-byte character after "
                                            << before << " bytes");
            std::string text = std::string(before, 'a') + character + "bcd";
            // Indentation, letters and at least one column for the character reach this width, so
            // the character cannot stay behind the letters. The letters alone do not reach it, so
            // the first cut comes from the buffer.
            std::string out = wrapped(text, static_cast<std::int32_t>(before) + 3);
            std::size_t start = 0;
            for (std::size_t end; (end = out.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                EXPECT_TRUE(valid_utf8(out.substr(start, end - start))) << "line at " << start;
            }
            // The 7 is three bytes for the line end and indentation plus four for "bcd\n".
            EXPECT_EQ(out.substr(out.size() - character.size() - 7), "\n  " + character + "bcd\n");
        }
    }
    // The 1022 letters and C3 make up the 1023 bytes collected, so C3 has to be carried over to
    // meet its A9. The literal is split because b is a hex digit and would extend the escape.
    std::string cut = wrapped(std::string(1022, 'a') + "\xC3\xA9" "b", 1025);
    EXPECT_EQ(cut, "\n  " + std::string(1022, 'a') + "\n  \xC3\xA9" "b\n");
}

TEST(Writer, WrappedParagraphsStayValidUtf8)
{
    RenderSettings& settings = test_run.render.settings;
    // Scripts without spaces (one long word), and with short and long words.
    std::string cjk, cyrillic, accented;
    // Four characters of 3, 3, 3 and 4 bytes, 780 bytes in all without a space or hyphen, so the
    // breaks have to come from cutting the word.
    for (int i = 0; i < 60; ++i) cjk += "\xE6\x96\x87\xE5\xAD\x97\xE3\x81\x82\xF0\xA0\x80\x8B";
    for (int i = 0; i < 40; ++i) cyrillic += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ";
    cyrillic += std::string(30, 'x') + "\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6-\xD0\xB6\xD0\xB6";
    for (int i = 0; i < 30; ++i) accented += "d\xC3\xA9j\xC3\xA0-vu \xC3\xA9l\xC3\xA8ve na\xC3\xAF" "f\xC3\xA9 ";
    for (const std::string& text : {cjk, cyrillic, accented}) {
        for (std::int32_t width = 5; width <= 80; ++width) {
            SCOPED_TRACE(testing::Message() << "width " << width << ": " << text.substr(0, 12));
            InProcessRun run;
            settings.wrap_words = true;
            settings.term_width = width;
            // The second copy sits inside an element. Only validity is asserted, not where the
            // lines break.
            run.feed("<p>" + text + "</p><p><b>" + text + "</b></p>");
            ASSERT_TRUE(valid_utf8(run.finish()));
        }
    }
}

TEST(Writer, DirectModeCollapsesWhiteSpace)
{
    InProcessRun run;
    // Leading white space vanishes, the mixed run between the letters becomes one space, and so
    // does the trailing pair, which the end of the run does not trim.
    out_text_chars("  a \t\n b  ");
    EXPECT_EQ(run.finish(), "  a b \n");

    InProcessRun pieces;
    out_text_chars("a");
    out_text_chars(" b");
    // A line end through out_char is real, unlike the '\n' in the collapsed text above, and puts
    // the next text at a line start.
    out_char(test_run.render, '\n');
    out_text_chars(" c\x01\x7f");  // no space at the start of a line; controls dropped
    EXPECT_EQ(pieces.finish(), "  a b\n  c\n");
}

TEST(Writer, ColumnsPerByte)
{
    WriterState& output = test_run.render.output;
    struct Case {
        const char* bytes;
        // Includes the indentation: "a\tb" is 2 + 1 + 8 + 1 = 12.
        std::int64_t columns;
    } cases[] = {
        {"a", 3},
        {"a\t", 11},  // a leading tab would be dropped
        {"a\tb", 12},
        {"\xC3\xA9", 3},          // two bytes, one column
        {"\xF0\x9F\x98\x80", 3},  // four bytes, one column
        {"\xFF", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        InProcessRun run;
        out_chars(c.bytes);
        EXPECT_EQ(output.line_columns, c.columns);
        // line_chars counts bytes, so the four-byte character gives 6 here against 3 columns.
        EXPECT_EQ(output.line_chars, static_cast<std::int64_t>(2 + std::string(c.bytes).size()));
    }
}

TEST(Writer, PlainRunStopsAtTheFirstControl)
{
    WriterState& output = test_run.render.output;
    // Preformatted text goes out in runs up to a control byte: at every
    // offset of a run longer than the wide loop's step, with characters
    // of one to four bytes and stray high bytes before it.
    const std::string filler = "ab\xC3\xA9\xE2\x82\xAC~\xF0\x9F\x98\x80 \xFF\x80z";
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string run;
        while (run.size() < length) run += filler;
        run.resize(length);
        // at == length leaves the text without a stop, so the run must end at its end pointer.
        for (std::size_t at = 0; at <= length; ++at) {
            for (char stop : {'\t', '\n', '\x01', '\x7f', '\0'}) {
                std::string text = run;
                if (at < length) text[at] = stop;
                SCOPED_TRACE(testing::Message() << "length " << length << ", stop at " << at);
                InProcessRun process;
                const auto* from = reinterpret_cast<const unsigned char*>(text.data());
                const unsigned char* stopped = write_plain_run(test_run.render, from, from + text.size());
                ASSERT_EQ(stopped - from, static_cast<std::ptrdiff_t>(at));
                std::int64_t columns = 0;
                // A byte adds a column unless it has the form 10xxxxxx: "ab" with a two-byte
                // character is 3 columns, a stray FF is one and a stray 80 none.
                for (std::size_t i = 0; i < at; ++i) columns += (text[i] & 0xC0) != 0x80;
                // An empty run must not write even the indentation.
                if (at == 0) {
                    EXPECT_EQ(process.written(), "");
                    continue;
                }
                EXPECT_EQ(process.written(), "  " + text.substr(0, at));
                EXPECT_EQ(output.line_chars, static_cast<std::int64_t>(2 + at));
                EXPECT_EQ(output.line_columns, 2 + columns);
            }
        }
    }
}

TEST(Writer, LineEndsAreCountedBeforeTextAndWrittenAfter)
{
    WriterState& output = test_run.render.output;
    InProcessRun run;
    out_chars("\n\n");
    EXPECT_EQ(run.written(), "");
    // The count is one less than the line ends in a row: two give 1 here, and the three after "x"
    // give 2.
    EXPECT_EQ(output.newline_run, 1);
    EXPECT_TRUE(output.after_newline);

    out_chars(" \tx\n\n\n");
    EXPECT_EQ(run.written(), "  x\n\n\n");
    EXPECT_EQ(output.newline_run, 2);
    out_char(test_run.render, 'y');
    EXPECT_EQ(output.newline_run, 0);
    EXPECT_FALSE(output.after_newline);
}

TEST(Writer, ControlBytesAreDropped)
{
    InProcessRun run;
    std::string controls;
    for (int b = 1; b < 32; ++b) {
        if (b != '\t' && b != '\n') controls += static_cast<char>(b);
    }
    controls += '\x7f';
    // The NUL is appended as a char because a C string would end at it.
    out_chars(std::string("a") + '\0' + controls + "\tb");
    EXPECT_EQ(run.finish(), "  a\tb\n");
}

TEST(Writer, ControlByteEndsLeadingSpaceSkipping)
{
    InProcessRun run;
    // The first space is dropped as leading. The control byte writes nothing but ends the
    // skipping, so the second space is kept: two of indentation plus one.
    out_chars(std::string(" \x01 x"));
    EXPECT_EQ(run.finish(), "   x\n");
}

TEST(Writer, IndentationNeverNegative)
{
    struct Case {
        // Added to the base of two: 4 gives six spaces, -2 gives none, and -5 is held at none as
        // well.
        std::int32_t indent;
        const char* line;
    } cases[] = {{0, "  x\n"}, {4, "      x\n"}, {-2, "x\n"}, {-5, "x\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indent);
        InProcessRun run;
        test_run.render.output.indent_width = c.indent;
        out_char(test_run.render, 'x');
        EXPECT_EQ(run.finish(), c.line);
    }
}

TEST(Writer, EveryByteMarksTheCurrentElement)
{
    InProcessRun run;
    run.feed("<b>");
    out_char(test_run.render, ' ');  // dropped, but still counts
    // Entry 0 is the root and entry 1 the open b: only the innermost element is marked.
    EXPECT_TRUE(test_run.render.stack_storage.elements[1].has_output);
    EXPECT_FALSE(test_run.render.stack_storage.elements[0].has_output);
}

TEST(Writer, CurrentIndentSumsTheOpenElements)
{
    // An element's indent is set while it is the current one.
    InProcessRun run;
    run.feed("<a>");
    test_run.render.stack_storage.elements[1].indent = 2;
    run.feed("<b>");
    test_run.render.stack_storage.elements[2].indent = -2;
    run.feed("<c>");
    test_run.render.stack_storage.elements[3].indent = 6;
    // 2 - 2 + 6 = 6; closing c takes its 6 away and leaves 2 - 2 = 0.
    EXPECT_EQ(current_indent(test_run.render), 6);
    run.feed("</c>");
    EXPECT_EQ(current_indent(test_run.render), 0);
}

TEST(Writer, FormatIsCutAt255Bytes)
{
    InProcessRun run;
    // The full text is 300 + 1 + 4 = 305 bytes and its first 255 are all x, so the separator and
    // the number are lost.
    out_format(test_run.render, "%s|%4zu", std::string(300, 'x').c_str(), std::size_t{7});
    EXPECT_EQ(run.finish(), "  " + std::string(255, 'x') + "\n");

    InProcessRun numbers;
    out_char(test_run.render, 'x');
    out_format(test_run.render, "%4zu.", std::size_t{12});
    EXPECT_EQ(numbers.finish(), "  x  12.\n");
}

TEST(Styles, NothingWithoutAnsi)
{
    InProcessRun run;
    // ansi_enabled stays as the run starts it. Styles, raw text and style codes must then write
    // nothing, and current_style must not record the refused style.
    apply_style(test_run.render, kStyleBold | kStyleReverse);
    put_raw(test_run.render, "\033[7m");
    write_style_codes(test_run.render, kStyleBold);
    out_char(test_run.render, 'x');
    EXPECT_EQ(test_run.render.output.current_style, 0u);
    EXPECT_EQ(run.finish(), "  x\n");
}

TEST(Styles, SwitchOnsComeFirstInTableOrder)
{
    struct Case {
        const char* name;
        TextStyle from;
        TextStyle to;
        // Only differences are sent, so bold on both sides yields no code. Bold to underline is 4
        // (on) and then 22 (off), while an empty target is one reset, 0, instead of separate
        // switch-offs.
        const char* codes;
    } cases[] = {
        {"bold to underline", kStyleBold, kStyleUnderline, "\033[4m\033[22m"},
        {"all on", 0, 0x3f, "\033[1m\033[3m\033[4m\033[5m\033[7m\033[9m"},
        {"all off but blink", 0x3f, kStyleBlink, "\033[22m\033[23m\033[24m\033[27m\033[29m"},
        {"strike and italic swap", kStyleStrike | kStyleBold, kStyleItalic | kStyleBold,
         "\033[3m\033[29m"},
        {"to nothing resets", kStyleItalic | kStyleReverse, 0, "\033[0m"},
        {"no change", kStyleBold, kStyleBold, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun run;
        test_run.render.settings.ansi_enabled = true;
        apply_style(test_run.render, c.from);
        // Leaves out the codes that set up the first style, so that just the switch is compared.
        std::size_t before = run.written().size();
        apply_style(test_run.render, c.to);
        EXPECT_EQ(run.written().substr(before), c.codes);
        EXPECT_EQ(test_run.render.output.current_style, c.to);
    }
}

TEST(Styles, IndentationIsNeverStyled)
{
    InProcessRun run;
    test_run.render.settings.ansi_enabled = true;
    apply_style(test_run.render, kStyleUnderline | kStyleBold);
    out_chars("x\ny");
    // The first codes go out at once, before any line is started. Each line start then resets the
    // style for the two spaces and switches it on again after them, and the run ends with a reset.
    EXPECT_EQ(run.finish(),
              "\033[1m\033[4m"
              "\033[0m  \033[1m\033[4mx\n"
              "\033[0m  \033[1m\033[4my\n"
              "\033[0m");
}

TEST(Styles, EscapesStayInsideThePendingWord)
{
    RenderSettings& settings = test_run.render.settings;
    WriterState& output = test_run.render.output;
    InProcessRun run;
    settings.ansi_enabled = true;
    settings.wrap_words = true;
    settings.term_width = 8;
    out_chars("ab");
    apply_style(test_run.render, kStyleBold);
    out_chars("cd ");
    // The line starts with bold in force, so its start switches bold on too.
    EXPECT_EQ(run.written(), "\033[0m  \033[1mab\033[1mcd ");
    // 2 + 2 + 3 = 7, as escapes take no columns. line_chars adds the 4 bytes of the escape held in
    // the word, but not those written by the line start.
    EXPECT_EQ(output.line_columns, 7);
    EXPECT_EQ(output.line_chars, 11);
    // 7 columns and the first letter reach 8, so the new line starts with bold still in force. The
    // switch to 0 comes later and is held behind "efgh".
    out_chars("efgh");
    apply_style(test_run.render, 0);
    EXPECT_EQ(run.finish(),
              "\033[0m  \033[1mab\033[1mcd \n\033[0m  \033[1mefgh\033[0m\n");
}

TEST(Styles, OverlongRawTextIsDroppedWhenWrapping)
{
    RenderSettings& settings = test_run.render.settings;
    WriterState& output = test_run.render.output;
    InProcessRun run;
    settings.ansi_enabled = true;
    settings.wrap_words = true;
    out_chars("ab");
    put_raw(test_run.render, std::string(1023, 'z').c_str());  // flushes "ab", still cannot fit: dropped
    EXPECT_EQ(run.written(), "  ab");
    EXPECT_EQ(output.word_len, 0);
    // With nothing pending 1022 bytes fit, one less than the text dropped above, and they wait in
    // the word instead of going out.
    put_raw(test_run.render, std::string(1022, 'y').c_str());
    EXPECT_EQ(output.word_len, 1022);
}

TEST(Styles, RunEndResetsAStyleStillInForce)
{
    RenderSettings& settings = test_run.render.settings;
    InProcessRun run;
    settings.ansi_enabled = true;
    settings.wrap_words = true;
    run.feed("<u>x");
    // Underline is switched on twice: by the line start, which finds it in force, and by the code
    // the start tag left in the pending word.
    EXPECT_EQ(run.finish(), "\033[0m  \033[4m\033[4mx\n\033[0m");
    EXPECT_EQ(test_run.render.output.current_style, 0u);
}

}  // namespace

namespace {

// The bytes written and the writer state left behind, so that two ways of sending the same text
// can be compared.
struct TextRunResult {
    std::string out;
    std::int64_t line_chars, line_columns, newline_run;
    std::uint32_t space_state;
    bool after_newline, skip_leading_space, has_output;
};

/// `text` written after `prefix`, with word wrap at `wrap_width` unless it is 0.
TextRunResult write_text_after(const std::string& prefix, const std::string& text, bool in_bulk,
                               std::int32_t wrap_width)
{
    RenderSettings& settings = test_run.render.settings;
    WriterState& output = test_run.render.output;
    InProcessRun run;
    settings.wrap_words = wrap_width > 0;
    if (wrap_width > 0) settings.term_width = wrap_width;
    // Fed after the settings are made, so the prefix is wrapped by the same rules as the text.
    run.feed(prefix);
    if (in_bulk) {
        out_text(test_run.render, text.data(), text.size());
    } else {
        out_text_chars(text);
    }
    // Pushes out a word still pending so that it shows in written(). finish() would end the line,
    // and the counters are wanted as the text left them.
    flush_reflow_line(test_run.render);
    return {run.written(),         output.line_chars,      output.line_columns,
            output.newline_run,    output.space_state,     output.after_newline,
            output.skip_leading_space, current_element(test_run).has_output};
}

TEST(Writer, TextInBulkIsByteByByte)
{
    // Every shortcut of out_text against out_text_char, from the states
    // that text and tags leave behind, with and without word wrap, across
    // the stream's block boundary.
    std::uint32_t seed = 7;
    // A linear congruential generator with a fixed seed, so a failing round can be repeated. The
    // high half is used because the low bits of such a generator have short periods.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const std::string pieces[] = {"a",  "b",    " ",    "  ",         "\t", "\n", "a-b",
                                  "\r", "\x01", "\x7f", "\xc3\xa9",   "-",  "~", "\xe6\x96\x87", "\xf0\x9f\x98\x80", "\xa9",
                                  std::string(1, '\0'), "xyzw1234", "one two three ",
                                  std::string(1100, 'w'),
                                  // UTF-8 of every length, and stray high bytes.
                                  "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x80", "\xbf", "\xff",
                                  "caf\xc3\xa9 na\xc3\xafve d\xc3\xa9j\xc3\xa0"};
    const char* prefixes[] = {"", "<p>x", "<p>x ", "<br>", "<p>x<br>", "<ul><li>"};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Eight of the 4000 rounds (0, 500, up to 3500) take 30000 pieces for the block boundary;
        // the others take 1 to 40.
        std::uint32_t count = round % 500 == 0 ? 30000 : 1 + next(40);
        for (std::uint32_t i = 0; i < count; ++i) text += pieces[next(std::size(pieces))];
        std::string prefix = prefixes[next(std::size(prefixes))];
        // 2000 columns: a word reaches the most the pending word holds.
        const std::int32_t widths[] = {0, 0, 1, 2, 7, 20, 77, 2000};
        // 0 fills two of the eight entries, so about a quarter of the rounds run without word
        // wrap.
        std::int32_t width = widths[next(std::size(widths))];
        TextRunResult bulk = write_text_after(prefix, text, true, width);
        TextRunResult single = write_text_after(prefix, text, false, width);
        SCOPED_TRACE(testing::Message() << "round " << round << ", after \"" << prefix
                                        << "\", wrap width " << width);
        // Different output stops the test at once, while the state checks below report each
        // difference.
        ASSERT_EQ(bulk.out, single.out);
        EXPECT_EQ(bulk.line_chars, single.line_chars);
        EXPECT_EQ(bulk.line_columns, single.line_columns);
        EXPECT_EQ(bulk.newline_run, single.newline_run);
        EXPECT_EQ(bulk.space_state, single.space_state);
        EXPECT_EQ(bulk.after_newline, single.after_newline);
        EXPECT_EQ(bulk.skip_leading_space, single.skip_leading_space);
        EXPECT_EQ(bulk.has_output, single.has_output);
    }
}

}  // namespace
