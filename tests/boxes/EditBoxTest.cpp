/*
 * Checks that the 'edts' box counts its 'elst' children, accepts none or one, reports more than
 * one, and expects a 'trak' as its parent. Each movie is written to memory and parsed, and the
 * findings are compared with their offsets at the start of the box.
 */
#include "boxes/EditBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace {

// A version 0 list with one ordinary edit: duration 150, media time 0, rate 1 and fraction 0.
void WriteEditList(test::ByteWriter& w)
{
    w.FullBox("elst", 0, 0, [&] { w.U32(1).U32(150).U32(0).U16(1).U16(0); });
}

TEST(EditBox, HoldsAtMostOneEditList)
{
    struct Case {
        int editLists;
        const char* count;
        std::vector<std::string> expected;
    } const cases[] = {
        {0, "0", {}},
        {1, "1", {}},
        {2, "2", {"edts.1: expected 0 or 1 [elst] box; found 2"}},
        {3, "3", {"edts.1: expected 0 or 1 [elst] box; found 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editLists);
        test::ByteWriter w;
        test::TrackParts track;
        track.edts = [&] {
            for (int i = 0; i < c.editLists; ++i)
                WriteEditList(w);
            w.Box("free");  // other boxes are not counted
        };
        test::WriteMovieWithTrack(w, track);
        test::ParsedFile file(w);
        ASSERT_TRUE(file.Pass1());
        auto* edts = dynamic_cast<EditBox*>(file.Path("moov.trak.edts"));
        ASSERT_NE(edts, nullptr);
        EXPECT_EQ(edts->Find("elst_count").StringValue(), c.count);
        EXPECT_EQ(test::OwnFindings(edts), test::AtAll(edts->ByteOffset(), c.expected));
        // The extra one is the 'free' box: it is kept as a child although elst_count leaves it
        // out.
        EXPECT_EQ(edts->Children().size(), size_t(c.editLists) + 1);
    }
}

TEST(EditBox, ExpectsATrackParent)
{
    test::ByteWriter w;
    // One 'elst' is within the allowed number, so the wrong parent is the only thing to report.
    w.Box("moov", [&] { w.Box("edts", [&] { WriteEditList(w); }); });
    test::ParsedFile file(w);
    Box* edts = file.Path("moov.edts");
    ASSERT_NE(edts, nullptr);
    EXPECT_EQ(test::OwnFindings(edts),
              test::AtAll(edts->ByteOffset(), {"FILE.10: [edts] box expects [trak] as parent, found [moov]"}));
}

}  // namespace
