#include "core/DiskRoom.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ListedFindings.h"
#include "core/MapListing.h"
#include "core/Utilities.h"
#include "support/DiskRoomLowered.h"

namespace {

Error Finding(unsigned n)
{
    return Error(fourCC('t', 'r', 'u', 'n'), 13, SEVERITY_ERROR, n, "sample %u", n);
}

// Lists boxes of `text` bytes of lines until the listing stops: how many.
uint64_t BoxesListed(MapListing& listing, uint64_t text, uint64_t most)
{
    for (uint64_t i = 0; i < most; ++i) {
        bool stopped = false;
        if (!listing.AdmitBox("file.uvu", 8 * i, false, stopped))
            return i;
        listing.CountLines(text);
    }
    return most;
}

}  // namespace

TEST(DiskRoomTest, TheMapsAndTheFindingsOfARunShareOneRoom)
{
    // The maps of one file and of the next, and the findings each lists,
    // are each well inside their own rooms; together they are not.
    const test::DiskRoomLowered lowered(10000);
    MapListing first;
    EXPECT_EQ(BoxesListed(first, 1000, 6), 6u);
    ListedFindings findings;
    uint64_t listed = 0;
    for (unsigned n = 0; n < 1000; ++n)
        listed += findings.Admit(Finding(n));
    // The second file's maps have what the first file's and the findings
    // left, less than a box: the box started in it is listed, the next
    // stops them, and says it was the run's room.
    MapListing second;
    const uint64_t boxes = BoxesListed(second, 1000, 6);
    EXPECT_LT(listed, 1000u);
    EXPECT_GT(listed, 1u);
    EXPECT_LE(boxes, 1u);
    EXPECT_TRUE(second.LinesStopped());
    EXPECT_NE(second.LinesRoomWords().find("of this run take up to 10000 bytes of disk together"), std::string::npos)
        << second.LinesRoomWords();
    // What was taken passes the room by no more than the box admitted last.
    EXPECT_LE(DiskRoom::Run().Taken(), 10000u + 1000u);
    // The note on the findings not listed says what turned them away.
    ASSERT_TRUE(findings.NoteDue());
    EXPECT_NE(findings.TakeNote().AdditionalInfo().find("10000 bytes of disk together"), std::string::npos);
}

TEST(DiskRoomTest, EachRoomStopsWithItsOwnWords)
{
    // Where the file's own room runs out first, the words are those of the
    // maps alone, as they were before the run had a room.
    const test::DiskRoomLowered lowered(uint64_t(1) << 40);
    const uint64_t was = MapListing::LinesBound();
    MapListing::LinesBound() = 2500;
    MapListing listing;
    MapListing::LinesBound() = was;
    EXPECT_EQ(BoxesListed(listing, 1000, 6), 3u);
    EXPECT_EQ(listing.LinesRoomWords(), "the box maps list up to 2500 bytes of text in all, each line counted as the "
                                        "file is read");
    ListedFindings findings(1500000, 600);
    for (unsigned n = 0; n < 100; ++n)
        findings.Admit(Finding(n));
    ASSERT_TRUE(findings.NoteDue());
    EXPECT_EQ(findings.TakeNote().AdditionalInfo().find("of this run"), std::string::npos);
}

TEST(DiskRoomTest, APassThatWritesNothingTakesNothing)
{
    const test::DiskRoomLowered lowered(5000);
    {
        const DiskRoom::Uncounted headers;
        MapListing listing;
        EXPECT_EQ(BoxesListed(listing, 1000, 20), 20u);
        ListedFindings findings;
        for (unsigned n = 0; n < 100; ++n)
            EXPECT_TRUE(findings.Admit(Finding(n)));
    }
    EXPECT_EQ(DiskRoom::Run().Taken(), 0u);
    MapListing listing;
    EXPECT_EQ(BoxesListed(listing, 1000, 20), 5u);
}

TEST(DiskRoomTest, InputsPastTheFloorAddTheMapsRoomForEachByte)
{
    const test::DiskRoomLowered lowered(DiskRoom::ROOM);
    DiskRoom& run = DiskRoom::Run();
    run.AddInput(DiskRoom::INPUT_FLOOR);
    EXPECT_EQ(run.Room(), DiskRoom::ROOM);
    // A packager's film of one AAC frame per fragment (73.6 MB) writes
    // 1,099,925,740 bytes of maps, beside a report whose findings fill
    // their room: both fit.
    run.AddInput(73600000 - DiskRoom::INPUT_FLOOR);
    EXPECT_EQ(run.Room(), DiskRoom::ROOM + (73600000 - DiskRoom::INPUT_FLOOR) * MapListing::LINES_PER_INPUT_BYTE);
    EXPECT_GE(run.Room(), 1099925740 + ListedFindings::REPORT_BYTES);
    run.AddInput(UINT64_MAX);
    EXPECT_EQ(run.Room(), UINT64_MAX);
}
