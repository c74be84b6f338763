/*
 * Checks the lookups that tie movie fragments to tracks and samples to their subsample counts.
 * Each test writes boxes into a ByteWriter, parses them with a ParsedFile, and then queries
 * TrackFragmentLookup with the parsed boxes. The tests on whole fragments also use the global
 * FileProperties registry, which the parse fills, so they fetch the fragment list after the
 * ParsedFile is built. Damaged boxes get as much room as good ones: a lookup has to answer "not
 * found" instead of reading bytes that lie outside the box or the data.
 */
#include "boxes/TrackFragmentLookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/FileProperties.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

// The track ID follows the box header and the version and flags, normally at byte 12. A 64-bit
// size makes the header 8 bytes longer and moves the field to byte 20, so a fixed offset would
// fail that case.
TEST(TrackFragmentLookup, HeaderTrackId)
{
    // clang-format off
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> tfhd;
        bool found;
        uint32_t trackId;
    } const cases[] = {
        {"track_ID", [](test::ByteWriter& w) { w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(7); }); }, true, 7},
        {"with optional fields", [](test::ByteWriter& w) { w.FullBox("tfhd", 0, 0x000008, [&] { w.U32(0xFFFFFFFF).U32(1001); }); }, true, 0xFFFFFFFF},
        {"64-bit size", [](test::ByteWriter& w) { w.BeginFullBox("tfhd", 0, 0, true).U32(9).EndBox(); }, true, 9},
        {"too short", [](test::ByteWriter& w) { w.FullBox("tfhd", 0, 0, [&] { w.U16(7); }); }, false, 0},
        {"no payload", [](test::ByteWriter& w) { w.Box("tfhd"); }, false, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moof", [&] { w.Box("traf", [&] { c.tfhd(w); }); });
        test::ParsedFile file(w);
        const Box* tfhd = file.Path("moof.traf.tfhd");
        ASSERT_NE(tfhd, nullptr);
        // Starts at 0, the value the table expects when nothing is found, so a failed lookup must
        // not leave a partly read ID here.
        uint32_t trackId = 0;
        EXPECT_EQ(TrackFragmentLookup::HeaderTrackId(tfhd, trackId), c.found);
        EXPECT_EQ(trackId, c.trackId);
    }
}

TEST(TrackFragmentLookup, HeaderTrackIdEndsWithTheData)
{
    // The last box of the file, a 'tfhd' whose declared size runs past the
    // end of the data: the field that is not there is not read.
    test::ByteWriter w;
    // The box declares 100 bytes but has 14: size, type, version and flags, and 2 of the 4 bytes
    // of the track ID. A check against the declared size alone would let the read through.
    w.Box("moof", [&] { w.Box("traf", [&] { w.U32(100).FourCC("tfhd").U32(0).U16(0); }); });
    // Keeps whatever the parse prints about the damaged box out of the test output; the captured
    // text is dropped.
    testing::internal::CaptureStderr();
    test::ParsedFile file(w);
    testing::internal::GetCapturedStderr();
    const Box* tfhd = file.Path("moof.traf.tfhd");
    ASSERT_NE(tfhd, nullptr);
    uint32_t trackId = 0;
    EXPECT_FALSE(TrackFragmentLookup::HeaderTrackId(tfhd, trackId));
}

