/*
 * Checks that bytes already parsed can be parsed again under a ParseReplay without changing the
 * registry. The first test parses a whole file, picks out one fragment, reads it a second time
 * while a replay is alive, and compares tree, findings and registry facts with those from before.
 * The second shows how a replay limits the tracks the registry makes known, and how replays nest.
 */
#include "core/ParseReplay.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "support/FragmentWriter.h"
#include "support/ParsedFile.h"
#include "support/RegistryFacts.h"
#include "support/TrackWriter.h"
#include "support/Written.h"

namespace {

// Counts the findings listed on an item and on everything below it, by recursion through the
// children.
size_t FindingsBelow(const Parsable& item)
{
    size_t n = item.Errors().size();
    for (const Parsable* child : item.Children())
        n += FindingsBelow(*child);
    return n;
}

TEST(ParseReplay, AFragmentReadAgainIsTheSameTreeAndRaisesAndFilesNothing)
{
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1)}, [&] { test::WriteMovieExtends(w, {test::Trex(1)}); });
    test::FragmentFields f;
    f.run = test::RunOf(3, 1001, 10);
    test::WriteFragment(w, f);
    // A second fragment with findings of its own in pass 1: a run of the
    // wrong version, a number that goes back, an extension box.
    f.sequenceNumber = 0;
    f.decodeTime = 3003;
    f.run.version = 0;
    f.more = [](test::ByteWriter& b) {
        b.Box("uuid", [&] { b.Zeros(16); });
        b.Box("zzzz", [&] { b.U32(7); });
    };
    // The offset at which this fragment starts is kept, both to find its box after the parse and
    // to go back to its bytes.
    const uint64_t second = test::WriteFragment(w, f);
    test::ParsedFile file(w, FILE_KIND_UVU, false);
    ASSERT_TRUE(file.Pass1());

    Box* moof = nullptr;
    for (Box* box : file.Boxes()) {
        if (box && box->ByteOffset() == second)
            moof = box;
    }
    ASSERT_NE(moof, nullptr);
    // The first read must have raised findings here, or finding none after the second read would
    // prove nothing.
    ASSERT_GE(FindingsBelow(*moof), 3u);
    const std::string map = test::Written([&](FILE* out) { moof->XmlNode(out, 1); });
    const std::string before = test::RegistryFacts();
    const Box* lastTopLevelBox = FileProperties::GlobalFileProperties().m_LastTopLevelBox;
    const size_t liveBefore = Box::LiveCount();

    BitReader& reader = file.Reader();
    std::unique_ptr<Box> again;
    {
        // The replay is given the full number of tracks, so the fragment sees those its first read
        // saw. The block ends it before the comparisons.
        ParseReplay replay(FileProperties::GlobalFileProperties().m_TrackBoxes.size());
        EXPECT_TRUE(ParseReplay::Active());
        // The reader's position is in bits, hence the byte offset times eight.
        reader.SetBitPosition(second * 8);
        again = Box::Create(&reader, nullptr);
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(again->Parse());
    }
    EXPECT_FALSE(ParseReplay::Active());
    EXPECT_EQ(test::Written([&](FILE* out) { again->XmlNode(out, 1); }), map);
    EXPECT_EQ(FindingsBelow(*again), 0u);
    EXPECT_EQ(test::RegistryFacts(), before);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_LastTopLevelBox, lastTopLevelBox);
    // The boxes of the second tree are counted while it lives; once it is released the count must
    // be back where it was, with no box left over.
    EXPECT_GT(Box::LiveCount(), liveBefore);
    again.reset();
    EXPECT_EQ(Box::LiveCount(), liveBefore);
}

TEST(ParseReplay, ShowsTheTracksKnownWhenTheBytesWereFirstRead)
{
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1), test::SoundTrack(2)});
    test::ParsedFile file(w);
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    ASSERT_EQ(registry.m_TrackBoxes.size(), 2u);
    ASSERT_NE(registry.TrackBoxById(2), nullptr);
    {
        // Only the first track is visible: track 1 is found, while track 2 is hidden though still
        // filed.
        ParseReplay oneTrack(1);
        EXPECT_NE(registry.TrackBoxById(1), nullptr);
        EXPECT_EQ(registry.TrackBoxById(2), nullptr);
        {
            ParseReplay none(0);
            EXPECT_EQ(registry.TrackBoxById(1), nullptr);
        }
        // The end of the inner replay brings back the outer one's limit of one track rather than
        // ending replay altogether.
        EXPECT_TRUE(ParseReplay::Active());
        EXPECT_EQ(ParseReplay::TrackCount(), 1u);
    }
    EXPECT_FALSE(ParseReplay::Active());
    EXPECT_NE(registry.TrackBoxById(2), nullptr);
}

}  // namespace
