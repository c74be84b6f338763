/*
 * Runs 'stsc' boxes with fitting, oversized and absent entry counts through the shared entry-count
 * checker, which takes the box class as template argument and the cases as data. Two tests of
 * their own cover a box without a sample table around it and a table of half a million entries,
 * after which the parent must be free of findings.
 */
#include "boxes/SampleToChunkBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/EntryCountCases.h"
#include "support/TrackFixture.h"

namespace {

// Writes n entries of three 32-bit fields, 12 bytes each, with the first field rising from 1. The
// writer is returned so the call can wrap the one that wrote entry_count, whose value need not
// equal n.
test::ByteWriter& Entries(test::ByteWriter& w, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        w.U32(i + 1).U32(1).U32(1);
    return w;
}

// A count above zero gives stsc.1, whose detail is empty, even if the table then proves too long.
// The size needed is worked out beyond 32 bits: 4294967295 entries of 12 bytes are 51539607540.
TEST(SampleToChunkBox, EntriesAreReportedAndSteppedOver)
{
    // entry_count is at byte 12 of the box; its finding points there.
    // clang-format off
    const std::vector<test::EntryCountCase> cases = {
        {"empty", 0, [](test::ByteWriter& w) { w.U32(0); }, "0", {}},
        {"two entries", 0, [](test::ByteWriter& w) { Entries(w.U32(2), 2); }, "2", {{12, "stsc.1: "}}},
        {"count of all ones", 0, [](test::ByteWriter& w) { Entries(w.U32(0xFFFFFFFF), 1); }, "4294967295",
         {{12, "stsc.1: "},
          {12, "BOX .4: [stsc] box, entry_count 4294967295 needs 51539607540 bytes, only 12 left in the box"}}},
        {"truncated table", 0, [](test::ByteWriter& w) { Entries(w.U32(2), 1); }, "2",
         {{12, "stsc.1: "}, {12, "BOX .4: [stsc] box, entry_count 2 needs 24 bytes, only 12 left in the box"}}},
        {"no room for the count", 0, [](test::ByteWriter&) {}, nullptr,
         {{12, "BOX .4: [stsc] box ends before its entry_count field"}}},
        {"version 2", 2, [](test::ByteWriter& w) { w.U32(0); }, "0", {{0, "BOX .5: [stsc] box version is 2"}}},
    };
    // clang-format on
    test::CheckEntryCountCases<SampleToChunkBox>("stsc", cases);
}

TEST(SampleToChunkBox, ExpectsASampleTableParent)
{
    test::ByteWriter w;
    w.FullBox("stsc", 0, 0, [&] { w.U32(0); });
    test::ParsedFile file(w);
    Box* stsc = file.Path("stsc");
    ASSERT_NE(stsc, nullptr);
    EXPECT_EQ(test::OwnFindings(stsc),
              test::InBox(stsc, {{0, "FILE.10: [stsc] box expects [stbl] as parent, found [XXXX]"}}));
}

// The table takes 6000000 bytes and must still end where the next box of the 'stbl' begins, which
// the last check shows.
TEST(SampleToChunkBox, AMovieSizedTableIsSteppedOverAtOnce)
{
    const uint32_t n = 500000;
    auto file = test::ParseSampleTable(
        "stsc", [&](test::ByteWriter& w) { w.FullBox("stsc", 0, 0, [&] { Entries(w.U32(n), n); }); });
    Box* stsc = file->Path("moov.trak.mdia.minf.stbl.stsc");
    ASSERT_NE(stsc, nullptr);
    EXPECT_EQ(test::OwnFindings(stsc), test::InBox(stsc, {{12, "stsc.1: "}}));
    EXPECT_EQ(test::OwnFindings(file->Path("moov.trak.mdia.minf.stbl")), std::vector<std::string>());
}

}  // namespace
