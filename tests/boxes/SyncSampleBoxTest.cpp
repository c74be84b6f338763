/*
 * Pins down that the table in an 'stss' box is not interpreted: neither an impossible entry count
 * nor an unusual version leads to a finding on the box, though its version can still be looked up.
 * The sample table around it reports its presence instead, while an 'stss' alone at the top of a
 * file gives no finding at all.
 */
#include "boxes/SyncSampleBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace {

TEST(SyncSampleBox, IsSkippedWhateverItHolds)
{
    struct Case {
        const char* name;
        unsigned version;
        // A count of all ones with no entries behind it would be an error if the table were read.
        std::vector<uint8_t> payload;  // after version and flags
    } const cases[] = {
        {"empty table", 0, {0, 0, 0, 0}},
        {"two entries", 0, {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 9}},
        {"count of all ones", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"nothing after the flags", 0, {}},
        {"any version", 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = test::ParseSampleTable(
            "", [&](test::ByteWriter& w) { w.FullBox("stss", c.version, 0, [&] { w.Bytes(c.payload); }); });
        ASSERT_TRUE(file->Pass1());
        Box* stbl = file->Path("moov.trak.mdia.minf.stbl");
        Box* stss = file->Path("moov.trak.mdia.minf.stbl.stss");
        ASSERT_NE(dynamic_cast<SyncSampleBox*>(stss), nullptr);
        EXPECT_EQ(test::OwnFindings(stss), std::vector<std::string>());
        EXPECT_EQ(stss->Find("version").IntValue(), c.version);
        // Its presence is the sample table's finding; nothing about its size.
        EXPECT_EQ(test::OwnFindings(stbl), test::AtAll(stbl->ByteOffset(), {"stbl.2: found 1 [stss] boxes"}));
    }
}

TEST(SyncSampleBox, HasNoParentRule)
{
    test::ByteWriter w;
    w.FullBox("stss", 0, 0, [&] { w.U32(0); });
    // The findings of the whole file are compared below, so a parent finding could not hide on
    // another box.
    test::ParsedFile file(w);
    ASSERT_EQ(file.Boxes().size(), 1u);
    EXPECT_EQ(file.Findings(), std::vector<std::string>());
}

}  // namespace
