/*
 * Exercises the stack of open elements mostly from outside: markup is fed through an InProcessRun,
 * and the tests then read the stack, its slots and the writer's state out of the shared test_run.
 * Fixed cases pin down which elements a piece of markup leaves open. Pseudo-random tag soup then
 * checks the counts, the nearest-element records and the index of unknown names against plain
 * walks down the slots. The depth limit is tested in child processes, since reaching it ends the
 * run there with an exit status. The last tests work on TextBuffer alone, without a run.
 */
#include "document/element_stack.h"

#include <array>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/run.h"
#include "driver/settings.h"
#include "render/element_render.h"
#include "in_process.h"
#include "render/output_writer.h"
#include "select/selection.h"

namespace {

// One row of the table below. The open elements are written as a path joined by slashes, and an
// empty path means that just the root entry is left.
struct StackCase {
    const char* name;
    const char* html;
    const char* open;  ///< the elements left open, outermost first
};

// Each case pins a rule of implied_end, layout_end or innermost_open by the path it leaves.
TEST(ElementStack, ImpliedClosingAndMatching)
{
    // Two traces show how the searches decide. With table, tr and td at 1, 2 and 3, a new td finds
    // near.td 3 above near.table_row 2, so everything from 3 is closed. With a second table at 4,
    // a new tr finds near.tr 2 below near.table 4, so unless_stopped gives -1 and nothing closes.
    const StackCase cases[] = {
        {"li closes li", "<ul><li>a<li>b", "ul/li"},
        {"list end closes the open item", "<ul><li>a<li>b</ul>", ""},
        {"li search stops at a list", "<ul><li><ol><li>", "ul/li/ol/li"},
        {"p closes p anywhere", "<p><table><tr><td><p>", "p"},
        {"p closes p through a list item", "<p><li><p>", "p"},
        {"td closes td", "<table><tr><td>a<td>b", "table/tr/td"},
        {"td does not close th", "<table><tr><th>a<td>b", "table/tr/th/td"},
        {"th closes a current th", "<table><tr><th>a<th>b", "table/tr/th"},
        {"th closes no th below", "<table><tr><th><b>x<th>", "table/tr/th/b/th"},
        {"tr closes the open cells", "<table><tr><td>a<th>b<tr>", "table/tr"},
        {"tr search stops at a table", "<table><tr><td><table><tr>", "table/tr/td/table/tr"},
        {"dt does not close dt", "<dl><dt>a<dt>b", "dl/dt/dt"},
        {"dt closes dd", "<dl><dd>a<dt>", "dl/dt"},
        {"dd closes dd or dt", "<dl><dt>a<dd>b<dd>c", "dl/dd"},
        {"option closes option", "<select><option>a<option>b", "select/option"},
        {"option search stops at a select", "<option><select><option>", "option/select/option"},
        {"block closes p", "<p>a<div>", "div"},
        {"block closes p below other elements", "<p><span><b><div>", "div"},
        {"dt closes no p", "<p><dt>", "p/dt"},
        {"list closes p", "<p>a<ul>", "ul"},
        {"list closes p through an item", "<p><li><ul>", "ul"},
        {"nested list", "<ul><li><ul>", "ul/li/ul"},
        {"heading closes no p", "<p><h1>", "p/h1"},
        {"same optional tag closes when current", "<html><head><head>", "html/head"},
        {"optional tag below is left", "<table><tbody><tr><tbody>", "table/tbody/tr/tbody"},
        {"unknown tags nest", "<foo><foo>", "foo/foo"},
        {"end tag in capitals", "<div><span></DIV>", ""},
        {"unknown tag closed in any case", "<Foo><x></fOO>", ""},
        {"end tag skipping open elements", "<b><i><u></i>", "b"},
        {"stray end tags", "</p></foo></td><b></li>", "b"},
        {"void end tag ignored", "<x></br></img>", "x"},
        {"table end closes the cell and drops the row", "<table><tr><td>x</table>", ""},
        {"select end closes the option", "<select><option>a</select>", ""},
        {"definition list end closes dd", "<dl><dt>a<dd><p>b</dl>", ""},
        {"block end closes p anywhere", "<div><p><span></div>", ""},
        {"row end closes the cell", "<tr><td><b></tr>", ""},
        {"pre end closes only by name", "<pre><p></pre>", ""},
        // The div closes the p below the dt: the end tag dt closes both by the
        // block rule, and the loop goes on with the name "p" still stored in
        // a slot already closed.
        {"implied closing by names in closed slots", "<p><dt><div>", "div"},
        // The end tag dt closes the inner colgroup with the rest; the name
        // "colgroup" left in its closed slot then closes the outer one.
        {"a closed slot's name closes an element further down",
         "<colgroup><p><colgroup><DT><div>", "div"},
        {"element names are lower-cased", "<DiV><SPAN>", "div/span"},
    };
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun run;
        run.feed(c.html);
        // The path is read with the document still unfinished, so whatever the markup left open is
        // still on the stack.
        EXPECT_EQ(run.open_elements(), c.open);
    }
}

