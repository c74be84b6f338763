/*
 * Puts hand-made 'dref' boxes into a video track and checks what the parsed box reports about its
 * entry count, the type and number of its entries, its version and its parent. The count is
 * written as raw bytes apart from the entries, so the two can disagree or the field can be cut
 * short. The tests also check that a bad 'dref' neither stops the reading of the track nor puts
 * findings on the box around it.
 */
#include "boxes/DataReferenceBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ParsedFile.h"
#include "support/TrackWriter.h"

namespace {

// A video track whose 'dinf' holds one 'dref' written by `dref`.
test::ByteWriter TrackWithDataReference(const std::function<void(test::ByteWriter&)>& dref)
{
    test::ByteWriter w;
    test::TrackFields track = test::VideoTrack(1);
    track.minf = [&] {
        w.Box("minf", [&] {
            test::WriteMediaTypeHeader(w, "vide");
            w.Box("dinf", [&] { dref(w); });
            test::WriteSampleTable(w);
        });
    };
    test::WriteMovie(w, {track});
    return w;
}

TEST(DataReferenceBox, Rules)
{
    // A self-contained entry of 12 bytes, the unit behind the expected inner sizes: one entry
    // gives 12, two give 24.
    auto url = [](test::ByteWriter& w) { w.FullBox("url ", 0, 1); };
    // Offsets: "end" stands for the box's end; numbers are from its start.
    const struct {
        const char* name;
        unsigned version;
        // Four bytes make a whole field. With {0, 0} the box ends two bytes early, which gives
        // "found 2 too few bytes".
        std::vector<uint8_t> entryCount;  // the raw field (may be cut short)
        std::function<void(test::ByteWriter&)> entries;
        // Offset 16 is the byte after the count field, which takes bytes 12 to 15. The number of
        // 'url ' boxes is held against 1, not against the count: 0xFFFFFFFF with one entry gives
        // dref.1 but no dref.3. A lone 'urn ' gives dref.2 and no dref.3.
        std::vector<std::string> expected;
        const char* innerSize;
    } cases[] = {
        {"one self-contained entry", 0, {0, 0, 0, 1}, url, {}, "12"},
        {"count 2 with two entries",
         0,
         {0, 0, 0, 2},
         [&](test::ByteWriter& w) {
             url(w);
             url(w);
         },
         {"dref.1@16:Expected 1, found 0x2", "dref.3@end:found 2 [url] boxes in [dref] box"},
         "24"},
        {"count 0 and no entry",
         0,
         {0, 0, 0, 0},
         [](test::ByteWriter&) {},
         {"dref.1@16:Expected 1, found 0x0", "dref.3@end:found 0 [url] boxes in [dref] box"},
         "0"},
        {"count 0xFFFFFFFF with one entry",
         0,
         {0xFF, 0xFF, 0xFF, 0xFF},
         url,
         {"dref.1@16:Expected 1, found 0xffffffff"},
         "12"},
        {"an entry of another type",
         0,
         {0, 0, 0, 1},
         [](test::ByteWriter& w) { w.FullBox("urn ", 0, 1); },
         {"dref.2@0:found [urn ] box"},
         "12"},
        {"version 1", 1, {0, 0, 0, 1}, url, {"BOX .5@0:[dref] box version is 1, expected 0"}, "12"},
        {"no room for the count",
         0,
         {0, 0},
         [](test::ByteWriter&) {},
         {"BOX .4@0:[dref] box, found 2 too few bytes"},
         "0"},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(TrackWithDataReference([&](test::ByteWriter& w) {
            // The box is opened and closed by hand so that the raw count bytes can go in between
            // without being widened to a full field.
            w.BeginFullBox("dref", c.version, 0).Bytes(c.entryCount);
            c.entries(w);
            w.EndBox();
        }));
        const DataReferenceBox* dref =
            dynamic_cast<const DataReferenceBox*>(test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf.dref"));
        ASSERT_NE(dref, nullptr) << c.name;
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            const size_t at = e.find('@');
            const size_t colon = e.find(':');
            // For "dref.1@16:Expected" the '@' is at 6 and the colon at 9, so two characters from
            // 7 on are taken: "16". It is added to the box's start, while "end" stands for the
            // box's end offset.
            const std::string where = e.substr(at + 1, colon - at - 1);
            const uint64_t offset = where == "end" ? dref->EndByteOffset() : dref->ByteOffset() + std::stoull(where);
            expected.push_back(e.substr(0, at + 1) + std::to_string(offset) + e.substr(colon));
        }
        EXPECT_EQ(test::OwnFindings(dref), expected) << c.name;
        EXPECT_EQ(dref->Find("inner_boxes_size").StringValue(), c.innerSize) << c.name;
        // The track reads on after the data information box.
        EXPECT_NE(test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.stbl"), nullptr) << c.name;
        // A missing or repeated 'dref' would show up here as dinf.1, so an empty list means the
        // faulty box still counts as one.
        EXPECT_EQ(test::OwnFindings(test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf")),
                  std::vector<std::string>())
            << c.name;
    }
}

TEST(DataReferenceBox, EntryCountDoesNotDriveTheReading)
{
    // A huge count in a small box: the entries are read by their sizes alone.
    test::ParsedFile file(TrackWithDataReference(
        [](test::ByteWriter& w) { w.FullBox("dref", 0, 0, [&] { w.U32(0xFFFFFFFF).FullBox("url ", 0, 1); }); }));
    const DataReferenceBox* dref =
        dynamic_cast<const DataReferenceBox*>(test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dinf.dref"));
    ASSERT_NE(dref, nullptr);
    // The value is kept as read and not lowered to the number of entries found.
    EXPECT_EQ(dref->m_EntryCount, 0xFFFFFFFFu);
    EXPECT_EQ(dref->Children().size(), 1u);
}

TEST(DataReferenceBox, ParentMustBeTheDataInformationBox)
{
    test::ByteWriter w;
    test::TrackFields track = test::VideoTrack(1);
    track.minf = [&] {
        w.Box("minf", [&] {
            test::WriteMediaTypeHeader(w, "vide");
            // Apart from its place the box is well formed, with count 1 and one self-contained
            // entry, so the parent finding stands alone.
            w.FullBox("dref", 0, 0, [&] { w.U32(1).FullBox("url ", 0, 1); });
        });
    };
    test::WriteMovie(w, {track});
    test::ParsedFile file(w);
    const Box* dref = test::TrackAt(file, 0)->FirstBoxInPath("mdia.minf.dref");
    ASSERT_NE(dref, nullptr);
    EXPECT_EQ(test::OwnFindings(dref),
              (std::vector<std::string>{"FILE.10@" + std::to_string(dref->ByteOffset()) +
                                        ":[dref] box expects [dinf] as parent, found [minf]"}));
}

}  // namespace
