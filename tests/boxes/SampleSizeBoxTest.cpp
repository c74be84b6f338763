/*
 * Feeds hand-written 'stsz' payloads through the parser and compares the findings, the recorded
 * properties and the members of the resulting box with a table of expectations. A case's callback
 * writes what follows version and flags; the fixture sets the box into a sample table, and the
 * test runs pass 1 and looks the box up by path. The parent 'stbl' is checked as well, since a
 * wrong count must not disturb the neighbouring boxes. Two further tests cover an unexpected
 * parent and a table of half a million sizes.
 */
#include "boxes/SampleSizeBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TrackFixture.h"

namespace {

// Values are held as text so that null can stand for a field the box was too short to hold. A case
// with a sampleCount must have a sampleSize too, because the member checks then compare against
// both.
struct SizeCase {
    const char* name;
    unsigned version;
    std::function<void(test::ByteWriter&)> payload;  // after version and flags
    const char* sampleSize;                          // the properties' texts; null when not read
    const char* sampleCount;
    std::vector<test::Expected> expected;
};

// Writes n sizes, 100, 101 and so on, and returns the writer so the call can wrap a chain that has
// just written the header fields. n may be lower than the declared count, which is how the
// truncated cases are built.
test::ByteWriter& Sizes(test::ByteWriter& w, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        w.U32(100 + i);
    return w;
}

void ExpectProperty(const Box* box, const char* name, const char* text)
{
    if (text)
        EXPECT_EQ(box->Find(name).StringValue(), text) << name;
    else
        EXPECT_EQ(box->Find(name).Type(), Property::BAD) << name;
}

// The table is measured only when sample_size is 0: 4294967295 samples then need 4 bytes each,
// 17179869180 in all, while the same count with sample_size 7 yields no BOX .4.
TEST(SampleSizeBox, SizesAreReportedAndSteppedOver)
{
    // sample_size is at byte 12 of the box, sample_count at 16, the sizes from 20.
    // clang-format off
    const SizeCase cases[] = {
        {"empty", 0, [](test::ByteWriter& w) { w.U32(0).U32(0); }, "0", "0", {}},
        {"one size for all", 0, [](test::ByteWriter& w) { w.U32(1000).U32(3); }, "1000", "3",
         {{12, "stsz.3: found 1000"}, {16, "stsz.2: found 3"}}},
        {"a size of its own for each", 0, [](test::ByteWriter& w) { Sizes(w.U32(0).U32(3), 3); }, "0", "3",
         {{16, "stsz.2: found 3"}}},
        {"count of all ones", 0, [](test::ByteWriter& w) { Sizes(w.U32(0).U32(0xFFFFFFFF), 1); }, "0", "4294967295",
         {{16, "stsz.2: found 4294967295"},
          {16, "BOX .4: [stsz] box, sample_count 4294967295 needs 17179869180 bytes, only 4 left in the box"}}},
        {"count of all ones, one size for all", 0, [](test::ByteWriter& w) { w.U32(7).U32(0xFFFFFFFF); }, "7",
         "4294967295", {{12, "stsz.3: found 7"}, {16, "stsz.2: found 4294967295"}}},
        {"truncated table", 0, [](test::ByteWriter& w) { Sizes(w.U32(0).U32(4), 3); }, "0", "4",
         {{16, "stsz.2: found 4"},
          {16, "BOX .4: [stsz] box, sample_count 4 needs 16 bytes, only 12 left in the box"}}},
        {"no room for the count", 0, [](test::ByteWriter& w) { w.U32(0); }, "0", nullptr,
         {{16, "BOX .4: [stsz] box ends before its sample_count field"}}},
        {"no room for the size", 0, [](test::ByteWriter& w) { w.U16(0); }, nullptr, nullptr,
         {{12, "BOX .4: [stsz] box ends before its sample_size field"}}},
        {"version 1", 1, [](test::ByteWriter& w) { w.U32(0).U32(0); }, "0", "0",
         {{0, "BOX .5: [stsz] box version is 1, expected 0"}}},
    };
    // clang-format on
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = test::ParseSampleTable(
            "stsz", [&](test::ByteWriter& w) { w.FullBox("stsz", c.version, 0, [&] { c.payload(w); }); });
        ASSERT_TRUE(file->Pass1());
        auto* stsz = dynamic_cast<SampleSizeBox*>(file->Path("moov.trak.mdia.minf.stbl.stsz"));
        ASSERT_NE(stsz, nullptr);
        EXPECT_EQ(test::OwnFindings(stsz), test::InBox(stsz, c.expected));
        ExpectProperty(stsz, "sample_size", c.sampleSize);
        ExpectProperty(stsz, "sample_count", c.sampleCount);
        if (c.sampleCount) {
            EXPECT_EQ(std::to_string(stsz->m_SampleSize), c.sampleSize);
            EXPECT_EQ(std::to_string(stsz->m_SampleCount), c.sampleCount);
        }
        Box* stbl = file->Path("moov.trak.mdia.minf.stbl");
        // An oversized count must neither swallow the siblings nor raise a finding in the parent,
        // so five children are expected in every case.
        EXPECT_EQ(test::OwnFindings(stbl), std::vector<std::string>());
        EXPECT_EQ(stbl->Children().size(), 5u);
    }
}

TEST(SampleSizeBox, ExpectsASampleTableParent)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.FullBox("stsz", 0, 0, [&] { w.U32(0).U32(0); }); });
    test::ParsedFile file(w);
    Box* stsz = file.Path("moov.stsz");
    ASSERT_NE(stsz, nullptr);
    EXPECT_EQ(test::OwnFindings(stsz),
              test::InBox(stsz, {{0, "FILE.10: [stsz] box expects [stbl] as parent, found [moov]"}}));
}

TEST(SampleSizeBox, AMovieSizedTableIsSteppedOverAtOnce)
{
    // At 4 bytes a size the table takes 2000000 bytes, yet the one finding is for the count.
    const uint32_t n = 500000;
    auto file = test::ParseSampleTable(
        "stsz", [&](test::ByteWriter& w) { w.FullBox("stsz", 0, 0, [&] { Sizes(w.U32(0).U32(n), n); }); });
    Box* stsz = file->Path("moov.trak.mdia.minf.stbl.stsz");
    ASSERT_NE(stsz, nullptr);
    EXPECT_EQ(test::OwnFindings(stsz), test::InBox(stsz, {{16, "stsz.2: found 500000"}}));
    EXPECT_EQ(test::OwnFindings(file->Path("moov.trak.mdia.minf.stbl")), std::vector<std::string>());
}

}  // namespace