// push_element copies the table row into the slot and then adds the parent's hidden flag to the
// copy. The flag therefore travels one level at a time: from svg at 1 to b at 2, and from b's copy
// to the unknown element at 3.
TEST(ElementStack, RowsAreCopiedAndHiddenIsInherited)
{
    InProcessRun run;
    run.feed("<svg><b><Custom>");
    // This refers to the vector, not to a slot, so it stays valid even if a push resizes the
    // storage.
    const auto& elements = test_run.render.stack_storage.elements;
    EXPECT_EQ(elements[1].tag.tag_id, kTagSvg);
    EXPECT_EQ(elements[2].tag.layout, kLayoutInline | kLayoutHidden);
    EXPECT_EQ(elements[2].tag.style, kStyleBold);
    EXPECT_EQ(elements[3].tag.tag_id, 0);
    EXPECT_EQ(elements[3].tag.layout, kLayoutInline | kLayoutHidden);
    EXPECT_STREQ(elements[3].tag.name, "custom");
    // Compares pointers, not text: the row of an unknown element must name the slot's own
    // tag_name, because the caller's string need not outlive the push.
    EXPECT_EQ(elements[3].tag.name, elements[3].tag_name);
}

// Nests 100 unknown elements, more than the 16 slots a new stack starts with, so that rows
// pointing into their own slots are tested across growth.
TEST(ElementStack, UnknownNamesSurviveGrowth)
{
    InProcessRun run;
    std::string html;
    for (int i = 0; i < 100; ++i) html += "<n" + std::to_string(i) + ">";
    run.feed(html);
    const StackStorage& slots = test_run.render.stack_storage;
    ASSERT_EQ(test_run.render.element_stack.top, 100);
    // The root entry takes a slot too, hence 101. Growing by 16 from 16 gives 112, but slots are
    // kept from document to document, so a larger capacity is also right and just a lower bound is
    // checked.
    EXPECT_GE(slots.capacity, 101u);
    EXPECT_EQ(slots.capacity % kStackGrowth, 0u);
    EXPECT_EQ(slots.link_targets.size(), slots.elements.size());
    // Every unknown element still matches its own end tag after the moves.
    for (int i = 99; i >= 0; --i) run.feed("</N" + std::to_string(i) + ">");
    EXPECT_EQ(test_run.render.element_stack.top, 0);
}

// A stored name holds 255 bytes plus its NUL, and longer names have to match by that part alone.
TEST(ElementStack, LongNamesAreCutAndStillClosed)
{
    const std::string name(300, 'x');
    InProcessRun run;
    // The b on top keeps the long element from being the current one. Its end tag thus cannot use
    // the shortcut for the current element in innermost_unknown and has to be found through the
    // bucket of its hash.
    run.feed("<" + name + "><b>");
    EXPECT_EQ(std::string(element_at(test_run, 1).tag_name), name.substr(0, kTagNameMax));
    run.feed("</" + name + ">");
    EXPECT_EQ(run.open_elements(), "");

    // Names that agree in their first 255 bytes are the same element.
    InProcessRun prefix;
    prefix.feed("<" + name + "></" + name.substr(0, kTagNameMax) + "yz><b>");
    EXPECT_EQ(prefix.open_elements(), "b");
}

