#include "core/TrackIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"
#include "support/ByteWriter.h"
#include "support/FragmentWriter.h"
#include "support/ParsedFile.h"
#include "support/SampleContainer.h"
#include "support/TrackWriter.h"

namespace {

// A track box of a track header only.
void WriteHeaderOnlyTrack(test::ByteWriter& w, uint32_t trackId)
{
    test::TrackHeaderFields header;
    header.trackId = trackId;
    w.Box("trak", [&] { test::WriteTrackHeader(w, header); });
}

TEST(TrackIndex, EachTrackIsLookedAtOnceHoweverOftenTracksAreLookedUp)
{
    // Thousands of track boxes before the movie's one track, whose every
    // fragment looks it up in its track fragment and its run: each entry of
    // the registry's list is looked at about once, not once per look-up.
    const uint32_t tracks = 3000;
    const uint32_t fragments = 300;
    test::ByteWriter w;
    w.Box("moov", [&] {
        for (uint32_t i = 0; i < tracks; ++i)
            WriteHeaderOnlyTrack(w, 2 + i);
    });
    test::WriteSampleMovie(w, test::SoundLayout(1));
    test::WriteOneSampleFragments(w, 1, 1024, 1, fragments, std::vector<uint8_t>(4, 0));
    FileProperties::GlobalFileProperties().Reset();
    const uint64_t before = TrackIndex::EntriesExamined();
    test::ParsedFile file(w);
    EXPECT_TRUE(file.Pass2());
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    ASSERT_EQ(registry.m_TrackBoxes.size(), tracks + 1);
    EXPECT_EQ(registry.TrackBoxById(1), registry.m_TrackBoxes.back());
    EXPECT_LT(TrackIndex::EntriesExamined() - before, 2 * (tracks + 1));
}

TEST(TrackIndex, FindsTheFirstTrackBoxWithTheIdAsTheListStandsNow)
{
    // The registry's list of a movie whose tracks are 2, 7, 2 again, then a
    // track box whose track fragment looks up the track while its header is
    // still to come (so that the look-up sees the box before it is whole),
    // then 9.
    test::ByteWriter w;
    w.Box("moov", [&] {
        WriteHeaderOnlyTrack(w, 2);
        WriteHeaderOnlyTrack(w, 7);
        WriteHeaderOnlyTrack(w, 2);
        w.Box("trak", [&] {
            w.Box("traf", [&] {
                test::WriteFragmentHeader(w, test::OneSampleFragment(5, 1, 0, 0));
                w.FullBox("sgpd", 1, 0, [&] { w.FourCC("seig").U32(20).U32(0); });
            });
            test::TrackHeaderFields header;
            header.trackId = 5;
            test::WriteTrackHeader(w, header);
        });
        WriteHeaderOnlyTrack(w, 9);
    });
    FileProperties::GlobalFileProperties().Reset();
    test::ParsedFile file(w);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const std::vector<Box*> list = registry.m_TrackBoxes;
    ASSERT_EQ(list.size(), 5u);
    // The track fragment's look-up came before the header and found nothing.
    const std::vector<std::string> findings = file.Findings();
    EXPECT_NE(std::find(findings.begin(), findings.end(), "sgpd.4"), findings.end());
    EXPECT_EQ(registry.TrackBoxById(2), list[0]);
    EXPECT_EQ(registry.TrackBoxById(7), list[1]);
    EXPECT_EQ(registry.TrackBoxById(5), list[3]);
    EXPECT_EQ(registry.TrackBoxById(9), list[4]);
    EXPECT_EQ(registry.TrackBoxById(3), nullptr);
    {
        // Bytes read again see the tracks listed when they were first read.
        ParseReplay replay(3);
        EXPECT_EQ(registry.TrackBoxById(2), list[0]);
        EXPECT_EQ(registry.TrackBoxById(5), nullptr);
    }
    // A list changed otherwise than at its end is taken from its start again.
    registry.m_TrackBoxes.erase(registry.m_TrackBoxes.begin());
    EXPECT_EQ(registry.TrackBoxById(2), list[2]);
    registry.m_TrackBoxes = {list[4], list[1]};
    EXPECT_EQ(registry.TrackBoxById(2), nullptr);
    EXPECT_EQ(registry.TrackBoxById(9), list[4]);
    registry.m_TrackBoxes.clear();
    EXPECT_EQ(registry.TrackBoxById(9), nullptr);
    registry.m_TrackBoxes = list;
    EXPECT_EQ(registry.TrackBoxById(5), list[3]);
}

}  // namespace
