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
    EXPECT_EQ(add_link_ref(test_run, url.c_str(), "img", kTagImg, false).url, expected);
    // A control byte at every offset of a longer target, and one of bytes
    // from 0x80 only.
    for (std::size_t at = 0; at <= 24; ++at) {
        for (char control : {'\x01', '\x1f', '\x7f'}) {
            std::string text = std::string(at, '\xe9') + control + "b";
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(control));
            SCOPED_TRACE(at);
            EXPECT_EQ(add_link_ref(test_run, text.c_str(), "a", kTagA, false).url,
                      std::string(at, '\xe9') + escape + "b");
        }
        std::string plain(at, '\x80');
        EXPECT_EQ(add_link_ref(test_run, plain.c_str(), "a", kTagA, false).url, plain);
    }
}

TEST(AddLinkRef, ListsNumberedApartAndReusedUnderUnique)
{
    Settings& settings = test_run.settings;
    LinkState& links = test_run.document.links;
    InProcessRun run;
    settings.unique_links = true;
    const LinkRef& first = add_link_ref(test_run, "u", "img", kTagImg, true);
    const LinkRef& second = add_link_ref(test_run, "v", "a", kTagA, false);
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(second.number, 1u);
    EXPECT_STREQ(first.kind, "img");
    EXPECT_STREQ(second.kind, "link");
    // The earlier reference, from either list, whatever the new element is.
    EXPECT_EQ(&add_link_ref(test_run, "u", "a", kTagA, false), &first);
    EXPECT_EQ(&add_link_ref(test_run, "v", "iframe", kTagIframe, true), &second);
    // Escaping comes first, so the escaped form is what is looked up.
    const LinkRef& tab = add_link_ref(test_run, "a\tb", "a", kTagA, false);
    EXPECT_EQ(&add_link_ref(test_run, "a%09b", "a", kTagA, false), &tab);
    EXPECT_EQ(links.visible_count, 2u);
    EXPECT_EQ(links.hidden_count, 1u);

    settings.unique_links = false;
    EXPECT_EQ(add_link_ref(test_run, "u", "img", kTagImg, true).number, 2u);
}

TEST(AddLinkRef, UniqueIndexHoldsEveryTargetAsItGrows)
{
    LinkState& links = test_run.document.links;
    // Far more targets than the index starts with, short and long, some
    // that only a prefix or the escaping tells apart: each is found again,
    // and only itself; a new document starts an empty index.
    InProcessRun run;
    test_run.settings.unique_links = true;
    std::vector<std::string> urls;
    for (int i = 0; i < 1000; ++i) {
        std::string url = "/p/" + std::to_string(i);
        if (i % 3 == 0) url += "/a-longer-path-than-a-short-string-holds";
        if (i % 7 == 0) url += "\x01";
        urls.push_back(url);
        urls.push_back(url + "x");
    }
    std::vector<const LinkRef*> made;
    for (const std::string& url : urls) {
        made.push_back(&add_link_ref(test_run, url.c_str(), "a", kTagA, false));
    }
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        EXPECT_EQ(&add_link_ref(test_run, urls[i].c_str(), "img", kTagImg, true), made[i]);
        EXPECT_EQ(made[i]->number, i + 1);
    }
    EXPECT_EQ(links.visible_count, urls.size());
    EXPECT_EQ(links.hidden_count, 0u);

    start_document(test_run);
    EXPECT_EQ(add_link_ref(test_run, urls[5].c_str(), "a", kTagA, false).number, 1u);
    EXPECT_EQ(add_link_ref(test_run, urls[6].c_str(), "a", kTagA, false).number, 2u);
    EXPECT_EQ(add_link_ref(test_run, urls[5].c_str(), "a", kTagA, false).number, 1u);
}

}  // namespace