// The end tag of b drops the i above it without closing it, so the italic style is never switched
// off.
TEST(ElementStack, DroppedElementsKeepTheirStyle)
{
    InProcessRun run;
    test_run.render.settings.ansi_enabled = true;
    run.feed("<b><i>x</b>y");
    // Code 22 ends bold before the y, yet no code 23 for italic appears: y is still written in
    // italics until the final reset.
    EXPECT_EQ(run.finish(),
              "\033[1m\033[3m"
              "\033[0m  \033[1m\033[3mx"
              "\033[22my\n\033[0m");
}

TEST(ElementStack, StyleOfTheNewCurrentElementIsRestored)
{
    WriterState& output = test_run.render.output;
    InProcessRun run;
    test_run.render.settings.ansi_enabled = true;
    // Only the new current element's own style comes back: closing the
    // inner b switches bold off, though the outer b is still open.
    run.feed("<b><i><b>x</b>");
    EXPECT_EQ(output.current_style, kStyleItalic);
    // Once u and i are closed, the outer b is current again, and its bold comes back although
    // closing the inner b had switched it off.
    run.feed("<u>y</u></i>z");
    EXPECT_EQ(output.current_style, kStyleBold);
}

// Text marks the element that is current when it is written. The mark reaches the elements below
// through note_closed, which runs for an element that closes and not for one that is dropped.
TEST(ElementStack, OutputIsPassedOnOnlyByClosing)
{
    InProcessRun closed;
    closed.feed("<div><b>x</b>");
    EXPECT_TRUE(test_run.render.stack_storage.elements[1].has_output);
    EXPECT_TRUE(test_run.render.stack_storage.elements[0].has_output);

    // Here x marks the i at 3. The end tag closes b at 2, which wrote nothing itself, and the i is
    // merely dropped, so neither div nor the root gets the mark.
    InProcessRun dropped;
    dropped.feed("<div><b><i>x</b>");
    EXPECT_FALSE(test_run.render.stack_storage.elements[1].has_output);
    EXPECT_FALSE(test_run.render.stack_storage.elements[0].has_output);
}

// The flag is set by hand and no pre is open, which shows that even a stray end tag resets it.
TEST(ElementStack, PreEndTurnsLeadingSpaceSkippingOff)
{
    WriterState& output = test_run.render.output;
    InProcessRun run;
    output.skip_leading_space = true;
    run.feed("</pre>");
    EXPECT_FALSE(output.skip_leading_space);
}

// Closing b frees slot 2 while a stays open at 1, so the next push lands in the same slot. The
// values left there by hand must not show through.
TEST(ElementStack, SlotsAreClearedWhenReused)
{
    InProcessRun run;
    test_run.document.selection.selectors_active = true;  // ids are kept for selectors only
    // Without names being read, push_element leaves id and classes as they were, and the check of
    // the id below would find the old byte.
    test_run.document.capture.read_names = true;
    run.feed("<a><b></b>");
    test_run.render.stack_storage.elements[2].id[0] = 'q';
    test_run.render.stack_storage.elements[2].indent = 9;
    test_run.render.stack_storage.elements[2].child_count = 3;
    test_run.render.stack_storage.link_targets[2].bytes = "old";
    run.feed("<i>");
    const OpenElement& reused = test_run.render.stack_storage.elements[2];
    EXPECT_STREQ(reused.tag_name, "i");
    EXPECT_STREQ(reused.id, "");
    EXPECT_EQ(reused.indent, 0);
    EXPECT_EQ(reused.child_count, 0u);
    EXPECT_FALSE(reused.has_output);
    EXPECT_EQ(test_run.render.stack_storage.link_targets[2].bytes, "");
}

