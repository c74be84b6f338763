/*
 * Builds movies whose 'dinf' box holds none, one or several 'dref' boxes, then checks the count
 * and content size the parsed box publishes and the findings it keeps. Further tests move the box
 * to other parents and give it the larger header form. A shared helper writes the usual track
 * around whatever a callback puts into 'dinf'.
 */
#include "boxes/DataInformationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

// Writes a 'dref' with one self-contained entry, 28 bytes in total: 12 for the size, type, version
// and flags, 4 for the entry count and 12 for the 'url ' box. The size figures expected in the
// tests follow from this.
void Dref(test::ByteWriter& w)
{
    w.FullBox("dref", 0, 0, [&] { w.U32(1).FullBox("url ", 0, 1); });
}

// A video track whose 'dinf' holds what `children` writes.
test::ByteWriter TrackWithDataInformation(const std::function<void(test::ByteWriter&)>& children)
{
    // The nested callbacks hold `w` by reference and run inside WriteMovie, so the writing is over
    // before the local writer is returned.
    test::ByteWriter w;
    test::TrackFields track = test::VideoTrack(1);
    track.minf = [&] {
        w.Box("minf", [&] {
            test::WriteMediaTypeHeader(w, "vide");
            w.Box("dinf", [&] { children(w); });
            test::WriteSampleTable(w);
        });
    };
    test::WriteMovie(w, {track});
    return w;
}

TEST(DataInformationBox, CountsItsDataReferences)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> children;
        const char* count;
        // The size covers complete child boxes whatever their type: two 'dref' boxes give 2 x 28 =
        // 56, and an empty 'skip' gives 8 although it is not counted as a 'dref'.
        const char* innerSize;
        std::vector<std::string> expected;
    } cases[] = {
        {"one", [](test::ByteWriter& w) { Dref(w); }, "1", "28", {}},
        {"none", [](test::ByteWriter&) {}, "0", "0", {"dinf.1:Found 0 [dref] boxes, expected exactly 1"}},
        {"two",
         [](test::ByteWriter& w) {
             Dref(w);
             Dref(w);
         },
         "2",
         "56",
         {"dinf.1:Found 2 [dref] boxes, expected exactly 1"}},
        {"something else",
         [](test::ByteWriter& w) { w.Box("skip"); },
         "0",
         "8",
         {"dinf.1:Found 0 [dref] boxes, expected exactly 1"}},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(TrackWithDataInformation(c.children));
        const Box* dinf = test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf");
        ASSERT_NE(dinf, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            // The offset goes in front of the first colon, so "dinf.1:Found 0" becomes
            // "dinf.1@<offset>:Found 0". An expected text without a colon would make substr throw.
            const size_t colon = e.find(':');
            expected.push_back(e.substr(0, colon) + "@" + std::to_string(dinf->ByteOffset()) + e.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(dinf), expected) << c.name;
        EXPECT_EQ(dinf->Find("dref_count").StringValue(), c.count) << c.name;
        EXPECT_EQ(dinf->Find("inner_boxes_size").StringValue(), c.innerSize) << c.name;
    }
}

TEST(DataInformationBox, ParentIsTheMediaInformationOrAMetadataBox)
{
    // In a metadata box: no parent finding.
    test::ByteWriter meta;
    meta.FullBox("meta", 0, 0, [&] { meta.Box("dinf", [&] { Dref(meta); }); });
    // The 'dinf' starts at byte 12, right after the size, type, version and flags of the 'meta'
    // box at 0.
    test::BoxChain chain(meta, {0, 12});
    ASSERT_TRUE(chain.Parsed());
    EXPECT_EQ(test::OwnFindings(chain.Last()), std::vector<std::string>());

    // Anywhere else the finding names the media information box.
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 1);
        w.Box("dinf", [&] { Dref(w); });
    });
    test::ParsedFile file(w);
    const Box* dinf = file.Path("moov.dinf");
    ASSERT_NE(dinf, nullptr);
    EXPECT_EQ(test::OwnFindings(dinf),
              (std::vector<std::string>{"FILE.10@" + std::to_string(dinf->ByteOffset()) +
                                        ":[dinf] box expects [minf] as parent, found [moov]"}));
}

TEST(DataInformationBox, LargeSizeHeader)
{
    test::ByteWriter w;
    test::TrackFields track = test::VideoTrack(1);
    track.minf = [&] {
        w.Box("minf", [&] {
            test::WriteMediaTypeHeader(w, "vide");
            // Begin and end are called by hand here to ask for the large header, so EndBox must
            // follow the content. The expected size stays 28, as for the normal header: header
            // bytes are not part of it.
            w.BeginBox("dinf", true);
            Dref(w);
            w.EndBox();
            test::WriteSampleTable(w);
        });
    };
    test::WriteMovie(w, {track});
    test::ParsedFile file(w);
    const Box* dinf = test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf");
    ASSERT_NE(dinf, nullptr);
    EXPECT_EQ(dinf->Find("inner_boxes_size").StringValue(), "28");
    EXPECT_EQ(test::OwnFindings(dinf), std::vector<std::string>());
}

}  // namespace
