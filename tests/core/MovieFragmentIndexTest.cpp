/*
 * Feeds hand-made fragment records to the index and checks what it then tells of each track. A
 * record's position is the number of records added before it. A record carries two track IDs: the
 * one its class read decides which list of positions it joins, while the one in the header's bytes
 * decides whose header and trick play counts it adds to. The helper sets both alike, and the last
 * test sets them apart.
 */
#include "core/MovieFragmentIndex.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/FileProperties.h"

namespace {

using Positions = std::vector<size_t>;
// Serves in the expectations both as "no such position" and as "no such number".
const uint32_t NONE = MovieFragmentIndex::NONE;

// A fragment whose first track fragment's header names `track` both as its
// class read it and in its bytes, with a sequence number.
MovieFragmentRecord Fragment(uint32_t track, uint32_t sequenceNumber, uint32_t trickPlayBoxes = 0)
{
    MovieFragmentRecord r;
    // The bits tell which fields were really present; tests clear some of them to model a missing
    // or short header, since a number of 0 alone would not show it.
    r.m_Facts = MovieFragmentRecord::TRACK_FRAGMENT_HEADER | MovieFragmentRecord::HEADER_TRACK_ID |
                MovieFragmentRecord::FRAGMENT_HEADER | MovieFragmentRecord::SEQUENCE_NUMBER;
    r.m_TrackId = r.m_HeaderTrackId = track;
    r.m_SequenceNumber = sequenceNumber;
    r.m_TrickPlayBoxes = trickPlayBoxes;
    return r;
}

Positions FragmentsOf(const MovieFragmentIndex& index, uint32_t track)
{
    Positions out;
    index.AppendFragments(track, out);
    return out;
}

TEST(MovieFragmentIndex, FragmentsOfEachTrackInFileOrder)
{
    MovieFragmentIndex index;
    MovieFragmentRecord none;  // no track fragment header
    for (const MovieFragmentRecord& r : {Fragment(1, 1), Fragment(2, 2), none, Fragment(1, 3), Fragment(2, 4),
                                         Fragment(1, 5)})
        index.Add(r);
    EXPECT_EQ(index.Count(), 6u);
    EXPECT_EQ(FragmentsOf(index, 1), (Positions{0, 3, 5}));
    EXPECT_EQ(FragmentsOf(index, 2), (Positions{1, 4}));
    // The record without a header took position 2, which is why track 1 goes from 0 to 3, but it
    // is not listed under ID 0 either.
    EXPECT_EQ(FragmentsOf(index, 0), Positions{});
    EXPECT_EQ(FragmentsOf(index, 3), Positions{});
    // Appended to what the caller holds.
    Positions out = {7};
    index.AppendFragments(2, out);
    EXPECT_EQ(out, (Positions{7, 1, 4}));

    // Taken further, the lists go on where they stopped.
    index.Add(Fragment(2, 6));
    index.Add(Fragment(3, 7));
    EXPECT_EQ(FragmentsOf(index, 2), (Positions{1, 4, 6}));
    // Track 3 was asked for above while it had no fragments; that empty answer must not stick once
    // one is added.
    EXPECT_EQ(FragmentsOf(index, 3), (Positions{7}));

    index.Clear();
    EXPECT_EQ(index.Count(), 0u);
    EXPECT_EQ(FragmentsOf(index, 1), Positions{});
    // Asking for the facts of a track not met gives zero counts.
    EXPECT_EQ(index.Facts(1).m_HeaderFragments, 0u);
}

TEST(MovieFragmentIndex, FirstFragmentsBySequenceNumber)
{
    MovieFragmentRecord headerless = Fragment(1, 0);  // no 'mfhd'
    headerless.m_Facts &= uint8_t(~(MovieFragmentRecord::FRAGMENT_HEADER | MovieFragmentRecord::SEQUENCE_NUMBER));
    // Unlike the record above, this one keeps the bit of its header, so its 0 still competes as
    // the lowest number.
    MovieFragmentRecord cut = Fragment(1, 0);  // an 'mfhd' too short for its number, which reads as 0
    cut.m_Facts &= uint8_t(~MovieFragmentRecord::SEQUENCE_NUMBER);
    // clang-format off
    struct Case {
        const char* name;
        std::vector<MovieFragmentRecord> fragments;
        uint32_t lowest;       // position of the lowest numbered fragment
        uint32_t lowestNumber;
        // Position of the first fragment in file order that has a number, whatever its size: with
        // 5, 4, 9 it is 0, while the lowest is at 1.
        uint32_t firstNumbered;
    } const cases[] = {
        {"rising numbers", {Fragment(1, 1), Fragment(1, 2)}, 0, 1, 0},
        {"falling numbers", {Fragment(1, 5), Fragment(1, 4), Fragment(1, 9)}, 1, 4, 0},
        {"the first of equal numbers", {Fragment(1, 3), Fragment(1, 3)}, 0, 3, 0},
        {"the all-ones number is never taken", {Fragment(1, NONE), Fragment(1, 8)}, 1, 8, 1},
        {"only the all-ones number", {Fragment(1, NONE)}, NONE, NONE, NONE},
        {"no fragment header", {headerless, Fragment(1, 6)}, 1, 6, 1},
        {"a header too short for its number", {Fragment(1, 6), cut}, 1, 0, 0},
        {"another track's fragments", {Fragment(2, 1), Fragment(1, 2)}, 1, 2, 1},
        {"no fragments", {}, NONE, NONE, NONE},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new index for each row, so that positions start from 0 again.
        MovieFragmentIndex index;
        for (const MovieFragmentRecord& r : c.fragments)
            index.Add(r);
        // Each row asks for track 1. Where track 2 holds number 1 at position 0, the answer must
        // still be number 2 at position 1.
        const MovieFragmentIndex::Track& track = index.Facts(1);
        EXPECT_EQ(track.m_LowestNumbered, c.lowest);
        EXPECT_EQ(track.m_LowestSequenceNumber, c.lowestNumber);
        EXPECT_EQ(track.m_FirstNumbered, c.firstNumbered);
    }
}

TEST(MovieFragmentIndex, FragmentsByTheirHeaderBytes)
{
    MovieFragmentIndex index;
    index.Add(Fragment(1, 1, 1));
    index.Add(Fragment(1, 2, 2));
    // A header whose class did not read the track ID, but whose bytes hold it.
    MovieFragmentRecord bytesOnly = Fragment(0, 3, 1);
    bytesOnly.m_HeaderTrackId = 1;
    bytesOnly.m_Facts |= MovieFragmentRecord::SUBTITLE_IMAGES;
    index.Add(bytesOnly);
    index.Add(Fragment(2, 4, 5));
    const MovieFragmentIndex::Track& one = index.Facts(1);
    EXPECT_EQ(one.m_HeaderFragments, 3u);
    // The sum of 1, 2 and 1: the third record counts by its header's bytes, and the 5 of track 2
    // stays out.
    EXPECT_EQ(one.m_TrickPlayBoxes, 4u);
    EXPECT_TRUE(one.m_SubtitleImages);
    EXPECT_EQ(FragmentsOf(index, 1), (Positions{0, 1}));
    // The same third record is listed under 0, the ID its class read, yet track 0 gets no header
    // count from it.
    EXPECT_EQ(FragmentsOf(index, 0), (Positions{2}));
    EXPECT_EQ(index.Facts(0).m_HeaderFragments, 0u);
    const MovieFragmentIndex::Track& two = index.Facts(2);
    EXPECT_EQ(two.m_HeaderFragments, 1u);
    EXPECT_EQ(two.m_TrickPlayBoxes, 5u);
    EXPECT_FALSE(two.m_SubtitleImages);
}

}  // namespace