// Checks two rules after each piece of input: open_count agrees with the tags on the stack, and
// every position below output_prefix has has_output.
TEST(ElementStack, CountsAndOutputMarksFollowEveryPushAndPop)
{
    ElementStack& element_stack = test_run.render.element_stack;
    // Tag soup of implied closing, matching, dropping, stray and unknown
    // end tags, with text; after each piece the counts agree with the stack
    // and the positions below the output prefix are marked.
    const char* tags[] = {"<p>",  "</p>",  "<li>", "</li>", "<ul>",  "</ul>", "<td>",  "<tr>",
                          "</tr>", "<table>", "</table>", "<dt>", "<dd>", "<dl>", "</dl>",
                          "<option>", "<select>", "</select>", "<div>", "</div>", "<x-y>",
                          "</x-y>", "<b>", "</b>", "<br>", "<img>", "</foo>", "<h1>", "</h1>",
                          "text", " ", "<hr>", "<input>", "<ol>"};
    // A fixed seed makes a failure repeatable. The generator relies on unsigned wrap-around, and
    // the pick uses the upper bits because the low bits of such a generator repeat in short
    // cycles.
    std::uint32_t seed = 99;
    InProcessRun run;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        run.feed(tags[(seed >> 16) % std::size(tags)]);
        std::array<std::uint32_t, kTagCount + 1> counted{};
        // Starts at 1 because the root entry is never pushed and so never counted; entry 0 of the
        // counts belongs to the unknown names.
        for (std::int32_t position = 1; position <= element_stack.top; ++position) {
            ++counted[static_cast<std::size_t>(element_at(test_run, position).tag.tag_id)];
        }
        ASSERT_EQ(element_stack.open_count, counted) << "after tag " << i << ", open "
                                                     << run.open_elements();
        // The prefix is a number of positions, not an index: with top at 4 it can reach 5, meaning
        // that positions 0 to 4 are all marked.
        ASSERT_LE(element_stack.output_prefix, element_stack.top + 1);
        for (std::int32_t position = 0; position < element_stack.output_prefix; ++position) {
            ASSERT_TRUE(element_at(test_run, position).has_output) << "after tag " << i;
        }
    }
}

/// The nearest open elements of each kind and with output, walked for: the
/// old searches, kept to hold the entries' records to.
struct Walked {
    Nearest nearest;
    // None is -1 here but 0 for the items: the root at position 0 can have output, whereas it can
    // never be a list item.
    std::int32_t output = -1;
    std::int32_t item_output = 0;
};

// Recomputes from the slots alone what push_element records step by step, so that a wrong record
// cannot hide behind itself.
Walked walk_down_from(std::int32_t from)
{
    Walked found;
    // Goes down to position 1 and leaves out the root, so 0 can stand for nothing found, as it
    // does in Nearest.
    auto nearest = [from](auto is) {
        for (std::int32_t position = from; position > 0; --position) {
            if (is(element_at(test_run, position))) return position;
        }
        return 0;
    };
    auto tag = [&](std::int32_t id) {
        return nearest([id](const OpenElement& e) { return e.tag.tag_id == id; });
    };
    auto flag = [&](LayoutFlags layout) {
        return nearest([layout](const OpenElement& e) { return (e.tag.layout & layout) != 0; });
    };
    // The values must follow the order of the fields in Nearest. They share one type, so two
    // swapped entries would compile and compare the wrong kinds.
    found.nearest = {tag(kTagP),          tag(kTagLi),         tag(kTagTd),         tag(kTagTr),
                     tag(kTagOption),     tag(kTagDd),         tag(kTagDt),         flag(kLayoutList),
                     flag(kLayoutListItem), flag(kLayoutTable), flag(kLayoutTableRow),
                     flag(kLayoutSelect), flag(kLayoutDefList)};
    // Unlike the searches above, this one includes position 0, since note_closed can mark the root
    // as well.
    for (std::int32_t position = from; position >= 0 && found.output < 0; --position) {
        if (element_at(test_run, position).has_output) found.output = position;
    }
    found.item_output = nearest([](const OpenElement& e) {
        return (e.tag.layout & kLayoutListItem) != 0 && e.has_output;
    });
    return found;
}

