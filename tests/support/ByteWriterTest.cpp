/*
 * Builds small boxes and bit fields in memory and compares the whole output byte for byte.
 */
#include <gtest/gtest.h>

#include "support/ByteWriter.h"

namespace {

TEST(ByteWriter, NestedBoxesGetTheirSizes)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.FullBox("mvhd", 1, 0x000203, [&] { w.U32(7); }); });
    // Sizes include their own headers: 8 + 4 + 4 = 16 inside, plus 8 = 24 outside.
    const std::vector<uint8_t> expected = {
        0, 0, 0, 24, 'm', 'o', 'o', 'v',                  //
        0, 0, 0, 16, 'm', 'v', 'h', 'd', 1, 0, 2, 3,      //
        0, 0, 0, 7};
    EXPECT_EQ(w.Vector(), expected);
}

TEST(ByteWriter, LargeBoxCarries64BitSize)
{
    test::ByteWriter w;
    w.BeginBox("mdat", true).U8(0xAA).EndBox();
    // 17 is the 16-byte large header plus one payload byte.
    const std::vector<uint8_t> expected = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 17, 0xAA};
    EXPECT_EQ(w.Vector(), expected);
}

TEST(ByteWriter, BitFieldsPackMostSignificantFirst)
{
    test::ByteWriter w;
    // 101 and 1 make 0xB, so 0xABC straddles the bytes.
    w.Bits(0x5, 3).Bits(0x1, 1).Bits(0xABC, 12);
    EXPECT_EQ(w.Vector(), (std::vector<uint8_t>{0xBA, 0xBC}));
    // Three pending bits leave the writer unaligned, so U8 throws.
    EXPECT_THROW(test::ByteWriter().Bits(1, 3).U8(0), std::logic_error);
}

}  // namespace
