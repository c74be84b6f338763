/*
 * Checks how 'stz2' boxes are parsed: the three reserved bytes, field_size and sample_count are
 * recorded, while the sizes behind them are left unread. The table-driven test writes a payload
 * per case, runs pass 1 and compares findings, properties and the parent's children. Two smaller
 * tests look at the stored members and at a box outside a sample table.
 */
#include "boxes/SampleSizeCompactBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace {

// The fields are read in the order reserved, fieldSize, sampleCount, so once one text is null the
// later ones are null too. A case with two bytes of payload has all three null, as the reserved
// field alone needs three.
struct CompactCase {
    const char* name;
    unsigned version;
    std::function<void(test::ByteWriter&)> payload;  // after version and flags
    const char* reserved;                            // the properties' texts; null when not read
    const char* fieldSize;
    const char* sampleCount;
    std::vector<test::Expected> expected;
};

// A null text asks for the BAD type that Find gives for a property the box did not record;
// comparing a string would not tell an absent field from an odd value.
void ExpectProperty(const Box* box, const char* name, const char* text)
{
    if (text)
        EXPECT_EQ(box->Find(name).StringValue(), text) << name;
    else
        EXPECT_EQ(box->Find(name).Type(), Property::BAD) << name;
}

// Every reserved byte that is not zero gets its own finding, all placed at byte 12, with the index
// in the text: 01 00 FF reports bytes 0 and 2. A count of all ones with room for one size gives no
// BOX .4, unlike in the regular size box.
TEST(SampleSizeCompactBox, FieldsAreRecordedAndTheSizesSkipped)
{
    // The reserved bytes are at byte 12 of the box, field_size at 15,
    // sample_count at 16. Its findings use the rows of the regular size box.
    // clang-format off
    const CompactCase cases[] = {
        {"empty", 0, [](test::ByteWriter& w) { w.U24(0).U8(16).U32(0); }, "00 00 00", "16", "0", {}},
        {"one reserved byte set", 0, [](test::ByteWriter& w) { w.U8(0).U8(5).U8(0).U8(8).U32(0); },
         "00 05 00", "8", "0", {{12, "stsz.1: reserved byte 1 has a value of 05"}}},
        {"two reserved bytes set", 0, [](test::ByteWriter& w) { w.U8(1).U8(0).U8(0xFF).U8(4).U32(0); },
         "01 00 FF", "4", "0",
         {{12, "stsz.1: reserved byte 0 has a value of 01"}, {12, "stsz.1: reserved byte 2 has a value of FF"}}},
        {"three sizes", 0, [](test::ByteWriter& w) { w.U24(0).U8(16).U32(3).U16(10).U16(20).U16(30); },
         "00 00 00", "16", "3", {{16, "stsz.2: found 3"}}},
        {"count of all ones", 0, [](test::ByteWriter& w) { w.U24(0).U8(16).U32(0xFFFFFFFF).U16(10); },
         "00 00 00", "16", "4294967295", {{16, "stsz.2: found 4294967295"}}},
        {"no room for the count", 0, [](test::ByteWriter& w) { w.U24(0).U8(8).U16(0); }, "00 00 00", "8", nullptr,
         {{16, "BOX .4: [stz2] box ends before its sample_count field"}}},
        {"no room for the reserved bytes", 0, [](test::ByteWriter& w) { w.U16(0); }, nullptr, nullptr, nullptr,
         {{12, "BOX .4: [stz2] box ends before its reserved field"}}},
        {"version 1", 1, [](test::ByteWriter& w) { w.U24(0).U8(16).U32(0); }, "00 00 00", "16", "0",
         {{0, "BOX .5: [stz2] box version is 1, expected 0"}}},
    };
    // clang-format on
    for (const CompactCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is asked for the 'stsz' place while the callback writes 'stz2', so the
        // compact box takes the place of the regular one and the 'stbl' still has five children
        // and no finding.
        auto file = test::ParseSampleTable(
            "stsz", [&](test::ByteWriter& w) { w.FullBox("stz2", c.version, 0, [&] { c.payload(w); }); });
        ASSERT_TRUE(file->Pass1());
        auto* stz2 = dynamic_cast<SampleSizeCompactBox*>(file->Path("moov.trak.mdia.minf.stbl.stz2"));
        ASSERT_NE(stz2, nullptr);
        EXPECT_EQ(test::OwnFindings(stz2), test::InBox(stz2, c.expected));
        ExpectProperty(stz2, "reserved", c.reserved);
        ExpectProperty(stz2, "field_size", c.fieldSize);
        ExpectProperty(stz2, "sample_count", c.sampleCount);
        if (c.sampleCount) {
            EXPECT_EQ(std::to_string(stz2->SampleCount()), c.sampleCount);
        }
        Box* stbl = file->Path("moov.trak.mdia.minf.stbl");
        EXPECT_EQ(test::OwnFindings(stbl), std::vector<std::string>());
        EXPECT_EQ(stbl->Children().size(), 5u);
    }
}

TEST(SampleSizeCompactBox, KeepsItsFields)
{
    // Three different reserved values would expose a swapped order. With a field_size of 4, the
    // two sizes share the single byte 0x12.
    auto file = test::ParseSampleTable("stsz", [&](test::ByteWriter& w) {
        w.FullBox("stz2", 0, 0, [&] { w.U8(0xA).U8(0xB).U8(0xC).U8(4).U32(2).U8(0x12); });
    });
    auto* stz2 = dynamic_cast<SampleSizeCompactBox*>(file->Path("moov.trak.mdia.minf.stbl.stz2"));
    ASSERT_NE(stz2, nullptr);
    EXPECT_EQ(stz2->m_Reserved[0], 0xA);
    EXPECT_EQ(stz2->m_Reserved[1], 0xB);
    EXPECT_EQ(stz2->m_Reserved[2], 0xC);
    EXPECT_EQ(stz2->m_FieldSize, 4);
    EXPECT_EQ(stz2->m_SampleCount, 2u);
}

TEST(SampleSizeCompactBox, ExpectsASampleTableParent)
{
    test::ByteWriter w;
    // Written at the top level, where there is no parent box, hence the type printed as XXXX.
    w.FullBox("stz2", 0, 0, [&] { w.U24(0).U8(16).U32(0); });
    test::ParsedFile file(w);
    Box* stz2 = file.Path("stz2");
    ASSERT_NE(stz2, nullptr);
    EXPECT_EQ(test::OwnFindings(stz2),
              test::InBox(stz2, {{0, "FILE.10: [stz2] box expects [stbl] as parent, found [XXXX]"}}));
}

}  // namespace
