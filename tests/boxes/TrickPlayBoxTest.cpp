/*
 * Checks that a 'trik' box turns each byte of its body into one entry with a picture type and a
 * dependency level, and that it accepts only 'stbl' or 'traf' as parent. The same bytes are looked
 * at in three ways that must agree: the sample count, the expanded "sample[i]" properties and
 * PictureType. Findings are compared with their offsets, as texts.
 */
#include "boxes/TrickPlayBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace {

// The "sample[i]" lists as "picture_type/dependency_level" texts.
std::vector<std::string> Entries(const TrickPlayBox& trik)
{
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < trik.GetSampleCount(); ++i) {
        const Property entry = test::MapProperty(trik, "sample[" + std::to_string(i) + "]");
        // The type is tested before ListValue is used, and the size before the two elements are
        // indexed, so the order of these conditions matters.
        if (entry.Type() != Property::LIST || entry.ListValue().size() != 2 ||
            entry.ListValue()[0].Name() != "picture_type" || entry.ListValue()[1].Name() != "dependency_level") {
            // A placeholder keeps the later entries at their index, so a malformed one shows up as
            // a plain difference in the compared lists.
            entries.push_back("(bad entry)");
            continue;
        }
        entries.push_back(entry.ListValue()[0].StringValue() + "/" + entry.ListValue()[1].StringValue());
    }
    return entries;
}

TEST(TrickPlayBox, OneEntryPerByte)
{
    const struct {
        const char* name;
        unsigned version;
        // The top two bits are the picture type and the low six the dependency level: 0xC2 is 11
        // 000010, hence "3/2", and 0x3E is 00 111110, hence "0/62". Level 63 is reserved but still
        // listed.
        std::vector<uint8_t> bytes;
        std::vector<std::string> entries;
        // The body starts after 12 bytes of header. For {0x40, 0x3F, 0x7F} the second byte is at
        // 13, so its finding is at 14, and that of the third is at 15.
        std::vector<test::Expected> expected;  // the entry findings are after their byte
    } cases[] = {
        {"picture types and levels", 0, {0x40, 0x81, 0xC2, 0x3E}, {"1/0", "2/1", "3/2", "0/62"}, {}},
        {"no entries", 0, {}, {}, {}},
        {"reserved dependency level", 0, {0x40, 0x3F, 0x7F},
         {"1/0", "0/63", "1/63"},
         {{14, "trik.1: expected 0x0-0x3E and found 0x3F, a reserved value"},
          {15, "trik.1: expected 0x0-0x3E and found 0x3F, a reserved value"}}},
        {"version 1", 1, {0x40}, {"1/0"}, {{0, "BOX .5: [trik] box version is 1, expected 0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moof", [&] { w.Box("traf", [&] { w.FullBox("trik", c.version, 0, [&] { w.Bytes(c.bytes); }); }); });
        test::ParsedFile file(w, FILE_KIND_OTHER, false);
        auto* trik = dynamic_cast<TrickPlayBox*>(file.Path("moof.traf.trik"));
        ASSERT_NE(trik, nullptr);
        EXPECT_EQ(test::OwnFindings(trik), test::InBox(trik, c.expected));
        // The box stores no count of its own; it follows from the length of the body.
        EXPECT_EQ(trik->GetSampleCount(), c.bytes.size());
        EXPECT_EQ(trik->Find("sample_count").IntValue(), c.bytes.size());
        EXPECT_EQ(Entries(*trik), c.entries);
        // The count comes first, then the entries in order; the box holds
        // one table for them, whose entries are made from its bytes.
        const std::vector<Property> properties = test::MapProperties(*trik);
        // Six is the five properties of the header plus "sample_count", which is why that one has
        // index 5.
        ASSERT_EQ(properties.size(), 6 + c.bytes.size());
        EXPECT_EQ(properties[5].Name(), "sample_count");
        if (!c.bytes.empty()) {
            EXPECT_EQ(properties.back().Name(), "sample[" + std::to_string(c.bytes.size() - 1) + "]");
        }
        // Unexpanded, the table is a single property however many entries it has, and an empty
        // body adds none.
        EXPECT_EQ(trik->Properties().size(), 6u + (c.bytes.empty() ? 0 : 1));
        // The video checks read the picture types from the same bytes.
        for (size_t i = 0; i <= c.bytes.size(); ++i) {
            // Two bits give at most 3, so 0xFF cannot be mistaken for a value that was read.
            uint8_t pictureType = 0xFF;
            EXPECT_EQ(trik->PictureType(uint32_t(i), pictureType), i < c.bytes.size());
            if (i < c.bytes.size())
                EXPECT_EQ(pictureType, c.bytes[i] >> 6);
        }
    }
}

TEST(TrickPlayBox, ThirtyEntries)
{
    test::ByteWriter w;
    w.Box("moof", [&] { w.Box("traf", [&] { w.FullBox("trik", 0, 0, [&] { w.Zeros(30); }); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER, false);
    auto* trik = dynamic_cast<TrickPlayBox*>(file.Path("moof.traf.trik"));
    ASSERT_NE(trik, nullptr);
    EXPECT_EQ(trik->GetSampleCount(), 30u);
    EXPECT_EQ(trik->Find("sample_count").StringValue(), "30");
    // Entries count from 0, so 29 is the last of thirty and 30 is not found.
    EXPECT_EQ(test::MapProperty(*trik, "sample[29]").Type(), Property::LIST);
    EXPECT_EQ(test::MapProperty(*trik, "sample[30]").Type(), Property::BAD);
}

// Only the direct parent counts: an 'stbl' placed straight under 'moov' is accepted. At the top
// level the parent's type is printed as XXXX.
TEST(TrickPlayBox, ParentIsASampleTableOrATrackFragment)
{
    const struct {
        const char* path;
        std::function<void(test::ByteWriter&)> build;
        std::vector<std::string> expected;
    } cases[] = {
        {"moov.stbl.trik",
         [](test::ByteWriter& w) { w.Box("moov", [&] { w.Box("stbl", [&] { w.FullBox("trik", 0, 0); }); }); }, {}},
        {"moof.traf.trik",
         [](test::ByteWriter& w) { w.Box("moof", [&] { w.Box("traf", [&] { w.FullBox("trik", 0, 0); }); }); }, {}},
        {"moof.trik", [](test::ByteWriter& w) { w.Box("moof", [&] { w.FullBox("trik", 0, 0); }); },
         {"FILE.10: [trik] box expects [stbl] or [traf] as parent, found [moof]"}},
        {"trik", [](test::ByteWriter& w) { w.FullBox("trik", 0, 0); },
         {"FILE.10: [trik] box expects [stbl] or [traf] as parent, found [XXXX]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        test::ByteWriter w;
        c.build(w);
        test::ParsedFile file(w, FILE_KIND_OTHER, false);
        Box* trik = file.Path(c.path);
        ASSERT_NE(dynamic_cast<TrickPlayBox*>(trik), nullptr);
        // The expected texts leave out the offset, which varies with the nesting; AtAll is given
        // the box's own.
        EXPECT_EQ(test::OwnFindings(trik), test::AtAll(trik->ByteOffset(), c.expected));
    }
}

}  // namespace
