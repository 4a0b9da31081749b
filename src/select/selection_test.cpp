#include "select/selection.h"

#include <climits>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "in_process.h"

#include "driver/run.h"

namespace {

/// The open elements of the in-process run, outermost first.
std::span<const OpenElement> open_path(RunState& run)
{
    return open_path(run.render.element_stack, run.render.stack_storage);
}

/// A list as "{tag#id.class@index}" per step, selectors separated by ",".
std::string describe(const SelectorList& list)
{
    std::string text;
    for (const Selector& selector : list.selectors) {
        // A selector with one empty step still adds "{}", so the text is empty only before the
        // first selector and no separator is lost: "a,,b," comes out as "{a},{},{b},{}".
        if (!text.empty()) text += ',';
        for (const SelectorStep& step : selector.steps) {
            text += '{' + step.tag_name;
            if (!step.id.empty()) text += '#' + step.id;
            if (!step.class_name.empty()) text += '.' + step.class_name;
            // An index of 0 is a real position and is printed; only the absent -1 is left out.
            if (step.index >= 0) text += '@' + std::to_string(step.index);
            text += '}';
        }
    }
    return text;
}

/// A selector of `count` steps "a".
std::string steps(int count)
{
    std::string text = repeat("a ", count);
    // Drops the trailing space, so that a case can add its own and show that it starts no further
    // step. `count` must be at least 1, as `pop_back` needs a character to remove.
    text.pop_back();
    return text;
}

// When an item is repeated the last one counts, except that a negative position leaves an earlier
// one standing: "li@0@-1" stays at 0. A vertical tab ends a tag name but is kept inside an id or a
// class. Position digits that are missing read as 0, and too large a number stops at LONG_MAX.
TEST(ParseSelectors, Table)
{
    // The longest value accepted and one byte more, to hit both sides of `kSelectorValueMax`.
    const std::string name255(255, 'n'), name256(256, 'n');
    const struct {
        std::string text;
        std::string parsed;
    } cases[] = {
        {"p", "{p}"},
        {"div p", "{div}{p}"},
        {" \t div \n\r p \f", "{div}{p}"},
        {"a,b", "{a},{b}"},
        {"a, b", "{a},{b}"},
        {"a,,b,", "{a},{},{b},{}"},
        {"", "{}"},
        {"  ", "{}"},
        {"p#main.c@2", "{p#main.c@2}"},
        {"#x .y @3", "{#x}{.y}{@3}"},
        {"p.a.b#c#d", "{p#d.b}"},
        {"p\vq", "{p}{q}"},
        {"#a\vb.c\fd", "{#a\vb.c\fd}"},
        {"@x", "{@0}"},
        {"@-1", "{}"},
        {"li@0@-1", "{li@0}"},
        {"@+7x", "{@7}"},
        {"@\v5", "{@5}"},
        {"@ 3", "{@0}{3}"},
        {"@4294967296", "{@4294967296}"},
        {"@99999999999999999999", "{@" + std::to_string(LONG_MAX) + "}"},
        {"@-99999999999999999999", "{}"},
        {name255 + "#" + name255, "{" + name255 + "#" + name255 + "}"},
        {name256 + ",b", "{b}"},
        {"a#" + name256 + ",b", "{b}"},
        {"a." + name256 + ",b", "{b}"},
        {"a@" + name256 + ",b", "{b}"},
        {steps(31) + " ", repeat("{a}", 31)},
        {steps(32) + ",b", "{b}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(parse_selectors(c.text.c_str())), c.parsed);
    }
}

// The first offending character in the text is the one reported, so "a[x] > b" gives '[' and not
// '>'. Which characters offend changes with the item being read: '(' passes in "@1.x(" because the
// class has begun, but not in "#x@1(", where the position has ended the id.
TEST(UnsupportedSelectorChar, Table)
{
    const struct {
        const char* text;
        char found;
    } cases[] = {
        {"div#main p.a@0, b", 0},
        {"div > p", '>'},
        {"div>p", '>'},
        {"a + b", '+'},
        {"a ~ b", '~'},
        {"a[href]", '['},
        {"a]", ']'},
        {"*", '*'},
        {"li:nth-child(2)", '('},
        {"a)", ')'},
        {"a[x] > b", '['},
        // An id or a class is compared as written: only a combinator there
        // is surely a mistake.
        {".w-[50%]", 0},
        {"#a(b) .c*", 0},
        {".nav>li", '>'},
        {"#a+b", '+'},
        {"#a~b", '~'},
        // A position is a number, with a sign at most.
        {"p@+1", 0},
        {"p@1+", '+'},
        {"p@(1)", '('},
        {"p@1*", '*'},
        // A value ends at a space, a tab or a line end, or at the next item;
        // a comma starts a new selector.
        {".a [x]", '['},
        {".a\t*", '*'},
        {".a\v*", 0},
        {".a,*", '*'},
        {"@1.x(", 0},
        {"#x@1(", '('},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unsupported_selector_char(c.text), c.found);
    }
}

/// Renders `html` with `selector` hiding: whether it matches the element
/// open last, by the recorded progress and by the element's hidden flag.
struct HideRun {
    InProcessRun run;
    bool matched = false;
    bool hidden = false;

