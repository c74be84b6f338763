/*
 * Parses 'pdin' boxes, whose payload is a run of 32-bit pairs, rate then initial delay, and checks
 * the numbered properties and the findings. The table covers whole pairs, none, a broken pair and
 * an unknown version. Two more tests cover a wrong parent and a box size that reaches far past the
 * end of the data.
 */
#include "boxes/ProgressiveDownloadInfoBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

TEST(ProgressiveDownloadInfoBoxTest, Payloads)
{
    struct Case {
        const char* name;
        unsigned version;
        // Written as 32-bit words, two to a pair. Three words are 12 bytes, not a multiple of 8,
        // and then no pair is recorded, not even the complete first one. An unknown version is
        // reported, but its pairs are still read.
        std::vector<uint32_t> payload;
        std::vector<std::string> properties;  // after version and flags
        std::vector<std::string> findings;
    } const cases[] = {
        {"two pairs", 0, {1000, 20, 2000, 10}, {"rate0=1000", "initial_delay0=20", "rate1=2000", "initial_delay1=10"}, {}},
        {"empty", 0, {}, {}, {}},
        {"half a pair left over", 0, {1000, 20, 2000}, {}, {"E pdin.1@0: Box size (post-header) is 12"}},
        {"version 1", 1, {7, 8}, {"rate0=7", "initial_delay0=8"}, {"E BOX .5@0: [pdin] box version is 1, expected 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.FullBox("pdin", c.version, 0, [&] {
            for (uint32_t v : c.payload)
                w.U32(v);
        });
        test::ParsedFile file(w);
        Box* pdin = file.Path("pdin");
        ASSERT_NE(pdin, nullptr);
        EXPECT_NE(dynamic_cast<ProgressiveDownloadInfoBox*>(pdin), nullptr);
        // The 12 bytes are the box header with version and flags; two pairs give 12 + 4 * 4 = 28.
        std::vector<std::string> expected = {"offset=0", "size=" + std::to_string(12 + 4 * c.payload.size()),
                                             "type=pdin", "version=" + std::to_string(c.version), "flags=00 00 00"};
        expected.insert(expected.end(), c.properties.begin(), c.properties.end());
        EXPECT_EQ(test::PropertyTexts(*pdin), expected);
        EXPECT_EQ(test::MarkedFindings(*pdin), c.findings);
        EXPECT_EQ(file.Findings().size(), c.findings.size());  // the reader is left at the box end
    }
}

TEST(ProgressiveDownloadInfoBoxTest, OnlyAtTheTopLevel)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.FullBox("pdin", 0, 0); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* pdin = file.Path("moov.pdin");
    ASSERT_NE(pdin, nullptr);
    EXPECT_EQ(test::MarkedFindings(*pdin),
              (std::vector<std::string>{"E FILE.10@8: [pdin] box expects (file) as parent, found [moov]"}));
}

TEST(ProgressiveDownloadInfoBoxTest, SizeBeyondTheDataReadsOnlyThePairsThere)
{
    test::ByteWriter w;
    // Two whole pairs and 2 bytes over: the start of a third rate that cannot be completed.
    w.FullBox("pdin", 0, 0, [&] { w.U32(1).U32(2).U32(3).U32(4).U16(5); });
    // The stated payload is a multiple of 8, so the rule about broken pairs stays quiet and only
    // the end of the data can stop the reading. The sum, 2147483652, is above the range of int,
    // hence the ull.
    w.Patch(0, 12 + 8 * 0x0FFFFFFFull, 4);
    test::ParsedFile file(w);
    Box* pdin = file.Path("pdin");
    ASSERT_NE(pdin, nullptr);
    EXPECT_EQ(test::MapProperty(*pdin, "rate1").IntValue(), 3u);
    EXPECT_EQ(test::MapProperty(*pdin, "initial_delay1").IntValue(), 4u);
    EXPECT_EQ(test::MapProperty(*pdin, "rate2").Type(), Property::BAD);
    EXPECT_EQ(test::MarkedFindings(*pdin), std::vector<std::string>{});
}

}  // namespace
