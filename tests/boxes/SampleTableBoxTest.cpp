/*
 * Checks which findings an 'stbl' reports for the set of boxes inside it. Cases list child types
 * by name; WriteTable turns them into boxes, a whole movie is built around them, and the findings
 * are compared after pass 1. A second test puts 'stbl' boxes under unexpected parents to see the
 * parent finding alone and together with the one for an empty box.
 */
#include "boxes/SampleTableBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ParsedFile.h"
#include "support/TrackFixture.h"

namespace {

// Handles the two types given their own contents here and leaves the others to the fixture. The
// tables carry a count of zero, so their own checks have little to look at and the 'stbl' is what
// is tested.
void WriteTable(test::ByteWriter& w, const std::string& type)
{
    if (type == "stss")
        w.FullBox("stss", 0, 0, [&] { w.U32(0); });
    else if (type == "sgpd")
        w.FullBox("sgpd", 1, 0, [&] { w.FourCC("seig").U32(20).U32(0); });
    else
        test::WriteEmptyTable(w, type);
}

struct ChildrenCase {
    const char* name;
    std::vector<std::string> children;
    std::vector<std::string> expected;  // findings of the 'stbl', without their offset
};

// 'stsz' and 'stz2' share one count, so either satisfies it and both together give 2. The 'stss'
// finding comes only when the five counts are right: a doubled 'stts' yields stbl.1 and no stbl.2.
TEST(SampleTableBox, CountsItsTables)
{
    const ChildrenCase cases[] = {
        {"one of each", {"stsd", "stts", "stsc", "stsz", "stco"}, {}},
        {"compact sizes", {"stsd", "stts", "stsc", "stz2", "stco"}, {}},
        {"other boxes are not counted", {"stsd", "stts", "stsc", "stsz", "stco", "sgpd", "free"}, {}},
        {"both size tables",
         {"stsd", "stts", "stsc", "stsz", "stz2", "stco"},
         {"stbl.1: found 1 [stsd], 1 [stts], 1 [stsc], 2 [stsz]/[stz2], 1 [stco]"}},
        {"no chunk offsets",
         {"stsd", "stts", "stsc", "stsz"},
         {"stbl.1: found 1 [stsd], 1 [stts], 1 [stsc], 1 [stsz]/[stz2], 0 [stco]"}},
        {"sync samples", {"stsd", "stts", "stsc", "stsz", "stco", "stss"}, {"stbl.2: found 1 [stss] boxes"}},
        {"two sync tables", {"stss", "stsd", "stts", "stsc", "stsz", "stco", "stss"}, {"stbl.2: found 2 [stss] boxes"}},
        {"a doubled table hides the sync table",
         {"stsd", "stts", "stts", "stsc", "stsz", "stco", "stss"},
         {"stbl.1: found 1 [stsd], 2 [stts], 1 [stsc], 1 [stsz]/[stz2], 1 [stco]"}},
        {"only a group description",
         {"sgpd"},
         {"stbl.1: found 0 [stsd], 0 [stts], 0 [stsc], 0 [stsz]/[stz2], 0 [stco]"}},
        {"empty", {}, {"stbl.1: No contained boxes found"}},
    };
    for (const ChildrenCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::TrackParts track;
        // The callback holds references to c and w, so the track must be written within this
        // iteration.
        track.stbl = [&] {
            for (const std::string& type : c.children)
                WriteTable(w, type);
        };
        test::WriteMovieWithTrack(w, track);
        test::ParsedFile file(w);
        EXPECT_TRUE(file.Pass1());
        Box* stbl = file.Path("moov.trak.mdia.minf.stbl");
        ASSERT_NE(stbl, nullptr);
        EXPECT_EQ(test::OwnFindings(stbl), test::AtAll(stbl->ByteOffset(), c.expected));
        // Boxes left out of the counts are still children: the case with 'sgpd' and 'free' expects
        // seven.
        EXPECT_EQ(stbl->Children().size(), c.children.size());
    }
}

TEST(SampleTableBox, ExpectsAMediaInformationParent)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.Box("trak", [&] {
            w.Box("mdia", [&] {
                // The table is complete, so the wrong parent is the one thing left to report.
                w.Box("stbl", [&] {
                    for (const char* type : {"stsd", "stts", "stsc", "stsz", "stco"})
                        WriteTable(w, type);
                });
            });
        });
    });
    w.Box("stbl");
    test::ParsedFile file(w);
    Box* nested = file.Path("moov.trak.mdia.stbl");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(test::OwnFindings(nested),
              test::AtAll(nested->ByteOffset(), {"FILE.10: [stbl] box expects [minf] as parent, found [mdia]"}));
    // At the top level the parent's type prints as XXXX; the empty box is
    // still counted.
    Box* top = file.Boxes().back();
    EXPECT_EQ(test::OwnFindings(top),
              test::AtAll(top->ByteOffset(), {"FILE.10: [stbl] box expects [minf] as parent, found [XXXX]",
                                              "stbl.1: No contained boxes found"}));
}

}  // namespace
