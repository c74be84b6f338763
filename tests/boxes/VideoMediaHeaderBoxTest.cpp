/*
 * Builds small movies in memory, parses them and checks what the parsed 'vmhd' box records and
 * reports. The box's own findings are compared as whole lists, so an extra finding fails a test
 * just as a missing one does. The cases cover a valid header, a table of broken field values and a
 * header under the wrong parent.
 */
#include "boxes/VideoMediaHeaderBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

// A video track whose 'minf' begins with what `header` writes.
test::ByteWriter VideoTrackWith(const std::function<void(test::ByteWriter&)>& header)
{
    return test::MovieWithMediaHeader(test::VideoTrack(1), header);
}

const Box* VideoHeaderOf(const test::ParsedFile& file)
{
    Box* trak = test::TrackAt(file, 0);
    // Null when there is no track or no such box, so callers assert on the result before using it.
    return trak ? trak->FirstBoxInPath("mdia.minf.vmhd") : nullptr;
}

TEST(VideoMediaHeaderBox, ValidHeaderRecordsItsFields)
{
    test::ParsedFile file(VideoTrackWith([](test::ByteWriter& w) { test::WriteMediaTypeHeader(w, "vide"); }));
    // The cast of a null pointer is null too, so the one assertion below covers a missing track, a
    // missing box and a box of another class.
    const VideoMediaHeaderBox* vmhd = dynamic_cast<const VideoMediaHeaderBox*>(VideoHeaderOf(file));
    ASSERT_NE(vmhd, nullptr);
    EXPECT_EQ(test::OwnFindings(vmhd), std::vector<std::string>());
    EXPECT_EQ(vmhd->Find("graphics_mode").StringValue(), "0");
    const Property& colors = vmhd->Find("opColors");
    ASSERT_EQ(colors.Type(), uint32_t(Property::LIST));
    ASSERT_EQ(colors.ListValue().size(), 3u);
    // The colours are nested: each entry of the list is itself a list, "opColor[i]", that holds a
    // single "opColor" value.
    for (int i = 0; i < 3; ++i) {
        const Property& color = colors.ListValue()[i];
        EXPECT_EQ(color.Name(), "opColor[" + std::to_string(i) + "]");
        ASSERT_EQ(color.ListValue().size(), 1u);
        EXPECT_EQ(color.ListValue()[0].Name(), "opColor");
        EXPECT_EQ(color.ListValue()[0].StringValue(), "0");
    }
}

TEST(VideoMediaHeaderBox, Rules)
{
    // Offsets from the box start: the flags end at 12, graphicsmode at 14, the
    // opcolor values at 16, 18 and 20.
    const struct {
        const char* name;
        unsigned version;
        uint32_t flags;
        std::vector<uint16_t> fields;  // graphicsmode and opcolor
        // Offsets here count from the box start. "too short" writes two of the four 16-bit fields,
        // 4 of 8 bytes, hence 4 too few.
        std::vector<std::string> expected;
    } cases[] = {
        {"flags 0", 0, 0, {0, 0, 0, 0}, {"vmhd.1@12:"}},
        {"flags 0x000101 keep the low byte", 0, 0x000101, {0, 0, 0, 0}, {}},
        {"flags 0x000100", 0, 0x000100, {0, 0, 0, 0}, {"vmhd.1@12:"}},
        {"graphicsmode", 0, 1, {0x40, 0, 0, 0}, {"vmhd.3@14:"}},
        {"opcolor", 0, 1, {0, 0, 5, 7}, {"vmhd.4@18:", "vmhd.4@20:"}},
        {"version 1", 1, 1, {0, 0, 0, 0}, {"BOX .5@0:[vmhd] box version is 1, expected 0"}},
        {"too short", 0, 1, {0, 0}, {"BOX .4@0:[vmhd] box, found 4 too few bytes"}},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(VideoTrackWith([&](test::ByteWriter& w) {
            w.FullBox("vmhd", c.version, c.flags, [&] {
                for (uint16_t v : c.fields)
                    w.U16(v);
            });
        }));
        const Box* vmhd = VideoHeaderOf(file);
        ASSERT_NE(vmhd, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            // Turns the box-relative offset into one from the file start. For "vmhd.4@18:" the '@'
            // is at 6 and the colon at 9, so 18 is cut out and the box's offset added. The first
            // colon must be the one that ends the number.
            const size_t at = e.find('@');
            const size_t colon = e.find(':');
            expected.push_back(e.substr(0, at + 1) +
                               std::to_string(vmhd->ByteOffset() + std::stoull(e.substr(at + 1, colon - at - 1))) +
                               e.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(vmhd), expected) << c.name;
        // Never read beyond its end: the boxes after it are where they were.
        EXPECT_NE(test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf.dref"), nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf")), std::vector<std::string>())
            << c.name;
    }
}

TEST(VideoMediaHeaderBox, ParentMustBeTheMediaInformationBox)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        test::WriteMovieHeader(w, 1);
        test::WriteMediaTypeHeader(w, "vide");
    });
    test::ParsedFile file(w);
    // The header is written by the same helper as in the valid case, so only its place directly
    // under 'moov' can cause the finding.
    const Box* vmhd = file.Path("moov.vmhd");
    ASSERT_NE(vmhd, nullptr);
    EXPECT_EQ(test::OwnFindings(vmhd),
              (std::vector<std::string>{"FILE.10@" + std::to_string(vmhd->ByteOffset()) +
                                        ":[vmhd] box expects [minf] as parent, found [moov]"}));
}

}  // namespace
