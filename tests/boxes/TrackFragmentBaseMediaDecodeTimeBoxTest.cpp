/*
 * Checks how a 'tfdt' box reads its decode time, files it under the sequence number of its
 * fragment and compares it with the time at which its track is expected to go on. That expected
 * time begins at 0, or at the start set for the track in the registry, and grows by the run
 * duration of each earlier fragment of the track. Reading and filing are tested on bare fragments,
 * the comparisons on fragments that follow a movie.
 */
#include "boxes/TrackFragmentBaseMediaDecodeTimeBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/FragmentWriter.h"
#include "support/TrackFixture.h"
#include "support/TrackWriter.h"

namespace {

TEST(TrackFragmentBaseMediaDecodeTimeBox, DecodeTimeByVersion)
{
    // 0xFFFFFFFF is the largest time that 32 bits can hold and 0x100000000 the first that needs
    // 64, so a read of the wrong width gives another value. Version 2 is reported but read like
    // version 1. With 4 of its 8 bytes a version 1 box has no value: the member stays 0, and
    // neither the property nor the registry entry is made.
    const struct {
        const char* name;
        unsigned version;
        std::function<void(test::ByteWriter&)> payload;
        uint64_t time;
        const char* property;  // null when not read
        std::vector<test::Expected> expected;
    } cases[] = {
        {"version 0", 0, [](test::ByteWriter& w) { w.U32(0xFFFFFFFF); }, 0xFFFFFFFFu, "4294967295", {}},
        {"version 1", 1, [](test::ByteWriter& w) { w.U64(0x100000000ull); }, 0x100000000ull, "4294967296", {}},
        {"version 2 reads 64 bits", 2, [](test::ByteWriter& w) { w.U64(48048); }, 48048, "48048",
         {{0, "BOX .5: [tfdt] box version is 2, expected 0 or 1"}}},
        {"version 1 with 32 bits", 1, [](test::ByteWriter& w) { w.U32(48048); }, 0, nullptr,
         {{0, "BOX .4: [tfdt] box, found 4 too few bytes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moof", [&] {
            // The header comes before the track fragment, so its number 6 is known as the key when
            // the time is filed.
            w.FullBox("mfhd", 0, 0, [&] { w.U32(6); });
            w.Box("traf", [&] { w.FullBox("tfdt", c.version, 0, [&] { c.payload(w); }); });
        });
        test::ParsedFile file(w, FILE_KIND_OTHER);
        auto* tfdt = dynamic_cast<TrackFragmentBaseMediaDecodeTimeBox*>(file.Path("moof.traf.tfdt"));
        ASSERT_NE(tfdt, nullptr);
        EXPECT_EQ(test::OwnFindings(tfdt), test::InBox(tfdt, c.expected));
        EXPECT_EQ(tfdt->m_BaseMediaDecodeTime, c.time);
        const std::map<uint32_t, uint64_t> times = FileProperties::GlobalFileProperties().m_FragmentDecodeTimes.ToMap();
        if (c.property) {
            EXPECT_EQ(tfdt->Find("base_media_decode_time").StringValue(), c.property);
            EXPECT_EQ(times, (std::map<uint32_t, uint64_t>{{6, c.time}}));
        } else {
            EXPECT_EQ(tfdt->Find("base_media_decode_time").Type(), Property::BAD);
            EXPECT_TRUE(times.empty());
        }
    }
}

TEST(TrackFragmentBaseMediaDecodeTimeBox, FiledOnlyUnderAHeaderThatCameFirst)
{
    // In the first fragment the header with number 1 follows the 'tfdt', too late to give it a
    // key. The second has no header at all, so its time of 20 must not be filed under the number
    // left by the first.
    test::ByteWriter w;
    w.Box("moof", [&] {
        w.Box("traf", [&] { w.FullBox("tfdt", 0, 0, [&] { w.U32(10); }); });
        w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
    });
    w.Box("moof", [&] { w.FullBox("tfdt", 0, 0, [&] { w.U32(20); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_FragmentDecodeTimes.empty());
    ASSERT_EQ(file.Boxes().size(), 2u);
    Box* tfdt = file.Boxes()[1]->FirstChildOfType(fourCC('t', 'f', 'd', 't'));
    ASSERT_NE(tfdt, nullptr);
    EXPECT_EQ(test::OwnFindings(tfdt),
              test::AtAll(tfdt->ByteOffset(), {"FILE.10: [tfdt] box expects [traf] as parent, found [moof]"}));
}

// Fragments of track 1 (24000 ticks a second) whose decode times are given;
// each fragment's run lasts `samples` x 1001.
struct Fragment {
    uint64_t decodeTime;
    uint32_t samples;
    uint32_t trackId;
};

void WriteFragments(test::ByteWriter& w, const std::vector<Fragment>& fragments)
{
    uint32_t number = 1;
    for (const Fragment& fragment : fragments) {
        test::FragmentFields f;
        f.sequenceNumber = number++;
        f.trackId = fragment.trackId;
        f.decodeTime = fragment.decodeTime;
        f.run = test::RunOf(fragment.samples, 1001);
        test::WriteFragment(w, f);
    }
}

// The findings of each fragment's 'tfdt', at its offset.
void ExpectTfdtFindings(const std::vector<Box*>& boxes, const std::vector<std::vector<std::string>>& expected)
{
    size_t i = 0;
    for (Box* box : boxes) {
        if (!box->IsBoxOfType(fourCC('m', 'o', 'o', 'f')))
            continue;
        Box* tfdt = box->FirstBoxInPath("traf.tfdt");
        ASSERT_NE(tfdt, nullptr);
        // More fragments than expected entries stop here, before expected[i] is read past its end;
        // fewer are caught by the comparison after the loop. A fatal assertion leaves this helper
        // only, so the calling test goes on with its next case.
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(test::OwnFindings(tfdt), test::AtAll(tfdt->ByteOffset(), expected[i])) << "fragment " << i;
        ++i;
    }
    EXPECT_EQ(i, expected.size());
}

TEST(TrackFragmentBaseMediaDecodeTimeBox, ComparedWithTheSumOfTheTracksEarlierFragments)
{
    // A run of 48 samples lasts 48 x 1001 = 48048. The sum is built from durations, not from the
    // times found: after a first time of 1001 the second fragment is still expected at 48048, so
    // its 49049 is reported too. Interleaved tracks do not mix: after 10 and 20 samples, track 1
    // goes on at 10010 and track 2 at 20020.
    const struct {
        const char* name;
        std::vector<Fragment> fragments;
        std::vector<std::vector<std::string>> expected;  // per fragment's 'tfdt', at its offset
    } cases[] = {
        {"contiguous", {{0, 48, 1}, {48048, 48, 1}, {96096, 2, 1}}, {{}, {}, {}}},
        {"the first fragment must start at 0", {{1001, 48, 1}, {49049, 48, 1}},
         {{"tfdt.1: Track 1: expected 0, found 1001"}, {"tfdt.1: Track 1: expected 48048, found 49049"}}},
        {"a gap", {{0, 48, 1}, {48048, 48, 1}, {100100, 1, 1}},
         {{}, {}, {"tfdt.1: Track 1: expected 96096, found 100100"}}},
        {"each track has its own sum", {{0, 10, 1}, {0, 20, 2}, {10010, 5, 1}, {20020, 5, 2}, {25025, 1, 2}},
         {{}, {}, {}, {}, {}}},
        {"a fragment of another track does not count", {{0, 10, 1}, {0, 20, 2}, {30030, 5, 1}},
         {{}, {}, {"tfdt.1: Track 1: expected 10010, found 30030"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteMovie(w, {test::VideoTrack(1), test::VideoTrack(2)},
                         [&] { test::WriteMovieExtends(w, {test::Trex(1), test::Trex(2)}); });
        WriteFragments(w, c.fragments);
        test::ParsedFile file(w);
        ASSERT_TRUE(file.Pass2());
        ExpectTfdtFindings(file.Boxes(), c.expected);
    }
}

// A DASH media segment of track 1: its fragments are expected from where the
// segment is expected to start on; after media that were not seen, from where
// its first fragment says.
TEST(TrackFragmentBaseMediaDecodeTimeBox, ComparedWithTheStartOfTheSegment)
{
    // From 504, one run of 48048 leads to 48552. With START_UNSEEN the first time found becomes
    // the base, so 97096 raises nothing and the next fragment is expected at 97096 + 48048 =
    // 145144.
    const struct {
        const char* name;
        uint64_t start;
        std::vector<Fragment> fragments;
        std::vector<std::vector<std::string>> expected;
    } cases[] = {
        {"where expected", 504, {{504, 48, 1}, {48552, 48, 1}}, {{}, {}}},
        {"late", 504, {{1504, 48, 1}}, {{"tfdt.1: Track 1: expected 504, found 1504"}}},
        {"after media not seen", FileProperties::START_UNSEEN, {{97096, 48, 1}, {145144, 48, 1}}, {{}, {}}},
        {"a gap after media not seen", FileProperties::START_UNSEEN, {{97096, 48, 1}, {146146, 48, 1}},
         {{}, {"tfdt.1: Track 1: expected 145144, found 146146"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteMovie(w, {test::VideoTrack(1)}, [&] { test::WriteMovieExtends(w, {test::Trex(1)}); });
        WriteFragments(w, c.fragments);
        test::ParsedFile file(w, FILE_KIND_UVU, false);
        ASSERT_TRUE(file.Pass1());
        // Set between the passes, because the comparison made in pass 2 depends on it.
        FileProperties::GlobalFileProperties().m_StartDecodeTimes[1] = c.start;
        testing::internal::CaptureStdout();
        // The result is kept and asserted after the capture has ended, since a failed assertion in
        // between would return with stdout still captured.
        const bool pass2 = file.Analyzer().ParsePass2();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(pass2);
        ExpectTfdtFindings(file.Boxes(), c.expected);
    }
}

TEST(TrackFragmentBaseMediaDecodeTimeBox, NoComparisonWithoutAFragmentHeader)
{
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)}, [&] { test::WriteMovieExtends(w, {test::Trex(1)}); });
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
        // Without a 'tfhd' the time belongs to no known track. The 5 differs from a start of 0, so
        // a comparison made anyway would show as a finding.
        w.Box("traf", [&] { w.FullBox("tfdt", 1, 0, [&] { w.U64(5); }); });
    });
    test::ParsedFile file(w);
    EXPECT_EQ(test::OwnFindings(file.Path("moof.traf.tfdt")), std::vector<std::string>());
}

}  // namespace