/// The margin rule as the walk down the ancestors it was written as.
std::int32_t walked_top_margin(const TagInfo& tag, std::int32_t parent)
{
    std::int32_t margin = tag.margin_top;
    // Takes one line off a margin but leaves 0 alone: 2 becomes 1, and 0 stays 0.
    auto one_less = [margin] { return margin > 0 ? margin - 1 : margin; };
    if ((tag.layout & kLayoutList) != 0) {
        // The first list or written item met decides. Directly inside an item that has written, a
        // list gets one less; if the item has not written, the walk goes on to the list around it
        // and the margin stays whole.
        for (std::int32_t position = parent; position >= 0; --position) {
            const OpenElement& ancestor = element_at(test_run, position);
            if ((ancestor.tag.layout & kLayoutList) != 0) return margin;
            if ((ancestor.tag.layout & kLayoutListItem) != 0 && ancestor.has_output) return one_less();
        }
        return margin;
    }
    if ((tag.layout & (kLayoutBlock | kLayoutTable)) != 0) {
        for (std::int32_t position = parent; position >= 0; --position) {
            const OpenElement& ancestor = element_at(test_run, position);
            // The test for a table or list comes before the one for output at the same position,
            // so an enclosing table gives one less even when it has written itself.
            if ((ancestor.tag.layout & (kLayoutTable | kLayoutList)) != 0) return one_less();
            if (ancestor.has_output) return margin;
        }
        // Nothing down to the root has written, so the block would come first and takes the
        // reduced margin.
        return one_less();
    }
    return margin;
}

// Turns the record into text, so that one comparison covers all its fields and a failure shows
// them together. The blanks keep 1 12 apart from 11 2. A field added to Nearest has to be added
// here and in walk_down_from, or it goes unchecked.
std::string describe(const Nearest& n)
{
    std::string text;
    for (std::int32_t field : {n.p, n.li, n.td, n.tr, n.option, n.dd, n.dt, n.list, n.list_item,
                               n.table, n.table_row, n.select, n.def_list}) {
        text += std::to_string(field) + ' ';
    }
    return text;
}

TEST(ElementStack, RecordsAgreeWithWalksDownTheStack)
{
    RenderSettings& settings = test_run.render.settings;
    // Random nesting of every kind the searches and margins look for, with
    // text, rules, breaks and hidden parts, under each option set that
    // changes what is written; after every tag each open position's records
    // and the top margin of a list, a block, a table and a heading placed
    // on it agree with the walks.
    const char* tags[] = {"<p>", "</p>", "<li>", "</li>", "<ul>", "</ul>", "<ol>", "</ol>",
                          "<td>", "<th>", "<tr>", "</tr>", "<table>", "</table>", "<dt>", "<dd>",
                          "<dl>", "</dl>", "<option>", "<select multiple>", "</select>", "<div>",
                          "</div>", "<x-y>", "</x-y>", "<b>", "</b>", "<br>", "<hr>", "<img alt=a>",
                          "</foo>", "<h1>", "</h1>", "text", " ", "<input>", "<pre>", "</pre>",
                          "<span hidden>", "</span>", "<a href=x>", "</a>", "<i>", "<em>", "<i>"};
    const std::uint32_t seeds[] = {1, 2, 3, 4, 5, 6};
    const TagInfo* placed[] = {lookup_tag("ul"), lookup_tag("p"), lookup_tag("table"),
                               lookup_tag("h1")};
    // The seed is a copy that the inner loop keeps changing, so the trace and the two settings
    // below are taken from its starting value first.
    for (std::uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        InProcessRun run;
        // Seeds 2, 4 and 6 wrap words, and 3 and 6 number links: seed 6 has both options on, 1 and
        // 5 neither.
        settings.wrap_words = seed % 2 == 0;
        test_run.links.settings.show_link_numbers = seed % 3 == 0;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245u + 12345u;
            run.feed(tags[(seed >> 16) % std::size(tags)]);
            // Lower positions are checked as well as the top, because note_closed can mark
            // elements after the records above them were made; the lookups have to allow for that.
            for (std::int32_t position = 0; position <= test_run.render.element_stack.top;
                 ++position) {
                const Walked walked = walk_down_from(position);
                const OpenElement& element = element_at(test_run, position);
                ASSERT_EQ(describe(element.nearest), describe(walked.nearest))
                    << "at " << position << " after tag " << i << ", open " << run.open_elements();
                ASSERT_EQ(nearest_output(test_run.render.stack_storage, position), walked.output) << "at " << position;
                ASSERT_EQ(nearest_item_output(test_run.render.element_stack, test_run.render.stack_storage, position), walked.item_output)
                    << "at " << position;
                // The element is not pushed; its row is only measured as if its parent were the
                // element at this position.
                for (const TagInfo* tag : placed) {
                    ASSERT_EQ(top_margin(test_run.render, *tag, position),
                              walked_top_margin(*tag, position))
                        << tag->name << " on " << position << " after tag " << i << ", open "
                        << run.open_elements();
                }
            }
        }
    }
}