    HideRun(const char* selector, const char* html) : run({"-u", selector})
    {
        // The page is fed without being ended, so the elements it leaves open are still on the
        // stack for the reads below.
        run.feed(html);
        const SelectionState& selection = test_run.document.selection;
        matched = selectors_matched(*selection.hide_selectors, test_run.storage.selection.hide_progress,
                                    open_path(test_run));
        hidden = (current_element(test_run).tag.layout & kLayoutHidden) != 0;
    }
};

TEST(SelectorsMatch, AgainstTheOpenElements)
{
    // The second <li> closes the first, which makes it child 1 of the list, and <p> is child 0 of
    // that item. The tab between the two class words checks that more than a space separates them.
    const char* html = "<html><body><div id=main class=\"top\tnav\"><ul><li>x<li><p>";
    const struct {
        const char* selector;
        bool matches;
    } cases[] = {
        {"p", true},
        {"P", true},
        {"body", true},
        {"ul li", true},
        {"html ul p", true},
        {"li ul", false},    // steps in order only
        {"div div", false},  // one element completes one step
        {"span", false},
        {"#main", true},
        {"#Main", false},
        {"div#main.nav", true},
        {".top", true},
        {".na", false},
        {"li@1", true},      // the second child of the list
        {"li@0", false},
        {"p@0", true},
        {"@0", true},        // html, the first child of the document
        {"@1", true},        // the second li
        {"ul@0 li@1 p@0", true},
        {"@4294967296", false},
        {"", true},
        {"q,p", true},
        {"q, r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        HideRun hide(c.selector, html);
        // The expected answers hold for this nesting only, so a different one stops the test
        // before they are compared.
        ASSERT_EQ(hide.run.open_elements(), "html/body/div/ul/li/p");
        EXPECT_EQ(hide.matched, c.matches);
        EXPECT_EQ(hide.hidden, c.matches);
    }
}

TEST(SelectorsMatch, RootEntryOnlyMatchesAnEmptyStep)
{
    InProcessRun run;
    ASSERT_EQ(test_run.render.element_stack.top, 0);
    const std::vector<std::uint8_t> none;
    EXPECT_TRUE(selectors_matched(parse_selectors(""), none, open_path(test_run)));
    for (const char* selector : {"html", "@0", "#x", ".y", "x,@0"}) {
        SCOPED_TRACE(selector);
        EXPECT_FALSE(selectors_matched(parse_selectors(selector), none, open_path(test_run)));
    }
    // After the last element has closed, the root entry is matched anew.
    HideRun closed(". .", "<b></b>");
    EXPECT_FALSE(closed.matched);
    HideRun empty(".", "<b></b>");
    EXPECT_TRUE(empty.matched);
}

/// The matching as one walk along the open elements per selector, kept to
/// hold the recorded progress to.
bool reference_step_matches(const SelectorStep& step, std::int32_t position)
{
    const OpenElement& element = element_at(test_run, position);
    if (!step.tag_name.empty() && !names_equal(step.tag_name.c_str(), element.tag_name)) return false;
    if (!step.id.empty() && step.id != element.id) return false;
    if (!step.class_name.empty()) {
        std::istringstream words(element.classes);
        std::string word;
        bool found = false;
        while (words >> word) found |= word == step.class_name;
        if (!found) return false;
    }
    if (step.index >= 0) {
        // The root entry has no parent, and position - 1 would lie below the stack.
        if (position == 0) return false;
        // An open element is the latest child of its parent, so its place is the parent's count
        // less one: with two <li> started, the open one is at 1 and "li@1" matches.
        const std::uint32_t children = element_at(test_run, position - 1).child_count;
        if (children == 0 || step.index != static_cast<std::int64_t>(children) - 1) return false;
    }
    return true;
}

bool reference_match(const SelectorList& list)
{
    for (const Selector& selector : list.selectors) {
        std::size_t step = 0;
        for (std::int32_t position = 0; position <= test_run.render.element_stack.top;
             ++position) {
            if (!reference_step_matches(selector.steps[step], position)) continue;
            if (++step == selector.steps.size()) return true;
        }
    }
    return false;
}

TEST(SelectorsMatch, RecordedProgressAgreesWithAWalk)
{
    // Bound once and read through in each trial, so this relies on `test_run` staying the same
    // object from run to run.
    SelectionState& selection = test_run.document.selection;
    const SelectionStorage& progress = test_run.storage.selection;
    // Random selectors over random nesting with ids, classes, repeated names
    // (greedy steps), child positions, void and raw-text elements; after
    // every tag both lists agree with the walk.
    const char* pieces[] = {"<div id=a class=\"x y\">", "<div class=y>", "</div>", "<p class=x>",
                            "</p>", "<ul>", "</ul>", "<li id=b>", "</li>", "<span>", "<span id=a>",
                            "</span>", "<b>", "</b>", "<br>", "<img class=x>", "<x-y>", "</x-y>",
                            "<script>x</script>", "text", "<table><tr><td>", "</table>"};
    const char* names[] = {"", "div", "p", "li", "ul", "span", "b", "x-y", "td"};
    const char* items[] = {"", "", "#a", "#b", ".x", ".y", "@0", "@1", "@2"};
    // A fixed seed makes the sequence the same in each execution, so a failing trial can be
    // repeated.
    std::uint32_t seed = 7;
    auto next = [&seed](std::size_t n) {
        seed = seed * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 16) % n;
    };
    auto random_list = [&]() {
        std::string text;
        for (std::size_t s = next(3) + 1; s > 0; --s) {
            for (std::size_t step = next(4) + 1; step > 0; --step) {
                text += names[next(std::size(names))];
                // Name and item can both be empty, which adds only a space and no step; a selector
                // made of nothing else parses as one empty step.
                text += items[next(std::size(items))];
                text += ' ';
            }
            text += ',';
        }
        // A comma left at the end would add an empty selector, which matches everywhere and would
        // make both sides of the comparison true each time.
        text.pop_back();
        return text;
    };
    for (int trial = 0; trial < 300; ++trial) {
        const std::string show = random_list(), hide = random_list();
        InProcessRun run({"-s", show, "-u", hide});
        for (int i = 0; i < 200; ++i) {
            // One piece per feed, so the records are compared after each single change to the open
            // elements, including end tags that may have nothing to close.
            run.feed(pieces[next(std::size(pieces))]);
            ASSERT_EQ(selectors_matched(*selection.show_selectors, progress.show_progress,
                                        open_path(test_run)),
                      reference_match(*selection.show_selectors))
                << "-s '" << show << "' after " << i << " tags, open " << run.open_elements();
            ASSERT_EQ(selectors_matched(*selection.hide_selectors, progress.hide_progress,
                                        open_path(test_run)),
                      reference_match(*selection.hide_selectors))
                << "-u '" << hide << "' after " << i << " tags, open " << run.open_elements();
        }
    }
}

}  // namespace
