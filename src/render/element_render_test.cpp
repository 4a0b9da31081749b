/*
 * Exercises rendering at two levels: the list-number helpers are called directly with tables of
 * cases, while layout, attribute capture and raw text are checked by feeding HTML to an in-process
 * run. Such a run works on the global `test_run`, so a test makes an `InProcessRun`, feeds it, and
 * then reads the state from that global or the text from the run. Tags left unclosed at the end of
 * the input keep their elements on the stack for inspection. The last test renders the same input
 * through two byte readers and compares the results.
 */
#include "render/element_render.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "document/element_stack.h"
#include "in_process.h"
#include "driver/run.h"
#include "render/output_writer.h"
#include "select/selection.h"
#include "tokenizer/byte_source.h"
#include "tokenizer/raw_text.h"

namespace {

// Position 0 is the root, so the first tag fed is at 1. The reference is into the live stack, not
// a copy, so look elements up after the feed they belong to.
const OpenElement& element(std::int32_t position)
{
    return test_run.render.stack_storage.elements[static_cast<std::size_t>(position)];
}

TEST(ElementRender, IdAndClassesAreCutCopies)
{
    InProcessRun run;
    test_run.document.selection.selectors_active = true;  // only selectors read them
    test_run.document.capture.read_names = true;
    run.feed("<div id='" + std::string(300, 'i') + "' class='" + std::string(1100, 'c') +
             "'><span id=a id=b class='x y'><b>");
    // Up to 255 and 1023 characters are kept, so 300 and 1100 are both cut. The cut copy must
    // still end in a NUL, since a string is built from it here.
    EXPECT_EQ(std::string(element(1).id), std::string(255, 'i'));
    EXPECT_EQ(std::string(element(1).classes), std::string(1023, 'c'));
    EXPECT_STREQ(element(2).id, "a");  // the first one counts
    EXPECT_STREQ(element(2).classes, "x y");
    // The b has no attributes: empty strings show that the span's id and classes do not carry over
    // to the next element.
    EXPECT_STREQ(element(3).id, "");
    EXPECT_STREQ(element(3).classes, "");
}

TEST(ElementRender, ChildCounts)
{
    InProcessRun run;
    // The total of 4 is p, i, svg and b. The visible 2 are i and b, so the svg is counted as the
    // hidden p is.
    run.feed("<div><p hidden></p><script>x</script><style></style><i></i><svg></svg><b>");
    ASSERT_EQ(run.open_elements(), "div/b");
    // Script and style are not counted; hidden children only in the total.
    EXPECT_EQ(element(1).child_count, 4u);
    EXPECT_EQ(element(1).visible_child_count, 2u);
    EXPECT_EQ(element(0).child_count, 1u);
}

TEST(ListNumbers, IntegersAsBrowsersReadThem)
{
    const struct {
        const char* text;
        bool parses;
        std::int32_t value;
    } cases[] = {
        {"5", true, 5},           {" \t\n\f\r7", true, 7},       {"+3", true, 3},
        {"-3", true, -3},         {"0", true, 0},                  {"-0", true, 0},
        {"12abc", true, 12},      {"4 5", true, 4},                {"007", true, 7},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},           {" ", false, 0},                 {"x5", false, 0},
        {"+", false, 0},          {"+-1", false, 0},               {"- 1", false, 0},
        {"\x0b" "1", false, 0},   {"\xc2\xa0" "1", false, 0},      {"1e3", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No case has the value 42, so finding it afterwards shows that a failed parse wrote
        // nothing.
        std::int32_t value = 42;
        EXPECT_EQ(parse_list_integer(c.text, value), c.parses);
        EXPECT_EQ(value, c.parses ? c.value : 42);
    }
}

TEST(ListNumbers, TypesAreComparedExactly)
{
    // 'x' is not a list type, so getting it back can only mean the fallback was used.
    for (const char* type : {"1", "a", "A", "i", "I"}) EXPECT_EQ(list_type_of(type, 'x'), type[0]);
    for (const char* type : {"", "b", "ii", " a", "a ", "0", "disc"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(list_type_of(type, 'x'), 'x');
    }
}

TEST(ListNumbers, MarkersOfEachType)
{
    // Letters have no zero: 26 one-letter and 676 two-letter markers make 702, "zz", so 703 is
    // "aaa". The smallest 64-bit number takes 20 characters, which with the NUL fits the buffer of
    // 24.
    const struct {
        std::int64_t number;
        char type;
        const char* text;
    } cases[] = {
        {1, '1', "1"},      {-12, '1', "-12"},      {0, '1', "0"},
        {1, 'a', "a"},      {26, 'a', "z"},         {27, 'a', "aa"},      {52, 'a', "az"},
        {53, 'a', "ba"},    {702, 'a', "zz"},       {703, 'a', "aaa"},    {28, 'A', "AB"},
        {0, 'a', "0"},      {-3, 'A', "-3"},
        {1, 'i', "i"},      {4, 'i', "iv"},         {9, 'i', "ix"},       {14, 'i', "xiv"},
        {40, 'i', "xl"},    {90, 'i', "xc"},        {400, 'i', "cd"},     {1994, 'I', "MCMXCIV"},
        {3888, 'i', "mmmdccclxxxviii"},             {3999, 'I', "MMMCMXCIX"},
        {4000, 'i', "4000"}, {0, 'I', "0"},         {-1, 'i', "-1"},
        {8589934590, 'a', "aatyhwup"}, {INT64_MIN, '1', "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + c.type);
        char text[kListNumberSize];
        EXPECT_EQ(format_list_number(c.number, c.type, text), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
    }
}

TEST(ElementRender, BlankLinesAreCountedAndCollapse)
{
    WriterState& output = test_run.render.output;
    InProcessRun run;
    run.feed("a");
    // The "a" left the run at 0, so two line ends go out: the first closes its line and the second
    // makes one blank line.
    ensure_blank_lines(test_run.render, 2);
    EXPECT_EQ(output.newline_run, 2);
    EXPECT_TRUE(output.after_newline);
    EXPECT_EQ(output.line_chars, 0);
    ensure_blank_lines(test_run.render, 1);  // already there
    ensure_blank_lines(test_run.render, 0);
    EXPECT_EQ(run.written(), "  a\n\n");
    // An ordinary line end after them is one more blank line.
    out_char(test_run.render, '\n');
    // `ensure_blank_lines` left `after_newline` set, which is why this line end raises the run
    // from 2 to 3.
    EXPECT_EQ(output.newline_run, 3);
}

TEST(ElementRender, ScriptContentSkippedThenTheSourceComesBack)
{
    InProcessRun run;
    run.feed("<script>");
    EXPECT_EQ(test_run.token_handlers.read_byte, raw_text_read);
    EXPECT_EQ(run.open_elements(), "");

    // Read directly: the first byte given is the one after the end tag.
    const std::string rest = "a<b></SCRIPT>xy";
    TokenHandlers* record = &test_run.token_handlers;
    source_open_memory(record->source, rest.data(), rest.size());
    // One call passes over "a<b></SCRIPT>", matching the end tag despite its capitals, and puts
    // the ordinary reader back before it returns.
    EXPECT_EQ(raw_text_read(record), 'x');
    EXPECT_EQ(record->read_byte, source_read_byte);
    EXPECT_EQ(record->read_byte(record), 'y');
}

TEST(ElementRender, RawTextEndsWithTheInput)
{
    InProcessRun run;
    run.feed("<style>p {");
    EXPECT_EQ(test_run.token_handlers.read_byte, raw_text_read);
    TokenHandlers* record = &test_run.token_handlers;
    // Asked twice, because the end of the input has to be reported again on a repeated read.
    EXPECT_EQ(raw_text_read(record), -1);
    EXPECT_EQ(raw_text_read(record), -1);
    EXPECT_EQ(run.finish(), "");
}

}  // namespace

namespace {

const std::string* slot_input = nullptr;
std::size_t slot_position = 0;

/// One byte at a time through the slot: the raw-text reader cannot look ahead in a block.
int slot_read_byte(TokenHandlers*)
{
    if (slot_position >= slot_input->size()) return -1;
    // Going through unsigned char makes byte 0xFF come out as 255, which cannot be taken for the
    // -1 of the end.
    return static_cast<unsigned char>((*slot_input)[slot_position++]);
}

std::string rendered(const std::string& html, bool through_slot)
{
    InProcessRun run;
    if (through_slot) {
        // Only the address is kept, so the caller's string has to outlive the parse, as it does
        // here.
        slot_input = &html;
        slot_position = 0;
        test_run.token_handlers.read_byte = slot_read_byte;
        parse_document(&test_run.token_handlers);
    } else {
        run.feed(html);
    }
    return run.finish();
}

TEST(ElementRender, RawTextFromTheBlockAsByteByByte)
{
    // Script content that the reader skips ahead in, with near misses of its
    // end tag at every offset and the input ending anywhere.
    const char* const misses[] = {"<", "</", "</scr", "</scriptx", "<</script", "</script",
                                  "</SCRIPT", "</script/", "</script a=1"};
    // Lengths 0 to 40 give 861 placements for each string. The two readers are compared with each
    // other, not with fixed text, so the check holds whether or not a string closes the script.
    for (const char* miss : misses) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string content(length, 'x');
                content.insert(at, miss);
                std::string html = "<p>a<script>" + content + "</script>b<style>s</style>c";
                SCOPED_TRACE(html);
                ASSERT_EQ(rendered(html, false), rendered(html, true));
                std::string cut = "<p>a<script>" + content;
                ASSERT_EQ(rendered(cut, false), rendered(cut, true));
            }
        }
    }
}

}  // namespace