// Compares the lookup by buckets with a walk by name. Up to 3000 different names go into 1024
// buckets, so some of them must share one.
TEST(ElementStack, UnknownEndTagsCloseTheInnermostOfTheirName)
{
    ElementStack& element_stack = test_run.render.element_stack;
    // Deep nesting of many unknown names, so that names share buckets, with
    // end tags of open and of closed names in any letter case: each closes
    // the element the walk down the stack finds, or nothing.
    std::uint32_t seed = 11;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    InProcessRun run;
    bool shared_bucket = false;
    for (int i = 0; i < 40000; ++i) {
        const std::string name = "n" + std::to_string(next(3000));
        // Growing to some thousand open elements and shrinking again, in turns.
        const bool growing = i / 4000 % 2 == 0;
        // The cap of 3000 keeps the stack below kMaxDepth, where the document would end. Below the
        // cap, nine steps in ten push while growing and three in ten while shrinking.
        if (element_stack.top < 3000 && next(10) < (growing ? 9u : 3u)) {
            run.feed(next(8) == 0 ? "<b>" : "<" + name + ">");
            continue;
        }
        std::string end = next(2) == 0 ? name : "N" + name.substr(1);
        // Or the name of one of the ten innermost, half the time.
        if (next(2) == 0 && element_stack.top > 0) {
            const std::uint32_t span = std::min(10u, static_cast<std::uint32_t>(element_stack.top));
            const auto back = static_cast<std::int32_t>(next(span));
            end = element_at(test_run, element_stack.top - back).tag_name;
        }
        // This expected match is found before the end tag is fed, while the stack is still whole.
        std::int32_t match = element_stack.top;
        while (match > 0 && !names_equal(element_at(test_run, match).tag_name, end.c_str())) {
            --match;
        }
        const std::int32_t top = element_stack.top;
        run.feed("</" + end + ">");
        // A match is popped along with what lies above it: with top 12 and a match at 10, top
        // becomes 9. Without a match the stack must not change.
        ASSERT_EQ(element_stack.top, match > 0 ? match - 1 : top) << "</" << end << "> at " << i;
        for (std::int32_t position = 1; position <= element_stack.top && !shared_bucket; ++position) {
            const OpenElement& element = element_at(test_run, position);
            // Looks for a chain that links two different names, which nesting one name twice would
            // not prove. Without such a case the walk along unknown_below past a wrong name would
            // go untested, so the test insists on one at the end.
            shared_bucket = element.tag.tag_id == 0 && element.unknown_below != 0 &&
                            !names_equal(element.tag_name,
                                         element_at(test_run, element.unknown_below).tag_name);
        }
    }
    EXPECT_TRUE(shared_bucket);
}

// Slots keep their old names between documents, so a bucket left set would lead an end tag to an
// element that is no longer open.
TEST(ElementStack, NextDocumentFindsNoUnknownElementOfTheLast)
{
    // Unknown elements left open, some at the depth limit: the next
    // document's end tags of their names find nothing, and starting it
    // leaves no bucket set.
    for (const std::string& last : {std::string("<x-a><x-b>open <i>x"), std::string(5000, 'x')}) {
        InProcessRun run;
        // The second string only selects the other branch and is never fed. That branch nests
        // seven names in turn, making long chains within a bucket, and its 4096th start tag goes
        // past the limit.
        if (last[0] == '<') {
            run.feed(last);
        } else {
            std::string deep;
            for (int i = 0; i < 5000; ++i) deep += "<u-" + std::to_string(i % 7) + ">";
            run.feed(deep);
        }
        // The old buckets are found through the elements still open, so they have to be emptied
        // before the old top is lost.
        start_document(test_run);
        for (std::int32_t entry : test_run.render.stack_storage.unknown_by_bucket) ASSERT_EQ(entry, 0);
        run.feed("<x-c>a</x-b></u-3>b");
        EXPECT_EQ(run.open_elements(), "x-c");
    }
}

