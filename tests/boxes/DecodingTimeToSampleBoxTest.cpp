/*
 * Checks how the 'stts' box handles its table of sample counts and durations: what it reports
 * about the entry count, how it adds the entries up to a total duration, and that it leaves the
 * reader at the end of the box. The tables run from empty through cut short to half a million
 * entries, and are parsed as part of a whole movie. Counts that need more bytes than the box has
 * must give a finding and a total of 0.
 */
#include "boxes/DecodingTimeToSampleBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/EntryCountCases.h"
#include "support/TrackFixture.h"

namespace {

// Writes `n` entries of 8 bytes, one sample of 1001 ticks each, without the count before them. The
// caller writes the count in the argument, as in Entries(w.U32(3), 2), so it comes first and may
// disagree with `n`.
test::ByteWriter& Entries(test::ByteWriter& w, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        w.U32(1).U32(1001);
    return w;
}

// The bytes needed are the count times 8: 4294967295 x 8 = 34359738360, and 3 x 8 = 24 against 2 x
// 8 + 2 = 18 present. stts.1 prints the count in hexadecimal, so 16 shows as 10, and points behind
// the field; BOX .4 prints it in decimal and points at the field. A count of 0 gives no finding.
TEST(DecodingTimeToSampleBox, EntriesAreReportedAndSteppedOver)
{
    // entry_count is at byte 12 of the box, the first entry at 16.
    // clang-format off
    const std::vector<test::EntryCountCase> cases = {
        {"empty", 0, [](test::ByteWriter& w) { w.U32(0); }, "0", {}},
        {"sixteen entries", 0, [](test::ByteWriter& w) { Entries(w.U32(16), 16); }, "16",
         {{16, "stts.1: entry_count is 10"}}},
        {"count of all ones", 0, [](test::ByteWriter& w) { Entries(w.U32(0xFFFFFFFF), 1); }, "4294967295",
         {{16, "stts.1: entry_count is ffffffff"},
          {12, "BOX .4: [stts] box, entry_count 4294967295 needs 34359738360 bytes, only 8 left in the box"}}},
        {"truncated table", 0, [](test::ByteWriter& w) { Entries(w.U32(3), 2).U16(0); }, "3",
         {{16, "stts.1: entry_count is 3"},
          {12, "BOX .4: [stts] box, entry_count 3 needs 24 bytes, only 18 left in the box"}}},
        {"no room for the count", 0, [](test::ByteWriter& w) { w.U16(0); }, nullptr,
         {{12, "BOX .4: [stts] box ends before its entry_count field"}}},
        {"version 1", 1, [](test::ByteWriter& w) { w.U32(0); }, "0",
         {{0, "BOX .5: [stts] box version is 1, expected 0"}}},
    };
    // clang-format on
    test::CheckEntryCountCases<DecodingTimeToSampleBox>("stts", cases);
}

TEST(DecodingTimeToSampleBox, EntriesAddUpToTheDurationOfTheSamples)
{
    // clang-format off
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> payload;
        // The sum of sample count times duration, for example 94 x 1024 + 768 = 97024. When the
        // count does not fit the box the total stays 0, even if whole entries are present: the
        // truncated table holds two, yet 2002 is not expected.
        uint64_t duration;
    } cases[] = {
        {"empty", [](test::ByteWriter& w) { w.U32(0); }, 0},
        {"sixteen entries", [](test::ByteWriter& w) { Entries(w.U32(16), 16); }, 16 * 1001},
        {"priming and a short last packet", [](test::ByteWriter& w) { w.U32(2).U32(94).U32(1024).U32(1).U32(768); },
         94 * 1024 + 768},
        {"largest entry", [](test::ByteWriter& w) { w.U32(1).U32(0xFFFFFFFF).U32(0xFFFFFFFF); },
         0xFFFFFFFFull * 0xFFFFFFFFull},
        // Two of the largest entries pass 2^64: the sum stops at the largest value.
        {"sum beyond 64 bits", [](test::ByteWriter& w) { w.U32(2).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF); },
         UINT64_MAX},
        {"count of all ones", [](test::ByteWriter& w) { Entries(w.U32(0xFFFFFFFF), 1); }, 0},
        {"truncated table", [](test::ByteWriter& w) { Entries(w.U32(3), 2).U16(0); }, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = test::ParseSampleTable(
            "stts", [&](test::ByteWriter& w) { w.FullBox("stts", 0, 0, [&] { c.payload(w); }); });
        auto* stts = dynamic_cast<DecodingTimeToSampleBox*>(file->Path("moov.trak.mdia.minf.stbl.stts"));
        ASSERT_NE(stts, nullptr);
        EXPECT_EQ(stts->m_TotalDuration, c.duration);
    }
}

TEST(DecodingTimeToSampleBox, ExpectsASampleTableParent)
{
    test::ByteWriter w;
    // The empty table brings no finding of its own, which leaves the parent finding alone.
    w.Box("moov", [&] { w.FullBox("stts", 0, 0, [&] { w.U32(0); }); });
    test::ParsedFile file(w);
    Box* stts = file.Path("moov.stts");
    ASSERT_NE(stts, nullptr);
    EXPECT_EQ(test::OwnFindings(stts),
              test::InBox(stts, {{0, "FILE.10: [stts] box expects [stbl] as parent, found [moov]"}}));
}

// The table of a two-hour movie: hundreds of thousands of entries are stepped
// over in one move, not read one by one.
TEST(DecodingTimeToSampleBox, AMovieSizedTableIsSteppedOverAtOnce)
{
    // 500000 is 7a120 in hexadecimal, the form the finding uses. The entries take 4000000 bytes.
    const uint32_t n = 500000;
    auto file = test::ParseSampleTable(
        "stts", [&](test::ByteWriter& w) { w.FullBox("stts", 0, 0, [&] { Entries(w.U32(n), n); }); });
    Box* stts = file->Path("moov.trak.mdia.minf.stbl.stts");
    ASSERT_NE(stts, nullptr);
    EXPECT_EQ(test::OwnFindings(stts), test::InBox(stts, {{16, "stts.1: entry_count is 7a120"}}));
    // Bytes left unread in 'stts' would be reported here, on its parent.
    EXPECT_EQ(test::OwnFindings(file->Path("moov.trak.mdia.minf.stbl")), std::vector<std::string>());
}

}  // namespace
