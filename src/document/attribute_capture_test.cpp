/*
 * Feeds short pieces of HTML through an in-process run and checks what the attribute capture
 * leaves behind: the kept values, the layout flags on the current element and the document's base.
 * The results are read from the shared test_run after the feed. Values belong to the last start
 * tag, since each start tag empties the buffers, while a base lasts for the document. Expected
 * values are written as one string, which captured() builds.
 */
#include "document/attribute_capture.h"

#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "in_process.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "links/link_refs.h"
#include "select/selection.h"

namespace {

/// The non-empty captured values after the last start tag of `html`, as
/// "class=c href=h", with selectors and the link listing on (or without:
/// then nobody reads ids, classes and link targets, and they are not kept).
std::string captured(const std::string& html, bool readers = true)
{
    InProcessRun run;
    test_run.document.selection.selectors_active = readers;
    test_run.links.settings.list_links = readers;
    // Must be set before the feed: is_read() consults both flags as each attribute starts, and
    // with them off it turns class, id, src, data and an a's href into kOther, so their buffers
    // are never filled.
    test_run.document.capture.read_names = readers;  // as a document starts with these
    test_run.document.capture.read_links = readers;
    run.feed(html);
    const CaptureStorage& captured = test_run.storage.capture;
    // This order, not the order in the HTML, is the order of the expected strings. The start of an
    // ol is not listed, so no case here would show it.
    const std::pair<const char*, const TextBuffer*> fields[] = {
        {"class", &captured.attr_class},     {"id", &captured.attr_id},
        {"type", &captured.attr_type},       {"value", &captured.attr_value},
        {"checked", &captured.attr_checked}, {"alt", &captured.attr_alt},
        {"href", &captured.attr_href},       {"src", &captured.attr_src},
        {"data", &captured.attr_data},
    };
    std::string joined;
    for (const auto& [name, buffer] : fields) {
        // An attribute captured with an empty value therefore looks the same as one that is
        // absent.
        if (buffer->bytes.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += std::string(name) + "=" + buffer->bytes;
    }
    return joined;
}

struct CaptureCase {
    const char* name;
    std::string html;
    std::string values;
};

TEST(AttributeCapture, WhatIsKeptOfWhichElement)
{
    // Repeats differ by attribute. The end of the first class or id sets its captured flag, after
    // which later ones neither clear nor fill the buffer; type, value and src are cleared at each
    // start, so the last one stays. A bare or empty checked is given its text by
    // end_kept_attribute().
    const CaptureCase cases[] = {
        {"class, id, type and value on any element", "<p class=c id=i type=t value=v>",
         "class=c id=i type=t value=v"},
        {"names in any case", "<A HREF=h Class=c ID=i>", "class=c id=i href=h"},
        {"first class and id win", "<p class=a id=x class=b id=y>", "class=a id=x"},
        {"a later empty class does not empty the first", "<p class=a class>", "class=a"},
        {"last type and value win", "<p type=a value=1 type=b value=2>", "type=b value=2"},
        {"a reference is decoded", "<a href='x?a=1&amp;b=2'>", "href=x?a=1&b=2"},
        {"an unknown reference stays", "<a href='x&nosuch;y'>", "href=x&nosuch;y"},
        {"a reference to NUL stays", "<p class='&#0;'>", "class=&#0;"},
        {"href only on a", "<link href=a>", ""},
        {"href not on area", "<area href=a>", ""},
        {"alt and src of an img", "<img alt=a src=s>", "alt=a src=s"},
        {"alt only on img", "<p alt=a>", ""},
        {"src not on script", "<script src=s>", ""},
        {"src of media and frames", "<iframe src=f>", "src=f"},
        {"data of an object", "<object data=d>", "data=d"},
        {"data not on embed", "<embed data=d src=s>", "src=s"},
        {"the last of a repeated src", "<video src=a src=b>", "src=b"},
        {"bare checked", "<input checked>", "checked=checked"},
        {"empty checked", "<input checked=''>", "checked=checked"},
        {"checked with a value", "<input checked=TRUE>", "checked=TRUE"},
        {"checked only on inputs", "<p checked>", ""},
        {"every start tag starts afresh", "<a href=h class=c><b>", ""},
        {"end tags leave the capture", "<a href=h class=c></a>", "class=c href=h"},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captured(c.html), c.values);
    }
    // What the plain run still reads: form fields and an image's alt text.
    EXPECT_EQ(captured("<input class=c id=i type=t value=v checked href=h>", false),
              "type=t value=v checked=checked");
    EXPECT_EQ(captured("<img alt='a&amp;b' src=s class=c>", false), "alt=a&b");
}

TEST(AttributeCapture, ValueInManyChunksIsKeptWhole)
{
    // Past the tokenizer's chunk size, with references between the chunks.
    std::string value(20000, 'x');
    // Nine bytes of references decode to two, so 40,002 bytes are kept, well under kLinkTargetMax.
    // Chunks join up because only an attribute's start clears the buffer; each later chunk is
    // appended.
    value += "&amp;&lt;" + std::string(20000, 'y');
    std::string expected = std::string(20000, 'x') + "&<" + std::string(20000, 'y');
    EXPECT_EQ(captured("<a href=\"" + value + "\">"), "href=" + expected);
}

TEST(AttributeCapture, LongValuesAreCutWithoutSplittingACharacter)
{
    // The limits are 65,536 bytes for text and 1,048,576 for link targets. A value of exactly the
    // limit is kept whole; one byte more loses that byte.
    const std::size_t text = kAttributeValueMax, target = kLinkTargetMax;
    // Two bytes in UTF-8, so it can straddle the limit. After 65,535 letters its first byte would
    // be the 65,536th and its second is cut, so cut_value() takes the first away too. After 65,534
    // letters both bytes fit and only the "b" is lost.
    const std::string e_acute = "\xc3\xa9";
    struct Cut {
        const char* name;
        std::string html;
        std::string values;
    };
    // Dropping a split character leaves the buffer one byte short of the limit, so a later chunk
    // such as the "b" could slip in. The value_cut flag prevents that, and the next attribute's
    // start clears it, which is why type=t is still kept after an overlong value.
    const Cut cases[] = {
        {"text values at their limit", "<p class=" + std::string(text, 'c') + " value=" +
         std::string(text + 1, 'v') + ">",
         "class=" + std::string(text, 'c') + " value=" + std::string(text, 'v')},
        {"a character across the limit is dropped whole",
         "<img alt=" + std::string(text - 1, 'a') + e_acute + "b>", "alt=" + std::string(text - 1, 'a')},
        {"one that ends at the limit is kept",
         "<img alt=" + std::string(text - 2, 'a') + e_acute + "b>",
         "alt=" + std::string(text - 2, 'a') + e_acute},
        {"a decoded reference across the limit",
         "<img alt=" + std::string(text - 1, 'a') + "&eacute;b&amp;>", "alt=" + std::string(text - 1, 'a')},
        {"the next attribute starts afresh",
         "<input value=" + std::string(text + 9, 'v') + " type=t>",
         "type=t value=" + std::string(text, 'v')},
        {"link targets have a limit of their own",
         "<a href=" + std::string(target + 1, 'h') + ">", "href=" + std::string(target, 'h')},
    };
    for (const Cut& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captured(c.html), c.values);
    }
}

