/*
 * Checks the movie extends box against the tracks of the movie it sits in, and its place in the
 * box tree. Each table row writes a movie with the given track IDs and lets a callback fill the
 * [mvex] box, then compares the findings on that box and its count of [mehd] boxes. The second
 * test reads the same kind of box at the top level and inside [moov].
 */
#include "boxes/MovieExtendsBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/FragmentWriter.h"
#include "support/TrackFixture.h"
#include "support/TrackWriter.h"

namespace {

TEST(MovieExtendsBox, HeaderAndTrackExtendsAgainstTheTracks)
{
    const struct {
        const char* name;
        // IDs of the tracks written into the movie; their number is the [trex] count the box
        // expects.
        std::vector<uint32_t> tracks;
        std::function<void(test::ByteWriter&)> children;
        const char* mehdCount;
        std::vector<std::string> expected;  // details, at the box's offset
    } cases[] = {
        {"one header and one trex per track", {1, 2},
         [](test::ByteWriter& w) {
             w.FullBox("mehd", 0, 0, [&] { w.U32(0); });
             // Written in the reverse order of the tracks: the match goes by track ID, not by
             // position.
             test::WriteTrex(w, test::Trex(2));
             test::WriteTrex(w, test::Trex(1));
         },
         "1", {}},
        {"no header", {1}, [](test::ByteWriter& w) { test::WriteTrex(w, test::Trex(1)); }, "0",
         {"mvex.1: Found 0 [mehd] boxes, expected exactly 1"}},
        {"two headers", {1},
         [](test::ByteWriter& w) {
             w.FullBox("mehd", 0, 0, [&] { w.U32(0); });
             // A version 1 header with a 64-bit field counts the same as a version 0 one.
             w.FullBox("mehd", 1, 0, [&] { w.U64(0); });
             test::WriteTrex(w, test::Trex(1));
         },
         "2", {"mvex.1: Found 2 [mehd] boxes, expected exactly 1"}},
        {"fewer trex than tracks: only the count is reported", {1, 2},
         [](test::ByteWriter& w) {
             w.FullBox("mehd", 0, 0, [&] { w.U32(0); });
             // ID 9 belongs to no track, yet no mvex.3 finding follows: with 1 [trex] for 2 tracks
             // the count is already wrong.
             test::WriteTrex(w, test::Trex(9));
         },
         "1", {"mvex.4: Found 1 [trex] boxes, expected 2"}},
        {"more trex than tracks", {1},
         [](test::ByteWriter& w) {
             w.FullBox("mehd", 0, 0, [&] { w.U32(0); });
             test::WriteTrex(w, test::Trex(1));
             test::WriteTrex(w, test::Trex(1));
         },
         "1", {"mvex.4: Found 2 [trex] boxes, expected 1"}},
        {"a trex for a missing track", {1, 2},
         [](test::ByteWriter& w) {
             w.FullBox("mehd", 0, 0, [&] { w.U32(0); });
             test::WriteTrex(w, test::Trex(1));
             // The count of 2 is right here, so the IDs are compared. ID 7 is reported, while
             // track 2, left without a [trex], gets no finding of its own.
             test::WriteTrex(w, test::Trex(7));
         },
         "1", {"mvex.3: [trex] track ID: 7 "}},
        {"nothing at all", {}, [](test::ByteWriter&) {}, "0",
         {"mvex.1: Found 0 [mehd] boxes, expected exactly 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        std::vector<test::TrackFields> tracks;
        for (uint32_t id : c.tracks)
            tracks.push_back(test::VideoTrack(id));
        test::WriteMovie(w, tracks, [&] { w.Box("mvex", [&] { c.children(w); }); });
        test::ParsedFile file(w);
        ASSERT_TRUE(file.Pass2());
        Box* mvex = file.Path("moov.mvex");
        ASSERT_NE(dynamic_cast<MovieExtendsBox*>(mvex), nullptr);
        EXPECT_EQ(test::OwnFindings(mvex), test::AtAll(mvex->ByteOffset(), c.expected));
        EXPECT_EQ(mvex->Find("mehd_box_count").StringValue(), c.mehdCount);
        // Faults in the set of children are reported on the [mvex] box alone, so its children must
        // carry no findings.
        for (Parsable* child : mvex->Children())
            EXPECT_EQ(test::OwnFindings(child), std::vector<std::string>());
    }
}

TEST(MovieExtendsBox, ExpectsTheMovieAsParent)
{
    test::ByteWriter w;
    test::WriteMovieExtends(w, {});
    // The same content in its proper parent, as the counterpart that must stay quiet.
    w.Box("moov", [&] { test::WriteMovieExtends(w, {}); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* top = file.Path("mvex");
    ASSERT_NE(top, nullptr);
    // [XXXX] is printed as the parent's type when the box stands at the top level of the file.
    EXPECT_EQ(test::OwnFindings(top),
              (std::vector<std::string>{"FILE.10@0:[mvex] box expects [moov] as parent, found [XXXX]"}));
    EXPECT_EQ(test::OwnFindings(file.Path("moov.mvex")), std::vector<std::string>());
    // The header box is in its place inside both.
    EXPECT_EQ(test::OwnFindings(top->FirstChildOfType(fourCC('m', 'e', 'h', 'd'))), std::vector<std::string>());
}

}  // namespace
