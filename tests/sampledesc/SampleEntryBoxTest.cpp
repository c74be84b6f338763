/*
 * Tests what sample entries of different kinds have in common, with visual and subtitle entries
 * standing for the kinds. The reserved bytes and the data reference index are read and reported,
 * the entry is filed under its track's ID in the global FileProperties, and a protected visual
 * entry takes its coding from the 'frma' box inside it. The tests write a small file, parse it,
 * find the entry by its path and compare its fields, findings and properties or the registry.
 */
#include "sampledesc/SampleEntryBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "sampledesc/SampleEntryFixture.h"
#include "sampledesc/SubtitleSampleEntryBox.h"
#include "sampledesc/VisualSampleEntryBox.h"
#include "support/BoxFindings.h"

namespace {

// The shared fields of an entry of either kind, then what that kind reads.
void WriteEntry(test::ByteWriter& w, const std::string& type, const std::vector<uint8_t>& reserved,
                uint16_t dataReferenceIndex)
{
    // Both branches expect six reserved bytes. Another number would shift the fields that follow
    // in 'stpp', and more than six would run past the array in VisualEntry.
    if (type == "stpp") {
        w.Box("stpp", [&] {
            w.Bytes(reserved).U16(dataReferenceIndex);
            w.StrZ("http://www.w3.org/ns/ttml").StrZ("cff-tt-text-ttaf1-dfxp-1.0.7.xsd").StrZ("");
        });
        return;
    }
    test::VisualEntry e;
    e.type = type;
    std::copy(reserved.begin(), reserved.end(), e.reserved);
    e.dataReferenceIndex = dataReferenceIndex;
    test::WriteVisualEntry(w, e);
}

// The reserved bytes start after the 8-byte box header, so a 3 in reserved[2] is reported at
// offset 10, and wrong bytes in reserved[0] and reserved[5] at 8 and 13. Each non-zero byte has a
// finding of its own, whichever kind the entry is.
TEST(SampleEntryBox, SharedFieldsOfEveryKind)
{
    // clang-format off
    struct Case {
        std::vector<uint8_t> reserved;
        uint16_t dataReferenceIndex;
        std::vector<test::Expected> expected;  // offsets from the entry's first byte
    } const cases[] = {
        {{0, 0, 0, 0, 0, 0}, 1, {}},
        // No rule applies to the data reference index.
        {{0, 0, 0, 0, 0, 0}, 0, {}},
        {{0, 0, 0, 0, 0, 0}, 0xFFFF, {}},
        {{0, 0, 3, 0, 0, 0}, 1, {{10, "VSEB.2: Expected 0, got 3"}}},
        {{0x80, 0, 0, 0, 0, 1}, 1, {{8, "VSEB.2: Expected 0, got 128"}, {13, "VSEB.2: Expected 0, got 1"}}},
    };
    // clang-format on
    for (const char* type : {"avc3", "stpp"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + std::to_string(c.dataReferenceIndex) + " " +
                         std::to_string(c.expected.size()));
            test::EntryFile f;
            f.handler = std::string(type) == "stpp" ? "subt" : "vide";
            f.entries = [&](test::ByteWriter& w) { WriteEntry(w, type, c.reserved, c.dataReferenceIndex); };
            auto file = test::ParseEntryFile(f);
            ASSERT_TRUE(file->Pass1());
            auto* entry = dynamic_cast<SampleEntryBox*>(file->Path(test::EntryPath(type)));
            ASSERT_NE(entry, nullptr);
            // Pass 2 of the subtitle entry has nothing to say here; the visual
            // entry's pass-2 rules are not what this test looks at.
            std::vector<std::string> findings;
            for (const std::string& finding : test::OwnFindings(entry))
                if (finding.compare(0, 5, "VSEB.") == 0)
                    findings.push_back(finding);
            EXPECT_EQ(findings, test::InBox(entry, c.expected));
            const std::vector<std::string> properties = test::PropertyTexts(*entry);
            // The slice below needs ten properties; stopping here keeps its iterators inside the
            // vector.
            ASSERT_GE(properties.size(), 10u);
            // The first three properties are the box's offset, size and type. The six reserved
            // bytes and the data reference index then fill places 3 to 9.
            std::vector<std::string> shared(properties.begin() + 3, properties.begin() + 10);
            std::vector<std::string> expected;
            for (int i = 0; i < 6; ++i) {
                expected.push_back("reserved_" + std::to_string(i) + "=" + std::to_string(c.reserved[size_t(i)]));
                EXPECT_EQ(entry->m_Reserved[i], c.reserved[size_t(i)]);
            }
            expected.push_back("data_ref_index=" + std::to_string(c.dataReferenceIndex));
            EXPECT_EQ(shared, expected);
            EXPECT_EQ(entry->m_DataReferenceIndex, c.dataReferenceIndex);
        }
    }
}

