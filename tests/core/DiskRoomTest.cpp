#include "core/DiskRoom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Findings of every shape of text the report writes: plain, no detail, no
// offset, the widest offsets, lines, end markers of a CDATA section, bytes
// outside printable ASCII, a warning and an info.
std::vector<Error> Shapes()
{
    const uint32_t trun = fourCC('t', 'r', 'u', 'n'), file = fourCC('F', 'I', 'L', 'E');
    return {
        Error(trun, 13, SEVERITY_ERROR, 1234, "sample %u", 7u),
        Error(trun, 13, SEVERITY_ERROR, 1234, nullptr),
        Error(trun, 13, SEVERITY_ERROR, NO_OFFSET, "no place"),
        Error(trun, 13, SEVERITY_ERROR, UINT64_MAX - 1, "the widest offset"),
        Error(trun, 13, SEVERITY_WARNING, 0, "a line\nand another\r\nand a third"),
        Error(file, 70, SEVERITY_WARNING, NO_OFFSET, "a]]>b ]]]]> c]]"),
        Error(file, 70, SEVERITY_INFO, 8, "\x01\x7f \xc3\xa9 \xff\xfe <&>\"'"),
        Error(file, 70, SEVERITY_ERROR, 9, "%s", std::string(Error::MAX_DETAIL_BYTES, ']').c_str()),
    };
}

}  // namespace

TEST(DiskRoomTest, TheFindingsListedTakeTheTextTheReportWritesOfThem)
{
    // Each finding listed takes from the run's room the text its report
    // writes of it, the report's own room reckoning it at the most it can
    // take: at that, a presentation's segments of one-frame fragments took
    // 1.21 times what they wrote, and its last segments lost their findings.
    const test::DiskRoomLowered lowered(uint64_t(1) << 40);
    ListedFindings findings;
    std::string report;
    Error::XmlRows rows;
    uint64_t reckoned = 0;
    for (const Error& error : Shapes()) {
        SCOPED_TRACE(error.AdditionalInfo());
        const uint64_t was = DiskRoom::Run().Taken();
        const size_t before = report.size();
        ASSERT_TRUE(findings.Admit(error));
        error.AppendXml(report, ListedFindings::REPORT_DEPTH, rows);
        EXPECT_EQ(DiskRoom::Run().Taken() - was, report.size() - before);
        reckoned += error.XmlLengthBound(ListedFindings::REPORT_DEPTH);
    }
    EXPECT_EQ(DiskRoom::Run().Taken(), report.size());
    EXPECT_GT(reckoned, report.size());
    // The sections of a presentation's and a package's report list their
    // findings a level less deep: at most what was taken.
    std::string shallower;
    for (const Error& error : Shapes())
        error.AppendXml(shallower, ListedFindings::REPORT_DEPTH - 1);
    EXPECT_LT(shallower.size(), report.size());
}

TEST(DiskRoomTest, ARoomOfWhatTheFindingsWriteListsThemAll)
{
    // Findings of one kind, ten a hundred times: a room of just what they
    // write lists every one, and the next finding is turned away by it.
    std::vector<Error> raised;
    std::string report;
    for (unsigned n = 0; n < 1000; ++n) {
        raised.push_back(Finding(n));
        raised.back().AppendXml(report, ListedFindings::REPORT_DEPTH);
    }
    const test::DiskRoomLowered lowered(report.size());
    ListedFindings findings;
    for (const Error& error : raised)
        EXPECT_TRUE(findings.Admit(error));
    EXPECT_EQ(DiskRoom::Run().Left(), 0u);
    EXPECT_FALSE(findings.Admit(Finding(1000)));
    // Once the room is spent, findings are turned away without their text
    // being reckoned, however many come.
    const uint64_t reckoned = findings.DetailsReckoned();
    for (unsigned n = 0; n < 10000; ++n)
        EXPECT_FALSE(findings.Admit(Finding(n)));
    EXPECT_EQ(findings.DetailsReckoned(), reckoned);
    ASSERT_TRUE(findings.NoteDue());
    EXPECT_NE(findings.TakeNote().AdditionalInfo().find("of this run take up to " + std::to_string(report.size())),
              std::string::npos);
}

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

TEST(DiskRoomTest, InputsPastTheFloorAddWhatRealInputsWriteForEachByte)
{
    // Real inputs of one AAC frame per fragment, each counted at its
    // segments and the initialization segment read with each, and what
    // their maps and the findings their reports list write: every one fits
    // the room of its size. The room grew by the maps' 18 bytes for each
    // byte, while their findings grow with them too: the presentation of 4
    // h 20 min was cut in its last 407 segments even with the findings
    // counted as they are written.
    const struct {
        const char* name;
        uint64_t inputs;
        uint64_t maps;
        uint64_t findings;
    } written[] = {
        // The packager's CENC film of 2 h 10 min: its findings at most
        // what a report lists.
        {"film, cenc, 2 h 10 min", 73600000, 1099925740, ListedFindings::REPORT_BYTES},
        {"presentation, cenc, 2 h 10 min", 78708379, 1220490245, 726909324},
        {"presentation, clear, 5 h", 129927992, 2138515450, 752260465},
        {"presentation, cenc, 4 h 20 min", 157416520, 2442762865, 1454746625},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(w.name);
        const test::DiskRoomLowered lowered(DiskRoom::ROOM);
        DiskRoom& run = DiskRoom::Run();
        run.AddInput(DiskRoom::INPUT_FLOOR);
        EXPECT_EQ(run.Room(), DiskRoom::ROOM);
        run.AddInput(w.inputs - DiskRoom::INPUT_FLOOR);
        EXPECT_EQ(run.Room(), DiskRoom::ROOM + (w.inputs - DiskRoom::INPUT_FLOOR) * DiskRoom::GROWTH_PER_INPUT_BYTE);
        EXPECT_GE(run.Room(), w.maps + w.findings);
        run.AddInput(UINT64_MAX);
        EXPECT_EQ(run.Room(), UINT64_MAX);
    }
}