// The track of a fragment, by the bytes of its first track fragment's header:
// what the sample entries count a track's fragments by.
TEST(TrackFragmentLookup, OnlyTheFirstTrackFragmentNamesTheTrack)
{
    test::ByteWriter w;
    // Writes one 'moof' with a 'traf' for each given track ID, in that order; an empty list gives
    // a 'moof' without any 'traf'.
    auto moof = [&](std::vector<uint32_t> trafTracks) {
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
            for (uint32_t track : trafTracks)
                w.Box("traf", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(track); }); });
        });
    };
    moof({1});
    moof({2, 1});  // only the first 'traf' of a 'moof' counts
    moof({1, 2});
    moof({});
    // Here there is a 'traf' but no 'tfhd' in it, which has to come out the same as no 'traf' at
    // all: no track named.
    w.Box("moof", [&] { w.Box("traf", [&] { w.FullBox("tfdt", 0, 0, [&] { w.U32(0); }); }); });
    moof({1});
    test::ParsedFile file(w);
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::vector<Box*>& all = registry.m_MovieFragmentBoxes;
    // The loop below indexes the six expected rows by position in this list, so the sizes have to
    // agree.
    ASSERT_EQ(all.size(), 6u);

    const struct {
        bool named;
        uint32_t track;
    } expected[] = {{true, 1}, {true, 2}, {true, 1}, {false, 0}, {false, 0}, {true, 1}};
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE("fragment " + std::to_string(i));
        const MovieFragmentRecord record = TrackFragmentLookup::RecordOf(*all[i]);
        EXPECT_EQ(record.Has(MovieFragmentRecord::HEADER_TRACK_ID), expected[i].named);
        EXPECT_EQ(record.m_HeaderTrackId, expected[i].track);
        // Set for the two fragments written with a second 'traf', {2, 1} and {1, 2}, whichever
        // track comes first.
        EXPECT_EQ(record.Has(MovieFragmentRecord::LATER_TRACK_FRAGMENT), i == 1 || i == 2);
    }
    // Track 1 is named by fragments 0, 2 and 5, which makes 3. Its 'traf' in fragment 1 comes
    // second and does not count, nor does track 2's in fragment 2. Track 3 occurs nowhere and
    // still gets an answer, 0.
    const MovieFragmentIndex& index = registry.MovieFragmentsByTrack();
    EXPECT_EQ(index.Facts(1).m_HeaderFragments, 3u);
    EXPECT_EQ(index.Facts(2).m_HeaderFragments, 1u);
    EXPECT_EQ(index.Facts(3).m_HeaderFragments, 0u);
}

TEST(TrackFragmentLookup, FragmentsOfATrackAreFoundWithoutReadingTheFileAgain)
{
    // The movie's checks look up the fragments of each track after the box
    // pass has given their pages back: the track IDs come from the headers
    // as parsed, so that no fragment is read from the file again.
    test::ByteWriter w;
    for (uint32_t track : {1u, 2u, 1u})
        w.Box("moof", [&] { w.Box("traf", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(track); }); }); });
    test::ParsedFile file(w);
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::vector<Box*>& all = registry.m_MovieFragmentBoxes;
    ASSERT_EQ(all.size(), 3u);
    for (const Box* moof : all) {
        const Box* tfhd = moof->FirstBoxInPath("traf.tfhd");
        ASSERT_NE(tfhd, nullptr);
        // What a read of the file would now find there.
        uint8_t* field = const_cast<uint8_t*>(file.Reader().GetBuffer(tfhd->ByteOffset() + 12, 4));
        ASSERT_NE(field, nullptr);
        // From here on, a lookup that went back to these bytes would get 0xEEEEEEEE, which is
        // neither 1 nor 2, and the checks below would fail.
        field[0] = field[1] = field[2] = field[3] = 0xEE;
    }
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(TrackFragmentLookup::RecordOf(*all[i]).m_HeaderTrackId, i == 1 ? 2u : 1u);
    // The index is asked for after the bytes were overwritten, so its count of 2, for fragments 0
    // and 2, has to come from the parsed headers too.
    EXPECT_EQ(registry.MovieFragmentsByTrack().Facts(1).m_HeaderFragments, 2u);
}