TEST(SampleEntryBox, RegisteredAsItsTracksEntry)
{
    for (const char* type : {"avc3", "stpp"}) {
        SCOPED_TRACE(type);
        test::EntryFile f;
        // An ID other than the fixture's default of 1 shows that the registry key is the ID in the
        // track header.
        f.trackId = 7;
        f.handler = std::string(type) == "stpp" ? "subt" : "vide";
        f.entries = [&](test::ByteWriter& w) { WriteEntry(w, type, {0, 0, 0, 0, 0, 0}, 1); };
        auto file = test::ParseEntryFile(f);
        auto* entry = dynamic_cast<SampleEntryBox*>(file->Path(test::EntryPath(type)));
        ASSERT_NE(entry, nullptr);
        const auto& entries = FileProperties::GlobalFileProperties().m_SampleEntries;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.begin()->first, 7u);
        EXPECT_EQ(entries.begin()->second, entry);
    }
}

// The registry keeps one entry per track ID. Both entries are written into track 4, 'avc3' first,
// so after parsing the map has one element and it is the 'avc1'.
TEST(SampleEntryBox, LaterEntryOfATrackReplacesTheEarlier)
{
    test::EntryFile f;
    f.trackId = 4;
    f.entryCount = 2;
    f.entries = [&](test::ByteWriter& w) {
        WriteEntry(w, "avc3", {0, 0, 0, 0, 0, 0}, 1);
        WriteEntry(w, "avc1", {0, 0, 0, 0, 0, 0}, 2);
    };
    auto file = test::ParseEntryFile(f);
    Box* second = file->Path(test::EntryPath("avc1"));
    ASSERT_NE(second, nullptr);
    const auto& entries = FileProperties::GlobalFileProperties().m_SampleEntries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at(4), second);
}

TEST(SampleEntryBox, EntryOutsideATrackIsNotRegistered)
{
    // An entry at the top level of the file, and one in a sample description
    // at the top level: neither has a track header to name its track.
    test::ByteWriter w;
    test::WriteVisualEntry(w, test::VisualEntry());
    w.FullBox("stsd", 0, 0, [&] {
        w.U32(1);
        WriteEntry(w, "stpp", {0, 0, 0, 0, 0, 0}, 1);
    });
    test::ParsedFile file(w);
    // Misplaced entries do not make pass 1 fail: they are parsed and can be found by path, but are
    // not filed.
    ASSERT_TRUE(file.Pass1());
    Box* visual = file.Path("avc3");
    ASSERT_NE(visual, nullptr);
    EXPECT_NE(file.Path("stsd.stpp"), nullptr);
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_SampleEntries.empty());
    // The top level of the file appears in the finding as a parent named [XXXX]. This must be the
    // entry's first finding, and at(0) throws when there is none.
    EXPECT_EQ(test::OwnFindings(visual).at(0),
              test::At(visual->ByteOffset(), "FILE.10: [avc3] box expects [stsd] as parent, found [XXXX]"));
}

// Pass 2 sets the entry's coding to the type named by the first 'frma' in its 'sinf', wherever
// that box stands among the others. When 'frma' is absent, empty or shorter than its four-byte
// field, the coding stays the entry's own type, 'encv'.
TEST(SampleEntryBox, OriginalFormatOfAProtectedEntry)
{
    // clang-format off
    struct Case {
        const char* name;
        std::function<void(test::ByteWriter&)> sinf;  // the children of 'sinf'
        const char* format;                           // the entry's coding after pass 2
    } const cases[] = {
        {"frma", [](test::ByteWriter& w) { w.Box("frma", [&] { w.FourCC("avc3"); }); }, "avc3"},
        {"frma after other boxes", [](test::ByteWriter& w) {
             w.FullBox("schm", 0, 0, [&] { w.FourCC("cenc").U32(0x00010000); });
             w.Box("frma", [&] { w.FourCC("avc3"); });
         }, "avc3"},
        {"first frma counts", [](test::ByteWriter& w) {
             w.Box("frma", [&] { w.FourCC("avc3"); });
             w.Box("frma", [&] { w.FourCC("avc1"); });
         }, "avc3"},
        {"frma with a 64-bit size", [](test::ByteWriter& w) {
             // A 64-bit size makes the box header 16 bytes long instead of 8, so the field has to
             // be read after the real header and not at a fixed offset.
             w.BeginBox("frma", true).FourCC("avc3").EndBox();
         }, "avc3"},
        {"frma too short for its field", [](test::ByteWriter& w) { w.Box("frma", [&] { w.U16(0x6176); }); }, "encv"},
        {"empty frma", [](test::ByteWriter& w) { w.Box("frma"); }, "encv"},
        {"no frma", [](test::ByteWriter& w) { w.FullBox("schm", 0, 0, [&] { w.FourCC("cenc").U32(0x00010000); }); }, "encv"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VisualEntry e;
        e.type = "encv";
        e.children = {"avcC"};
        // The 'sinf' goes through moreChildren because naming it in `children` would write the
        // fixture's own version, which holds at most one plain 'frma'.
        e.moreChildren = [&](test::ByteWriter& w) { w.Box("sinf", [&] { c.sinf(w); }); };
        test::EntryFile f;
        f.entries = [&](test::ByteWriter& w) { test::WriteVisualEntry(w, e); };
        auto file = test::ParseEntryFile(f);
        auto* entry = dynamic_cast<VisualSampleEntryBox*>(file->Path(test::EntryPath("encv")));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_Format, Box::StringToBoxType(c.format));
    }
}

}  // namespace
