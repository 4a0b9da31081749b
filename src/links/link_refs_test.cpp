#include "links/link_refs.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/tag_table.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "in_process.h"

namespace {

TEST(AddLinkRef, ControlBytesBecomePercentEscapes)
{
    InProcessRun run;
    std::string url, expected;
    for (int byte = 1; byte < 256; ++byte) {
        url += static_cast<char>(byte);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            expected += escape;
        } else {
            expected += static_cast<char>(byte);
        }
    }
    EXPECT_EQ(add_link_ref(test_run.links, url.c_str(), kTagImg, false).url, expected);
    // A control byte at every offset of a longer target, and one of bytes
    // from 0x80 only.
    for (std::size_t at = 0; at <= 24; ++at) {
        for (char control : {'\x01', '\x1f', '\x7f'}) {
            std::string text = std::string(at, '\xe9') + control + "b";
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(control));
            SCOPED_TRACE(at);
            EXPECT_EQ(add_link_ref(test_run.links, text.c_str(), kTagA, false).url,
                      std::string(at, '\xe9') + escape + "b");
        }
        std::string plain(at, '\x80');
        EXPECT_EQ(add_link_ref(test_run.links, plain.c_str(), kTagA, false).url, plain);
    }
}

/// Whether two views are of the same reference.
bool same(const LinkView& a, const LinkView& b)
{
    return a.number == b.number && a.hidden == b.hidden && a.url == b.url && a.tag_id == b.tag_id;
}

TEST(AddLinkRef, ListsNumberedApartAndReusedUnderUnique)
{
    LinkSettings& settings = test_run.links.settings;
    LinkState& links = test_run.links.document;
    InProcessRun run({"-d"});
    const LinkView first = add_link_ref(test_run.links, "u", kTagImg, true);
    const LinkView second = add_link_ref(test_run.links, "v", kTagA, false);
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(second.number, 1u);
    EXPECT_STREQ(first.kind, "img");
    EXPECT_STREQ(second.kind, "link");
    // The earlier reference, from either list, whatever the new element is.
    EXPECT_TRUE(same(add_link_ref(test_run.links, "u", kTagA, false), first));
    EXPECT_TRUE(same(add_link_ref(test_run.links, "v", kTagIframe, true), second));
    // Escaping comes first, so the escaped form is what is looked up.
    const LinkView tab = add_link_ref(test_run.links, "a\tb", kTagA, false);
    EXPECT_EQ(tab.url, "a%09b");
    EXPECT_TRUE(same(add_link_ref(test_run.links, "a%09b", kTagA, false), tab));
    EXPECT_EQ(links.visible_count, 2u);
    EXPECT_EQ(links.hidden_count, 1u);

    settings.unique_links = false;
    EXPECT_EQ(add_link_ref(test_run.links, "u", kTagImg, true).number, 2u);
}

TEST(AddLinkRef, UniqueIndexHoldsEveryTargetAsItGrows)
{
    LinkState& links = test_run.links.document;
    // Far more targets than the index starts with, or a block of urls holds,
    // short and long, some that only a prefix or the escaping tells apart:
    // each is found again, and only itself, its url intact; a new document
    // starts an empty index.
    InProcessRun run({"-d"});
    std::vector<std::string> urls;
    for (int i = 0; i < 3000; ++i) {
        std::string url = "/p/" + std::to_string(i);
        if (i % 3 == 0) url += "/a-longer-path-than-a-short-string-holds";
        if (i % 7 == 0) url += "\x01";
        if (i % 101 == 0) url += std::string(kUrlSharedMax + i, 'l');
        urls.push_back(url);
        urls.push_back(url + "x");
    }
    std::vector<LinkView> made;
    std::vector<std::string> shown;
    for (const std::string& url : urls) {
        made.push_back(add_link_ref(test_run.links, url.c_str(), kTagA, false));
        shown.emplace_back(made.back().url);
    }
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        const LinkView again = add_link_ref(test_run.links, urls[i].c_str(), kTagImg, true);
        EXPECT_EQ(again.number, i + 1);
        EXPECT_FALSE(again.hidden);
        EXPECT_EQ(again.url, shown[i]);
        EXPECT_EQ(again.tag_id, kTagA);
    }
    EXPECT_EQ(links.visible_count, urls.size());
    EXPECT_EQ(links.hidden_count, 0u);

    start_document(test_run);
    EXPECT_EQ(add_link_ref(test_run.links, urls[5].c_str(), kTagA, false).number, 1u);
    EXPECT_EQ(add_link_ref(test_run.links, urls[6].c_str(), kTagA, false).number, 2u);
    EXPECT_EQ(add_link_ref(test_run.links, urls[5].c_str(), kTagA, false).number, 1u);
}

TEST(AddLinkRef, OnlyCountedWithoutTheListingOrUnique)
{
    // -i and -I number and show the references, and keep none of them.
    InProcessRun run({"-i", "-I"});
    const LinkStorage& refs = test_run.links.storage;  // kept from earlier runs
    const std::size_t refs_before = refs.visible_refs.size(), blocks_before = refs.urls.blocks.size();
    for (int i = 1; i <= 3000; ++i) {
        const std::string url = "u" + std::to_string(i) + "\x1b";
        const LinkView view = add_link_ref(test_run.links, url.c_str(), kTagImg, false);
        EXPECT_EQ(view.number, static_cast<std::size_t>(i));
        EXPECT_EQ(view.url, "u" + std::to_string(i) + "%1B");
        EXPECT_STREQ(view.kind, "img");
    }
    EXPECT_EQ(refs.visible_refs.size(), refs_before);
    EXPECT_EQ(refs.urls.blocks.size(), blocks_before);
}

}  // namespace
