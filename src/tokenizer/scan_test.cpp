#include "tokenizer/scan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

/// Every way of scanning `stops` finds the stop that one byte-table pass
/// finds, wherever it lies: at each offset of runs up to 80 bytes, from
/// every alignment, with bytes around the stop that are near misses.
template <const RunStops& stops>
void check_every_stop_offset(const char* kind)
{
    SCOPED_TRACE(kind);
    // Every stop, and bytes next to white space and to the stops in value.
    std::vector<unsigned char> probes = {' ', '\t', '\n', '\v', '\f', '\r', 0x08, 0x0E, 0x1F,
                                         0x21, 0x00, 0x7F, 0x80, 0xA0, 0xFF};
    for (int i = 0; i < stops.count; ++i) {
        probes.push_back(stops.bytes[i]);
        probes.push_back(static_cast<unsigned char>(stops.bytes[i] + 1));
        probes.push_back(static_cast<unsigned char>(stops.bytes[i] - 1));
        // The same byte with its high bit set, for a compare that ignored it.
        probes.push_back(static_cast<unsigned char>(stops.bytes[i] | 0x80));
    }
    const auto ways = scan_ways<stops>();
    ASSERT_NE(ways[0].scan, nullptr);
    std::vector<unsigned char> buffer(128, 'x');
    for (std::size_t align = 0; align < 32; align += 7) {
        for (std::size_t length = 0; length <= 80; ++length) {
            // A stop just past the end must not be found.
            buffer[align + length] = stops.bytes[0];
            const unsigned char* from = buffer.data() + align;
            for (std::size_t at = 0; at <= length; ++at) {
                for (unsigned char probe : probes) {
                    if (at < length) buffer[align + at] = probe;
                    std::size_t expected = ways[0].scan(from, length);
                    for (const ScanWay& way : ways) {
                        if (way.scan == nullptr) continue;
                        std::size_t found = way.scan(from, length);
                        if (found != expected) {
                            FAIL() << way.name << " found " << found << " instead of " << expected
                                   << ": align " << align << " length " << length << " at " << at
                                   << " byte " << int{probe};
                        }
                    }
                    ASSERT_EQ(scan_run<stops>(from, length), expected);
                    if (at < length) buffer[align + at] = 'x';
                }
            }
            buffer[align + length] = 'x';
        }
    }
}

TEST(Scan, EveryWayFindsTheFirstStop)
{
    check_every_stop_offset<kTextRun>("text");
    check_every_stop_offset<kDoubleQuotedRun>("double-quoted value");
    check_every_stop_offset<kSingleQuotedRun>("single-quoted value");
    check_every_stop_offset<kUnquotedRun>("unquoted value");
    check_every_stop_offset<kTagNameRun>("tag name");
    check_every_stop_offset<kAttributeNameRun>("attribute name");
    check_every_stop_offset<kCommentRun>("comment");
    check_every_stop_offset<kCdataRun>("CDATA");
    check_every_stop_offset<kRawTextRun>("raw text");
}

TEST(Scan, TheReferenceStopsAtItsBytesAndWhiteSpaceOnly)
{
    struct Case {
        std::string run;
        std::size_t text, tag_name, attribute_name, unquoted;
    };
    const Case cases[] = {
        {"abc", 3, 3, 3, 3},
        {"ab<c", 2, 4, 4, 4},
        {"a&b>", 1, 3, 3, 1},
        {"ab c", 4, 2, 2, 2},
        {"a\x0b" "b", 3, 1, 1, 1},
        {"a\x0e" "b", 3, 3, 3, 3},
        {"a=b/", 4, 3, 1, 4},
        {"a?b", 3, 3, 1, 3},
        {std::string("a\0b", 3), 3, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        const auto* from = reinterpret_cast<const unsigned char*>(c.run.data());
        EXPECT_EQ(scan_ways<kTextRun>()[0].scan(from, c.run.size()), c.text);
        EXPECT_EQ(scan_ways<kTagNameRun>()[0].scan(from, c.run.size()), c.tag_name);
        EXPECT_EQ(scan_ways<kAttributeNameRun>()[0].scan(from, c.run.size()), c.attribute_name);
        EXPECT_EQ(scan_ways<kUnquotedRun>()[0].scan(from, c.run.size()), c.unquoted);
    }
}

}  // namespace
