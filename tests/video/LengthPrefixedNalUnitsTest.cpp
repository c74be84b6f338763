/*
 * Checks the walk over the length-prefixed NAL units of one sample with a table of small byte
 * strings. WalkOf steps through a sample until no unit is left, and the test compares the offsets,
 * the sizes and the stop reason with those of the row.
 */
#include "video/LengthPrefixedNalUnits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Walk {
    std::vector<uint64_t> offsets;  // of each unit
    std::vector<uint64_t> sizes;    // bytes of each unit within the sample
    LengthPrefixedNalUnits::Stop stop;
};

Walk WalkOf(const Bytes& data, uint64_t available, uint64_t sampleSize, unsigned lengthSize)
{
    // The sample is placed at file offset 1000, so a unit's offset is 1000 plus its index in the
    // data.
    LengthPrefixedNalUnits units(data.data(), available, sampleSize, lengthSize, 1000);
    Walk walk;
    NalUnitSpan unit;
    while (units.Next(unit)) {
        walk.offsets.push_back(unit.m_Offset);
        walk.sizes.push_back(unit.m_Size);
        EXPECT_EQ(unit.m_Data, data.data() + (unit.m_Offset - 1000));
    }
    // Read only once Next has returned false, when the walk is over.
    walk.stop = units.StopReason();
    return walk;
}

TEST(LengthPrefixedNalUnits, UnitsEndsAndCuts)
{
    using Stop = LengthPrefixedNalUnits::Stop;
    struct Case {
        const char* name;
        Bytes data;
        uint64_t available, sampleSize;
        unsigned lengthSize;
        std::vector<uint64_t> offsets, sizes;
        Stop stop;
    };
    // Offsets point past the length field: in the first row it fills bytes 0 to 3, so the unit is
    // at 1004. A cut unit is still reported, clipped to what is left: length 5 in a 4-byte sample
    // with a 2-byte field gives size 2.
    const Case cases[] = {
        {"two units", {0, 0, 0, 2, 9, 9, 0, 0, 0, 1, 9}, 11, 11, 4, {1004, 1010}, {2, 1}, Stop::END_OF_SAMPLE},
        {"one-byte lengths", {2, 9, 9, 0, 1, 9}, 6, 6, 1, {1001, 1004, 1005}, {2, 0, 1}, Stop::END_OF_SAMPLE},
        {"three-byte lengths", {0, 0, 1, 7}, 4, 4, 3, {1003}, {1}, Stop::END_OF_SAMPLE},
        {"empty sample", {}, 0, 0, 4, {}, {}, Stop::END_OF_SAMPLE},
        {"length past the sample", {0, 5, 9, 9, 9, 9}, 6, 4, 2, {1002}, {2}, Stop::UNIT_CUT},
        {"length field cut", {0, 1, 9, 0}, 4, 4, 2, {1002}, {1}, Stop::LENGTH_FIELD_CUT},
        {"sample cut by the end of the file", {0, 4, 9, 9}, 4, 6, 2, {1002}, {2}, Stop::UNIT_CUT},
        {"length 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 1}, 5, 5, 4, {1004}, {1}, Stop::UNIT_CUT},
        {"no bytes at all", {}, 0, 8, 4, {}, {}, Stop::LENGTH_FIELD_CUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walk walk = WalkOf(c.data, c.available, c.sampleSize, c.lengthSize);
        EXPECT_EQ(walk.offsets, c.offsets);
        EXPECT_EQ(walk.sizes, c.sizes);
        EXPECT_EQ(walk.stop, c.stop);
    }
}

}  // namespace