// A piece of HTML and one layout bit, with whether that bit must be on the innermost open element
// afterwards.
struct FlagCase {
    const char* name;
    std::string html;
    LayoutFlags flag;
    bool set;
};

TEST(AttributeCapture, HiddenAndMultipleMarkTheElement)
{
    ElementStack& element_stack = test_run.render.element_stack;
    // The flags are set in capture_attribute(), not at the attribute's start, so the bare rows
    // also need a value call for an attribute that has no value. The row with a NUL passes its
    // length, 12, because a plain literal would end at the NUL; attribute_name() then matches the
    // six bytes before it.
    const FlagCase cases[] = {
        {"bare hidden", "<p hidden>", kLayoutHidden, true},
        {"empty hidden", "<p hidden=''>", kLayoutHidden, true},
        {"hidden in capitals", "<p HIDDEN>", kLayoutHidden, true},
        {"aria-hidden false still hides", "<p aria-hidden=false>", kLayoutHidden, true},
        {"inside a hidden element", "<div hidden><b>", kLayoutHidden, true},
        {"other attributes do not hide", "<p hide data-hidden>", kLayoutHidden, false},
        {"a name ends at a NUL", std::string("<p hidden\0x>", 12), kLayoutHidden, true},
        {"multiple on a select", "<select multiple>", kLayoutMultiple, true},
        {"multiple with a value", "<select MULTIPLE=no>", kLayoutMultiple, true},
        {"multiple only on a select", "<p multiple>", kLayoutMultiple, false},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun run;
        run.feed(c.html);
        // The top is read after the feed, when it is the last element opened. For "<div
        // hidden><b>" that is the b, which must carry the flag although only the div has the
        // attribute.
        LayoutFlags layout = element_at(test_run, element_stack.top).tag.layout;
        EXPECT_EQ((layout & c.flag) != 0, c.set);
    }
}