TEST(ElementStackDeathTest, DepthLimitEndsTheDocumentKeepingItsOutput)
{
    ElementStack& element_stack = test_run.render.element_stack;
    // The children inherit this descriptor, which lets the parent read what they wrote after they
    // have exited.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    int fd = fileno(file);
    // Exit status 1: the document ended early at the depth given, and the run is to fail.
    auto nest = [fd, &element_stack](int depth) {
        InProcessRun run;
        test_run.render.stream.fd = fd;
        test_run.render.stream.memory = nullptr;
        std::string html = "before";
        for (int i = 0; i < depth; ++i) html += "<div>";
        bool whole = run.feed(html);
        // The exit status carries the result out of the child: 0 for input taken whole at the
        // depth asked for, 2 for whole at another depth, 1 for an end at the limit with a failing
        // status, 3 for anything else.
        if (whole) std::_Exit(element_stack.top == depth ? 0 : 2);
        std::_Exit(element_stack.top == kMaxDepth && run.status == 1 ? 1 : 3);
    };
    // The pattern is matched against standard error, so nesting to exactly the limit must print no
    // message.
    EXPECT_EXIT(nest(kMaxDepth), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(nest(kMaxDepth + 1), testing::ExitedWithCode(1),
                "^pagetxt: max node depth reached: 4096\n$");
    // Reads from offset 0 whatever the children did to the shared file offset. The 64 bytes leave
    // room beyond the 9 expected, so surplus output would fail the comparison.
    std::string written(64, '\0');
    ssize_t got = pread(fd, written.data(), written.size(), 0);
    // Has to stop the test here: a failed read gives -1, which the cast below would turn into a
    // huge size.
    ASSERT_GT(got, 0);
    written.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(written, "  before\n");  // the first div ended the line
    std::fclose(file);
}

TEST(TextBuffer, AppendAndClear)
{
    TextBuffer buffer;
    buffer_append(buffer, "", 0);
    EXPECT_EQ(buffer.bytes.size(), 0u);
    // The count, not a NUL, sets the length, so the zero byte in the middle is kept.
    buffer_append(buffer, "a\0b", 3);
    buffer_append(buffer, "cd", 2);
    EXPECT_EQ(buffer.bytes, std::string("a\0bcd", 5));
    EXPECT_EQ(buffer.bytes.c_str()[5], '\0');
    std::size_t storage = buffer.bytes.capacity();
    buffer_clear(buffer);
    EXPECT_EQ(buffer.bytes.size(), 0u);
    // Clearing must keep the storage, because link targets are emptied at each push and their
    // buffers used again.
    EXPECT_EQ(buffer.bytes.capacity(), storage);
}

TEST(TextBuffer, StorageGrowsToPowersOfTwo)
{
    // Storage counted with its NUL: capacity() + 1.
    TextBuffer one_go;
    // For 62 bytes, 64 is not at or below 62 + 1, so storage stays 64. For 63 bytes it is at 64,
    // so it doubles to 128.
    buffer_append(one_go, std::string(62, 'x').data(), 62);
    EXPECT_EQ(one_go.bytes.capacity() + 1, 64u);
    TextBuffer one_more;
    buffer_append(one_more, std::string(63, 'x').data(), 63);
    EXPECT_EQ(one_more.bytes.capacity() + 1, 128u);

    TextBuffer by_byte;
    // Byte by byte, 63 still fit in 64: storage is recomputed only when the needed size reaches
    // capacity() + 1, here with the 64th byte.
    for (int i = 0; i < 63; ++i) buffer_append(by_byte, "x", 1);
    EXPECT_EQ(by_byte.bytes.capacity() + 1, 64u);
    buffer_append(by_byte, "x", 1);
    EXPECT_EQ(by_byte.bytes.capacity() + 1, 128u);
    // The total is now 264 bytes. Storage doubles to 256 at the 128th byte and to 512 at the
    // 256th.
    for (int i = 0; i < 200; ++i) buffer_append(by_byte, "x", 1);
    EXPECT_EQ(by_byte.bytes.capacity() + 1, 512u);
}

}  // namespace
