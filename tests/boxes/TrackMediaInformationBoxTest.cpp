/*
 * Checks that an 'mdia' box counts its 'mdhd', 'hdlr' and 'minf' children, records the counts as
 * properties and reports each count that is not 1. TrackWithMedia wraps the children a test
 * supplies in an otherwise ordinary video track, and the findings on the media box are then
 * compared as full texts. Further tests cover a media box outside a track and a child that cannot
 * be parsed.
 */
#include "boxes/TrackMediaInformationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/BadContainers.h"
#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

// Middle part of a finding's text, between the rule code and the detail. The offset is taken from
// the parsed box, so a test need not know how many bytes come before it.
std::string At(const Box* box)
{
    return "@" + std::to_string(box->ByteOffset()) + ":";
}

// A movie with one video track whose media box holds what `children` writes.
test::ByteWriter TrackWithMedia(const std::function<void(test::ByteWriter&)>& children)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        w.Box("trak", [&] {
            test::WriteTrackHeader(w, test::VideoTrack(1).tkhd);
            w.Box("mdia", [&] { children(w); });
        });
    });
    return w;
}

// Missing and repeated children break the same rule, and one finding is made for each wrong count.
// The findings come in the order mdhd, hdlr, minf, whatever order the children have in the file.
TEST(TrackMediaInformationBox, CountsItsChildren)
{
    auto mdhd = [](test::ByteWriter& w) { test::WriteMediaHeader(w, test::MediaHeaderFields()); };
    auto hdlr = [](test::ByteWriter& w) { test::WriteHandler(w, "vide", "Video"); };
    auto minf = [](test::ByteWriter& w) { test::WriteMediaInformation(w, "vide"); };
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> children;
        // One digit for each count, compared below as a one-character text, so a case cannot
        // expect more than 9 boxes of a kind.
        const char* counts;  // mdhd, hdlr, minf
        std::vector<std::string> expected;
    } cases[] = {
        {"complete",
         [&](test::ByteWriter& w) {
             mdhd(w);
             hdlr(w);
             minf(w);
         },
         "111",
         {}},
        {"order does not matter",
         [&](test::ByteWriter& w) {
             minf(w);
             hdlr(w);
             mdhd(w);
         },
         "111",
         {}},
        {"empty",
         [](test::ByteWriter&) {},
         "000",
         {"Found 0 [mdhd] boxes, expected 1", "Found 0 [hdlr] boxes, expected 1", "Found 0 [minf] boxes, expected 1"}},
        {"two media headers",
         [&](test::ByteWriter& w) {
             mdhd(w);
             mdhd(w);
             hdlr(w);
             minf(w);
         },
         "211",
         {"Found 2 [mdhd] boxes, expected 1"}},
        {"two handlers, no media information",
         [&](test::ByteWriter& w) {
             mdhd(w);
             hdlr(w);
             hdlr(w);
         },
         "120",
         {"Found 2 [hdlr] boxes, expected 1", "Found 0 [minf] boxes, expected 1"}},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(TrackWithMedia(c.children));
        // Wrong counts are findings only; pass 1 must still succeed.
        EXPECT_TRUE(file.Pass1()) << c.name;
        const Box* mdia = file.Path("moov.trak.mdia");
        ASSERT_NE(mdia, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected)
            expected.push_back("mdia.1" + At(mdia) + e);
        EXPECT_EQ(test::OwnFindings(mdia), expected) << c.name;
        EXPECT_EQ(mdia->Find("mdhd_count").StringValue(), std::string(1, c.counts[0])) << c.name;
        EXPECT_EQ(mdia->Find("hdlr_count").StringValue(), std::string(1, c.counts[1])) << c.name;
        EXPECT_EQ(mdia->Find("minf_count").StringValue(), std::string(1, c.counts[2])) << c.name;
    }
}

// An empty media box still gets its three counts, here all zero, so readers can rely on the
// properties being there.
TEST(TrackMediaInformationBox, CountsAreRecordedInOrderAfterTheHeader)
{
    test::ParsedFile file(TrackWithMedia([](test::ByteWriter&) {}));
    const Box* mdia = file.Path("moov.trak.mdia");
    std::vector<std::string> names;
    for (const Property& p : mdia->Properties())
        names.push_back(p.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"offset", "size", "type", "mdhd_count", "hdlr_count", "minf_count"}));
}

TEST(TrackMediaInformationBox, MisplacedMediaBoxIsReportedTwice)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 1);
        // Complete inside, so that no 'mdia.1' finding mixes with the two about the parent. Both
        // of those carry the code FILE.10, but the second has just the expected parent as its
        // detail.
        w.Box("mdia", [&] {
            test::WriteMediaHeader(w, test::MediaHeaderFields());
            test::WriteHandler(w, "vide", "Video");
            test::WriteMediaInformation(w, "vide");
        });
    });
    test::ParsedFile file(w);
    const Box* mdia = file.Path("moov.mdia");
    ASSERT_NE(mdia, nullptr);
    EXPECT_EQ(test::OwnFindings(mdia),
              (std::vector<std::string>{"FILE.10" + At(mdia) + "[mdia] box expects [trak] as parent, found [moov]",
                                        "FILE.10" + At(mdia) + "[trak]"}));
}

TEST(TrackMediaInformationBox, GoesOnWhenAChildFailsToParse)
{
    // A child header that the file ends inside stops the reading of the media
    // box's children, but the media box still counts what it has and the
    // track goes on.
    testing::internal::CaptureStderr();
    test::ParsedFile file(TrackWithMedia([](test::ByteWriter& w) {
        test::WriteMediaHeader(w, test::MediaHeaderFields());
        // Must come last, because the header is cut by the end of the file. A size field of 1
        // announces a 64-bit size after the type, which is the length of 1 that the message shows.
        test::bad::CutLargeSizeHeader(w);
    }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("has a length of 1(0x1),\n"), std::string::npos);
    EXPECT_TRUE(file.Pass1());
    const Box* mdia = file.Path("moov.trak.mdia");
    ASSERT_NE(mdia, nullptr);
    ASSERT_EQ(mdia->Children().size(), 1u);
    // It says where its children stopped, after its media header: a box
    // that cannot be made.
    const Box* mdhd = file.Path("moov.trak.mdia.mdhd");
    ASSERT_NE(mdhd, nullptr);
    // The first finding lies at the end of the 'mdhd', which is where the broken child begins. The
    // counts follow from what was read: one 'mdhd' is in order, the other two are missing.
    EXPECT_EQ(test::OwnFindings(mdia),
              (std::vector<std::string>{"BOX .3@" + std::to_string(mdhd->EndByteOffset()) + ":",
                                        "mdia.1" + At(mdia) + "Found 0 [hdlr] boxes, expected 1",
                                        "mdia.1" + At(mdia) + "Found 0 [minf] boxes, expected 1"}));
    EXPECT_NE(file.Path("moov.trak.tkhd"), nullptr);
}

}  // namespace
