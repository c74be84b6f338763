/*
 * Parses hand-built 'trex' boxes and checks what each parse leaves behind: the members of the box,
 * the texts of its properties or its findings, and the default sample duration and size filed per
 * track ID in the registry. A ByteWriter makes the bytes, ParsedFile reads them and Path finds the
 * box to inspect. The registry is one global object, so the exact map comparisons also need it to
 * hold nothing from an earlier parse.
 */
#include "boxes/TrackExtendsBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/FragmentWriter.h"
#include "support/TrackFixture.h"

namespace {

TEST(TrackExtendsBox, FieldsAreRecordedAndFiled)
{
    // Each field gets a different value, so two fields swapped in reading would show up. The size
    // of 32 is 8 bytes of box header, 4 of version and flags and five 32-bit fields; the flags
    // 0x01010000 are recorded in decimal as 16842752.
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.Box("mvex", [&] {
            test::TrexFields t;
            t.trackId = 7;
            t.sampleDescriptionIndex = 2;
            t.duration = 1001;
            t.size = 4000;
            t.flags = 0x01010000;
            test::WriteTrex(w, t);
        });
    });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    auto* trex = dynamic_cast<TrackExtendsBox*>(file.Path("moov.mvex.trex"));
    ASSERT_NE(trex, nullptr);
    EXPECT_EQ(test::OwnFindings(trex), std::vector<std::string>());
    EXPECT_EQ(test::PropertyTexts(*trex),
              (std::vector<std::string>{"offset=" + std::to_string(trex->ByteOffset()), "size=32", "type=trex",
                                        "version=0", "flags=00 00 00", "track_ID=7",
                                        "default_sample_description_index=2", "default_sample_duration=1001",
                                        "default_sample_size=4000", "default_sample_flags=16842752"}));
    EXPECT_EQ(trex->TrackId(), 7u);
    EXPECT_EQ(trex->m_DefaultSampleDescriptionIndex, 2u);
    EXPECT_EQ(trex->m_DefaultSampleDuration, 1001u);
    EXPECT_EQ(trex->m_DefaultSampleSize, 4000u);
    EXPECT_EQ(trex->m_DefaultSampleFlags, 0x01010000u);
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_TrexDefaultDurations, (std::map<uint32_t, uint32_t>{{7, 1001}}));
    EXPECT_EQ(registry.m_TrexDefaultSizes, (std::map<uint32_t, uint32_t>{{7, 4000}}));
}

TEST(TrackExtendsBox, Rules)
{
    // A wrong version or a wrong parent is reported, yet the defaults are still filed. A box too
    // short to hold them files nothing.
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> build;
        const char* path;
        std::vector<test::Expected> expected;
        std::map<uint32_t, uint32_t> durations;  // the registry afterwards
        std::map<uint32_t, uint32_t> sizes;
    } cases[] = {
        {"version 1",
         [](test::ByteWriter& w) {
             w.Box("moov", [&] { w.Box("mvex", [&] { test::WriteTrex(w, test::Trex(1, 10, 20), 1); }); });
         },
         "moov.mvex.trex", {{0, "BOX .5: [trex] box version is 1, expected 0"}}, {{1, 10}}, {{1, 20}}},
        {"outside the movie extends box",
         [](test::ByteWriter& w) { w.Box("moov", [&] { test::WriteTrex(w, test::Trex(1, 10, 20)); }); },
         "moov.trex", {{0, "FILE.10: [trex] box expects [mvex] as parent, found [moov]"}}, {{1, 10}}, {{1, 20}}},
        {"a later trex of the same track wins",
         [](test::ByteWriter& w) {
             w.Box("moov", [&] {
                 w.Box("mvex", [&] {
                     test::WriteTrex(w, test::Trex(1, 10, 20));
                     test::WriteTrex(w, test::Trex(2, 30, 40));
                     // The second box of track 1 replaces 10 and 20 with 11 and 21, while track 2
                     // in between keeps 30 and 40.
                     test::WriteTrex(w, test::Trex(1, 11, 21));
                 });
             });
         },
         "moov.mvex.trex", {}, {{1, 11}, {2, 30}}, {{1, 21}, {2, 40}}},
        {"cut short: no defaults are filed",
         [](test::ByteWriter& w) {
             w.Box("moov", [&] {
                 // Track ID, description index and duration take 12 of the 20 bytes that the
                 // fields need, so 8 are missing. The duration 1001 is there, but it must not be
                 // filed from an incomplete box.
                 w.Box("mvex", [&] { w.FullBox("trex", 0, 0, [&] { w.U32(1).U32(1).U32(1001); }); });
             });
         },
         "moov.mvex.trex", {{0, "BOX .4: [trex] box, found 8 too few bytes"}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        c.build(w);
        test::ParsedFile file(w, FILE_KIND_OTHER);
        Box* trex = file.Path(c.path);
        ASSERT_NE(dynamic_cast<TrackExtendsBox*>(trex), nullptr);
        EXPECT_EQ(test::OwnFindings(trex), test::InBox(trex, c.expected));
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        EXPECT_EQ(registry.m_TrexDefaultDurations, c.durations);
        EXPECT_EQ(registry.m_TrexDefaultSizes, c.sizes);
    }
}

}  // namespace