struct BaseCase {
    const char* name;
    std::string html;
    bool set;
    std::string host_path;  ///< of the base when set
};

TEST(AttributeCapture, DocumentBase)
{
    LinkState& links = test_run.links.document;
    // Once a base is known, end_kept_attribute() reports no further href, so the first that parses
    // stays. An href that fails leaves base_known false, and the next base href resets
    // base_href_length to 0; without that reset, an empty second href would bring the failed text
    // back.
    const BaseCase cases[] = {
        {"href of a base", "<base href='s://h/d/'>", true, "h/d/"},
        {"reference in the href", "<base href='s://h/a&amp;b/'>", true, "h/a&b/"},
        {"no scheme needed", "<base href='/x/'>", true, "/x/"},
        {"only the first usable base counts", "<base href='s://a/'><base href='s://b/'>", true,
         "a/"},
        {"a base that fails leaves room for a later one",
         "<base href='s://h:0/'><base href='s://k/'>", true, "k/"},
        {"a failed href is not carried into the next base",
         "<base href='s://h:0/'><base href=''>", false, ""},
        {"href of other elements", "<a href='s://h/'><link href='s://h/'>", false, ""},
        {"empty href", "<base href>", false, ""},
        {"the href ends at a NUL", std::string("<base href='s://h/a\0b'>", 23), true, "h/a"},
        {"the first href of one base that parses", "<base href='s://a/' href='s://b/'>", true,
         "a/"},
        {"a later href of one base", "<base href='s://h:0/' href='s://b/'>", true, "b/"},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun run;
        run.feed(c.html);
        // Ends the test on a mismatch, so a missing base is not dereferenced below.
        ASSERT_EQ(links.base != nullptr, c.set);
        if (c.set) {
            EXPECT_EQ(std::string(links.base->host) + links.base->path, c.host_path);
        }
    }
}

TEST(AttributeCapture, BaseFromTheCommandLineWins)
{
    InProcessRun run({"-b", "s://cli/"});
    run.feed("<base href='s://doc/'>");
    ASSERT_NE(test_run.links.document.base, nullptr);
    EXPECT_STREQ(test_run.links.document.base->host, "cli");
    // With a base already known, the document's href is not even copied: capture_attribute() skips
    // append_base_href() and the length stays 0.
    EXPECT_EQ(test_run.document.capture.base_href_length, 0u);
}

TEST(AttributeCapture, BaseHrefIsCut)
{
    InProcessRun run;
    run.feed("<base href='s://h/" + std::string(5000, 'a') + "'>");
    // The href is 5,006 bytes long, and the array holds 4,095 of them and the NUL. The length can
    // still be read here because it is kept past the tag.
    EXPECT_EQ(test_run.document.capture.base_href_length, kBaseHrefSize - 1);
    // Agreement with the length shows that the NUL sits right after the last byte kept.
    EXPECT_EQ(std::strlen(test_run.storage.capture.base_href_text), kBaseHrefSize - 1);
    EXPECT_EQ(test_run.links.document.base, nullptr);  // too long a path to parse
}

}  // namespace
