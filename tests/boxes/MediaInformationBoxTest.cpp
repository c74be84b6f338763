#include "boxes/MediaInformationBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

const Box* MediaInformationOf(const test::ParsedFile& file)
{
    Box* trak = test::TrackAt(file, 0);
    return trak ? trak->FirstBoxInPath("mdia.minf") : nullptr;
}

void Vmhd(test::ByteWriter& w)
{
    test::WriteMediaTypeHeader(w, "vide");
}
void Smhd(test::ByteWriter& w)
{
    test::WriteMediaTypeHeader(w, "soun");
}
void Sthd(test::ByteWriter& w)
{
    test::WriteMediaTypeHeader(w, "subt");
}

TEST(MediaInformationBox, EachHandlerWithItsMediaHeader)
{
    for (const char* handler : {"vide", "soun", "subt"}) {
        test::TrackFields track = test::VideoTrack(1);
        track.handler = handler;
        test::ByteWriter w;
        test::WriteMovie(w, {track});
        test::ParsedFile file(w);
        const Box* minf = MediaInformationOf(file);
        ASSERT_NE(minf, nullptr);
        EXPECT_EQ(test::OwnFindings(minf), std::vector<std::string>()) << handler;
        const std::string h = handler;
        EXPECT_EQ(minf->Find("vmhd_count").StringValue(), h == "vide" ? "1" : "0");
        EXPECT_EQ(minf->Find("smhd_count").StringValue(), h == "soun" ? "1" : "0");
        EXPECT_EQ(minf->Find("sthd_count").StringValue(), h == "subt" ? "1" : "0");
        EXPECT_EQ(minf->Find("dinf_count").StringValue(), "1");
        EXPECT_EQ(minf->Find("stbl_count").StringValue(), "1");
        EXPECT_EQ(minf->Find("found_hdlr_type").StringValue(), h);
    }
}

TEST(MediaInformationBox, Rules)
{
    const struct {
        const char* name;
        const char* handler;
        std::function<void(test::ByteWriter&)> children;
        std::vector<std::string> expected;  // details of findings at the box's offset
    } cases[] = {
        {"sound track with a video header too",
         "soun",
         [](test::ByteWriter& w) {
             Smhd(w);
             Vmhd(w);
             test::WriteDataInformation(w);
             test::WriteSampleTable(w);
         },
         {"minf.2:expected exactly 1 [smhd] box; found 1 [vmhd], 1 [smhd], 0 [sthd]"}},
        {"video track without its header",
         "vide",
         [](test::ByteWriter& w) {
             test::WriteDataInformation(w);
             test::WriteSampleTable(w);
         },
         {"minf.2:expected exactly 1 [vmhd] box; found 0 [vmhd], 0 [smhd], 0 [sthd]"}},
        {"subtitle track with two subtitle headers",
         "subt",
         [](test::ByteWriter& w) {
             Sthd(w);
             Sthd(w);
             test::WriteDataInformation(w);
             test::WriteSampleTable(w);
         },
         {"minf.2:expected exactly 1 [sthd] box; found 0 [vmhd], 0 [smhd], 2 [sthd]"}},
        {"no data information, two sample tables",
         "vide",
         [](test::ByteWriter& w) {
             Vmhd(w);
             test::WriteSampleTable(w);
             test::WriteSampleTable(w);
         },
         {"minf.2:expected exactly 1 [dinf] box; found 0", "minf.2:expected exactly 1 [stbl] box; found 2"}},
        {"empty, other handler type",
         "hint",
         [](test::ByteWriter&) {},
         {"minf.2:expected exactly 1 [dinf] box; found 0", "minf.2:expected exactly 1 [stbl] box; found 0",
          "minf.3:found [hint]"}},
    };
    for (const auto& c : cases) {
        test::TrackFields track = test::VideoTrack(1);
        track.handler = c.handler;
        test::ByteWriter w;
        track.minf = [&] { w.Box("minf", [&] { c.children(w); }); };
        test::WriteMovie(w, {track});
        test::ParsedFile file(w);
        const Box* minf = MediaInformationOf(file);
        ASSERT_NE(minf, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            const size_t colon = e.find(':');
            expected.push_back(e.substr(0, colon) + "@" + std::to_string(minf->ByteOffset()) + e.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(minf), expected) << c.name;
    }
}

TEST(MediaInformationBox, WithoutHandlerSibling)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        w.Box("trak", [&] {
            test::WriteTrackHeader(w, test::VideoTrack(1).tkhd);
            w.Box("mdia", [&] {
                test::WriteMediaHeader(w, test::MediaHeaderFields());
                test::WriteMediaInformation(w, "vide");
            });
        });
    });
    test::ParsedFile file(w);
    const Box* minf = MediaInformationOf(file);
    ASSERT_NE(minf, nullptr);
    EXPECT_EQ(test::OwnFindings(minf),
              (std::vector<std::string>{"minf.1@" + std::to_string(minf->ByteOffset()) + ":"}));
    EXPECT_EQ(minf->Find("found_hdlr_type").Type(), uint32_t(Property::BAD));
    EXPECT_EQ(minf->Find("vmhd_count").StringValue(), "1");
}

TEST(MediaInformationBox, ParentMustBeTheMediaBox)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 2);
        w.Box("trak", [&] { test::WriteMediaInformation(w, "vide"); });
    });
    test::ParsedFile file(w);
    const Box* minf = test::TrackAt(file, 0)->FirstChildOfType(fourCC('m', 'i', 'n', 'f'));
    ASSERT_NE(minf, nullptr);
    const std::string at = "@" + std::to_string(minf->ByteOffset()) + ":";
    EXPECT_EQ(test::OwnFindings(minf),
              (std::vector<std::string>{"FILE.10" + at + "[minf] box expects [mdia] as parent, found [trak]",
                                        "minf.1" + at}));
}

}  // namespace
