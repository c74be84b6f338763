/*
 * Builds 'stco' boxes byte by byte, parses them and compares the findings with exact texts and
 * offsets. The first test hands a table of payloads to a shared checker, each with its version,
 * the entry_count text to expect and the findings at offsets counted from the box start. The other
 * two write whole movies, one with the box under the wrong parent and one with a very long table.
 */
#include "boxes/ChunkOffsetBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/EntryCountCases.h"
#include "support/TrackFixture.h"

namespace {

// Writes n offsets whatever count the caller wrote before them, so a box can announce more entries
// than it holds. The last offset for n = 500000 is 2048000000, which still fits in 32 bits.
void Offsets(test::ByteWriter& w, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        w.U32(4096 * (i + 1));
}

// The size needed is the count times 4 bytes: all ones gives 17179869180, more than 32 bits can
// hold, against the 8 bytes of two offsets. The null text stands for an entry_count that could not
// be read.
TEST(ChunkOffsetBox, OffsetsAreReportedAndSteppedOver)
{
    // entry_count is at byte 12 of the box, the first offset at 16.
    // clang-format off
    const std::vector<test::EntryCountCase> cases = {
        {"empty", 0, [](test::ByteWriter& w) { w.U32(0); }, "0", {}},
        {"two offsets", 0, [](test::ByteWriter& w) { Offsets(w.U32(2), 2); }, "2",
         {{16, "stco.1: Expected 0, found 0x00000002"}}},
        {"count of all ones", 0, [](test::ByteWriter& w) { Offsets(w.U32(0xFFFFFFFF), 2); }, "4294967295",
         {{16, "stco.1: Expected 0, found 0xffffffff"},
          {12, "BOX .4: [stco] box, entry_count 4294967295 needs 17179869180 bytes, only 8 left in the box"}}},
        {"truncated table", 0, [](test::ByteWriter& w) { Offsets(w.U32(5), 4); }, "5",
         {{16, "stco.1: Expected 0, found 0x00000005"},
          {12, "BOX .4: [stco] box, entry_count 5 needs 20 bytes, only 16 left in the box"}}},
        {"no room for the count", 0, [](test::ByteWriter& w) { w.U8(0); }, nullptr,
         {{12, "BOX .4: [stco] box ends before its entry_count field"}}},
        {"version 1", 1, [](test::ByteWriter& w) { w.U32(0); }, "0",
         {{0, "BOX .5: [stco] box version is 1, expected 0"}}},
    };
    // clang-format on
    test::CheckEntryCountCases<ChunkOffsetBox>("stco", cases);
}

TEST(ChunkOffsetBox, ExpectsASampleTableParent)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.Box("trak", [&] { w.FullBox("stco", 0, 0, [&] { w.U32(0); }); }); });
    test::ParsedFile file(w);
    Box* stco = file.Path("moov.trak.stco");
    ASSERT_NE(stco, nullptr);
    EXPECT_EQ(test::OwnFindings(stco),
              test::InBox(stco, {{0, "FILE.10: [stco] box expects [stbl] as parent, found [trak]"}}));
}

TEST(ChunkOffsetBox, AMovieSizedTableIsSteppedOverAtOnce)
{
    // 500000 is 0x0007a120, the value the finding at byte 16 shows.
    const uint32_t n = 500000;
    auto file = test::ParseSampleTable(
        "stco", [&](test::ByteWriter& w) { w.FullBox("stco", 0, 0, [&] { Offsets(w.U32(n), n); }); });
    Box* stco = file->Path("moov.trak.mdia.minf.stbl.stco");
    ASSERT_NE(stco, nullptr);
    EXPECT_EQ(test::OwnFindings(stco), test::InBox(stco, {{16, "stco.1: Expected 0, found 0x0007a120"}}));
    EXPECT_EQ(test::OwnFindings(file->Path("moov.trak.mdia.minf.stbl")), std::vector<std::string>());
}

}  // namespace