// Sample numbers are the running sum of the deltas: {1, 2}, {3, 6} describe samples 1 and 4, so
// sample 4 has 6 subsamples and sample 2 has no entry. In the last case the sum is 0x100000001;
// kept in 32 bits it would be 1 and wrongly match sample 1.
TEST(TrackFragmentLookup, SubsampleCountOfSample)
{
    // clang-format off
    struct Case {
        const char* name;
        unsigned version;
        std::vector<std::pair<uint32_t, uint16_t>> entries;  // sample_delta, subsample_count
        uint32_t sample;
        bool found;
        uint16_t count;
    } const cases[] = {
        {"single entry", 0, {{1, 2}}, 1, true, 2},
        {"single entry, sample 2", 0, {{1, 2}}, 2, false, 0},
        {"third of three", 0, {{1, 1}, {1, 4}, {1, 3}}, 3, true, 3},
        {"version 1 records", 1, {{1, 5}, {1, 2}}, 2, true, 2},
        {"skipped samples", 0, {{1, 2}, {3, 6}}, 4, true, 6},
        {"between entries", 0, {{1, 2}, {3, 6}}, 2, false, 0},
        {"delta 0 first", 0, {{0, 9}, {1, 2}}, 1, true, 2},
        {"no entries", 0, {}, 1, false, 0},
        {"deltas that would wrap in 32 bits", 0, {{0xFFFFFFFF, 1}, {2, 7}}, 1, false, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.FullBox("subs", c.version, 0, [&] {
            w.U32(c.entries.size());
            for (const auto& e : c.entries) {
                w.U32(e.first).U16(e.second);
                for (uint16_t i = 0; i < e.second; ++i) {
                    // A subsample record takes 8 bytes in version 0 and 10 in version 1, because
                    // the size field grows from 16 to 32 bits. The lookup has to step over them to
                    // reach the next entry: five version 1 records are 50 bytes, and a step of 40
                    // would land inside them.
                    if (c.version == 1)
                        w.U32(10);
                    else
                        w.U16(10);
                    w.U8(0).U8(0).U32(0);
                }
            }
        });
        test::ParsedFile file(w);
        const Box* subs = file.Path("subs");
        ASSERT_NE(subs, nullptr);
        uint16_t count = 0;
        EXPECT_EQ(TrackFragmentLookup::SubsampleCountOfSample(subs, c.sample, count), c.found);
        EXPECT_EQ(count, c.count);
    }
}

// The counts in the table cannot be relied on, so the end of the box sets the limit. An entry
// count of all ones still finds the one entry present, while 0xFFFF records would need 524280
// bytes where 4 are left, and the lookup gives up.
TEST(TrackFragmentLookup, CorruptSubSampleTables)
{
    // clang-format off
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> payload;  // after version and flags
        uint32_t sample;
        bool found;
    } const cases[] = {
        {"count of all ones, one entry", [](test::ByteWriter& w) { w.U32(0xFFFFFFFF).U32(1).U16(0); }, 1, true},
        {"count of all ones, sample past the entries", [](test::ByteWriter& w) { w.U32(0xFFFFFFFF).U32(1).U16(0); }, 2, false},
        {"records cut short", [](test::ByteWriter& w) { w.U32(2).U32(0).U16(0xFFFF).U32(0); }, 1, false},
        {"entry cut short", [](test::ByteWriter& w) { w.U32(1).U32(1).U8(0); }, 1, false},
        {"no entry count", [](test::ByteWriter& w) { w.U16(1); }, 1, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.FullBox("subs", 0, 0, [&] { c.payload(w); });
        // A box after it: its bytes are not part of the table.
        w.FullBox("free", 0, 0, [&] { w.U32(1).U16(3).Zeros(16); });
        test::ParsedFile file(w);
        const Box* subs = file.Path("subs");
        ASSERT_NE(subs, nullptr);
        // The entry that is found has 0 subsamples, the same as this start value, so it is the
        // return value that tells a hit from a miss.
        uint16_t count = 0;
        EXPECT_EQ(TrackFragmentLookup::SubsampleCountOfSample(subs, c.sample, count), c.found);
    }
}

}  // namespace
