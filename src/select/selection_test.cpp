#include "select/selection.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "in_process.h"

namespace {

/// A list as "{tag#id.class@index}" per step, selectors separated by ",".
std::string describe(const SelectorList& list)
{
    std::string text;
    for (const Selector& selector : list.selectors) {
        if (!text.empty()) text += ',';
        for (const SelectorStep& step : selector.steps) {
            text += '{' + step.tag_name;
            if (!step.id.empty()) text += '#' + step.id;
            if (!step.class_name.empty()) text += '.' + step.class_name;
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
    text.pop_back();
    return text;
}

TEST(ParseSelectors, Table)
{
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

TEST(SelectorsMatch, AgainstTheOpenElements)
{
    InProcessRun run;
    run.feed("<html><body><div id=main class=\"top\tnav\"><ul><li>x<li><p>");
    ASSERT_EQ(run.open_elements(), "html/body/div/ul/li/p");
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
        EXPECT_EQ(selectors_match(parse_selectors(c.selector), element_stack), c.matches);
    }
}

TEST(SelectorsMatch, RootEntryOnlyMatchesAnEmptyStep)
{
    InProcessRun run;
    ASSERT_EQ(element_stack.top, 0);
    EXPECT_TRUE(selectors_match(parse_selectors(""), element_stack));
    for (const char* selector : {"html", "@0", "#x", ".y", "x,@0"}) {
        SCOPED_TRACE(selector);
        EXPECT_FALSE(selectors_match(parse_selectors(selector), element_stack));
    }
}

}  // namespace
