#include "video/RbspReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(RbspReader, StepsOverEmulationPreventionBytesOnly)
{
    // 00 00 03 01: the 03 is an escape; 00 00 03 03: only the first 03 is;
    // a 03 after a single zero is payload.
    const Bytes unit = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x03, 0x00, 0x03};
    RbspReader reader(unit.data(), unit.size(), 100);
    EXPECT_EQ(reader.Read(24), 0x000001u);
    EXPECT_EQ(reader.FilePosition(), 104u);
    EXPECT_EQ(reader.Read(24), 0x000003u);
    EXPECT_EQ(reader.Read(16), 0x0003u);
    EXPECT_EQ(reader.EmulationPreventionBytes(), 2u);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.RbspBitPosition(), 64u);
}

TEST(RbspReader, ExpGolombCodes)
{
    struct Case {
        Bytes bits;
        uint32_t ue;
    };
    // 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3, 0001000 -> 7.
    const Case cases[] = {
        {{0x80}, 0}, {{0x40}, 1}, {{0x60}, 2}, {{0x20}, 3}, {{0x10}, 7},
        // 16 leading zeros and a 16-bit suffix of 5: 2^16 - 1 + 5.
        {{0x00, 0x00, 0x80, 0x02, 0x80}, 65540},
        // 31 leading zeros, all-ones suffix: the largest 32-bit code.
        {{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFEu},
    };
    for (const Case& c : cases) {
        RbspReader reader(c.bits.data(), c.bits.size());
        EXPECT_EQ(reader.ReadUE(), c.ue);
        EXPECT_FALSE(reader.Failed()) << c.ue;
    }
    const Bytes signedCodes = {0x4D, 0x40};  // 010 011 010 1: +1, -1, +1, 0
    RbspReader reader(signedCodes.data(), signedCodes.size());
    EXPECT_EQ(reader.ReadSE(), 1);
    EXPECT_EQ(reader.ReadSE(), -1);
    EXPECT_EQ(reader.ReadSE(), 1);
    EXPECT_EQ(reader.ReadSE(), 0);
}

TEST(RbspReader, RefusesCodesPast32BitsAndReadsPastTheEnd)
{
    // 32 leading zeros: the value would need 33 bits.
    const Bytes longCode = {0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
    RbspReader a(longCode.data(), longCode.size());
    EXPECT_EQ(a.ReadUE(), 0u);
    EXPECT_TRUE(a.Failed());
    EXPECT_EQ(a.LongCodeZeros(), 32u) << "the zeros of a refused code are counted for its finding";

    // All zeros to the end: no 1 bit ever comes.
    const Bytes zeros(6, 0);
    RbspReader b(zeros.data(), zeros.size());
    EXPECT_EQ(b.ReadUE(), 0u);
    EXPECT_TRUE(b.Failed());
    EXPECT_EQ(b.LongCodeZeros(), 0u) << "cut by the end, not refused";

    // A suffix cut by the end of the unit; then plain reads past it.
    const Bytes cut = {0x00, 0x01, 0xFF};
    RbspReader c(cut.data(), cut.size());
    c.ReadUE();
    EXPECT_TRUE(c.Failed());
    EXPECT_TRUE(c.AtEnd());
    EXPECT_EQ(c.Read(8), 0u);
    c.Skip(uint64_t(1) << 40);
    EXPECT_TRUE(c.AtEnd());
}

TEST(RbspReader, MoreRbspDataFindsTheRealStopBit)
{
    struct Case {
        const char* name;
        Bytes unit;
        uint64_t payloadBits;  // bits before the stop bit
    };
    const Case cases[] = {
        // A data 1 followed by zeros to the byte's end, then the stop byte: a
        // look at the current byte alone would take the data bit for the stop bit.
        {"data bit then stop byte", {0x40, 0x80}, 8},
        {"stop bit inside the last byte", {0xAC}, 5},
        // cabac_zero_words after the stop bit, guarded by emulation prevention.
        {"cabac zero words", {0x12, 0x80, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, 8},
        // An escape before the stop bit is not payload.
        {"escape before the stop bit", {0x00, 0x00, 0x03, 0x01, 0x80}, 24},
    };
    for (const Case& c : cases) {
        RbspReader reader(c.unit.data(), c.unit.size());
        uint64_t bits = 0;
        while (reader.MoreRbspData() && bits < 1000) {
            reader.Read(1);
            ++bits;
        }
        EXPECT_EQ(bits, c.payloadBits) << c.name;
        EXPECT_FALSE(reader.Failed()) << c.name;
    }
    const Bytes noStop = {0x00, 0x00};
    RbspReader reader(noStop.data(), noStop.size());
    EXPECT_FALSE(reader.MoreRbspData());
}

TEST(RbspReader, AlignmentCountsPayloadBits)
{
    const Bytes unit = {0xFF, 0x00, 0x00, 0x03, 0xAA};
    RbspReader reader(unit.data(), unit.size());
    reader.Read(3);
    EXPECT_FALSE(reader.ByteAligned());
    reader.AlignByte();
    EXPECT_TRUE(reader.ByteAligned());
    EXPECT_EQ(reader.RbspBitPosition(), 8u);
    EXPECT_EQ(reader.Read(24), 0x0000AAu);
    EXPECT_FALSE(reader.Failed());
}

}  // namespace
