/*
 * Checks how a 'tfhd' box is read: which optional fields its flags bring in, in what order, and
 * what is reported when the version, the length or the parent is wrong. In the first test a table
 * of payloads is written into a 'tfhd' inside 'moof' and 'traf', parsed, and compared with the
 * expected findings, properties and member values. The second test puts the box straight into a
 * 'moof'.
 */
#include "boxes/TrackFragmentHeaderBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace {

// The flag bits add up: 0x38 is 0x08 + 0x10 + 0x20 for the default duration, size and flags; 0x3B
// adds 0x01 for the base data offset and 0x02 for the sample description index.
TEST(TrackFragmentHeaderBox, OptionalFieldsByFlags)
{
    const struct {
        const char* name;
        unsigned version;
        uint32_t flags;
        std::function<void(test::ByteWriter&)> payload;  // after version and flags
        std::vector<std::string> properties;             // after "flags"
        // Offsets count from the start of the 'tfhd'. Its header takes 12 bytes, so the first
        // optional field is at 16; after a 4-byte duration, a missing size is reported at 20.
        std::vector<test::Expected> expected;
        // A field that is absent or cut off leaves its member at 0.
        uint64_t base;
        uint32_t index, duration, size, sampleFlags;
    } cases[] = {
        {"track only, base is the fragment", 0, 0x020000, [](test::ByteWriter& w) { w.U32(1); }, {"track_id=1"}, {},
         0, 0, 0, 0, 0},
        {"defaults of duration, size and flags", 0, 0x020038,
         [](test::ByteWriter& w) { w.U32(2).U32(1024).U32(371).U32(0x02000000); },
         {"track_id=2", "default_sample_duration=1024", "default_sample_size=371", "default_sample_flags=33554432"},
         {}, 0, 0, 1024, 371, 0x02000000},
        {"every field, base data offset read first", 0, 0x00003B,
         [](test::ByteWriter& w) { w.U32(3).U64(0x100000000ull).U32(1).U32(1001).U32(500).U32(7); },
         {"track_id=3", "base_data_offset=4294967296", "sample_description_index=1", "default_sample_duration=1001",
          "default_sample_size=500", "default_sample_flags=7"},
         {{8, "tfhd.2: "}}, 0x100000000ull, 1, 1001, 500, 7},
        {"bits that name no field are not read", 0, 0x010004, [](test::ByteWriter& w) { w.U32(4); }, {"track_id=4"},
         {}, 0, 0, 0, 0, 0},
        {"version 1", 1, 0x000000, [](test::ByteWriter& w) { w.U32(5); }, {"track_id=5"},
         {{0, "BOX .5: [tfhd] box version is 1, expected 0"}}, 0, 0, 0, 0, 0},
        {"cut inside the defaults", 0, 0x000018, [](test::ByteWriter& w) { w.U32(6).U32(1001); },
         {"track_id=6", "default_sample_duration=1001"},
         {{20, "BOX .4: [tfhd] box ends before its default_sample_size field"}}, 0, 0, 1001, 0, 0},
        {"cut inside the base data offset", 0, 0x000001, [](test::ByteWriter& w) { w.U32(7).U32(0); },
         {"track_id=7"}, {{8, "tfhd.2: "}, {16, "BOX .4: [tfhd] box ends before its base_data_offset field"}}, 0, 0,
         0, 0, 0},
        {"no track", 0, 0x000000, [](test::ByteWriter&) {}, {}, {{0, "BOX .4: [tfhd] box, found 4 too few bytes"}}, 0,
         0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moof", [&] { w.Box("traf", [&] { w.FullBox("tfhd", c.version, c.flags, [&] { c.payload(w); }); }); });
        test::ParsedFile file(w, FILE_KIND_OTHER, false);
        auto* tfhd = dynamic_cast<TrackFragmentHeaderBox*>(file.Path("moof.traf.tfhd"));
        ASSERT_NE(tfhd, nullptr);
        EXPECT_EQ(test::OwnFindings(tfhd), test::InBox(tfhd, c.expected));
        std::vector<std::string> properties = test::PropertyTexts(*tfhd);
        // Five properties, the last of them "flags", come before track_id; with fewer, the erase
        // below would run past the end.
        ASSERT_GE(properties.size(), 5u);
        properties.erase(properties.begin(), properties.begin() + 5);
        EXPECT_EQ(properties, c.properties);
        EXPECT_EQ(tfhd->m_BaseDataOffset, c.base);
        EXPECT_EQ(tfhd->m_SampleDescriptionIndex, c.index);
        EXPECT_EQ(tfhd->m_DefaultSampleDuration, c.duration);
        EXPECT_EQ(tfhd->m_DefaultSampleSize, c.size);
        EXPECT_EQ(tfhd->m_DefaultSampleFlags, c.sampleFlags);
        // A faulty 'tfhd' adds no finding to the 'traf' around it.
        EXPECT_EQ(test::OwnFindings(file.Path("moof.traf")), std::vector<std::string>());
    }
}

TEST(TrackFragmentHeaderBox, ExpectsATrackFragmentAsParent)
{
    test::ByteWriter w;
    // The track ID is complete and the flags ask for nothing more, so the parent is the one thing
    // left to report.
    w.Box("moof", [&] { w.FullBox("tfhd", 0, 0, [&] { w.U32(1); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER, false);
    Box* tfhd = file.Path("moof.tfhd");
    ASSERT_NE(tfhd, nullptr);
    EXPECT_EQ(test::OwnFindings(tfhd),
              test::InBox(tfhd, {{0, "FILE.10: [tfhd] box expects [traf] as parent, found [moof]"}}));
}

}  // namespace
