/*
 * Compares a bit reader over a bounded byte span with a slow reference, then drives it to and past
 * its end. Each test moves readers of its own and looks at the values, the position, the overrun
 * flag and the count of missing bits. Running out is a state, not an exception: zeros come back,
 * the position stops at the end and the flag is set until ClearOverrun takes it back.
 */
#include "core/BoundedBitReader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Reference for bit reads: the value of bits [pos, pos + n) of the data, one bit at a time.
uint64_t SlowBits(const std::vector<uint8_t>& data, uint64_t pos, unsigned n)
{
    // The top bit of a byte comes first: over AB CD, pos 4 and n 8 give BC.
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t bit = pos + i;
        v = (v << 1) | ((data[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    return v;
}

TEST(BoundedBitReader, ReadsMatchBitByBitReferenceAtEveryAlignment)
{
    std::mt19937 random(11);
    std::vector<uint8_t> data(40);
    for (auto& b : data)
        b = uint8_t(random());
    // Spans shorter than 8 bytes take the byte-by-byte path; the tail of the
    // long span does too.
    for (uint64_t size : {uint64_t(3), uint64_t(9), uint64_t(40)}) {
        for (uint64_t start = 0; start < 16 && start < size * 8; ++start) {
            // At size 9, start 1 and n 64 cover bits 1 to 64, so one read touches nine bytes.
            for (unsigned n = 0; n <= 64 && start + n <= size * 8; ++n) {
                BoundedBitReader reader(data.data(), size);
                ASSERT_TRUE(reader.SetBitPosition(start));
                ASSERT_EQ(reader.Peek(n), n ? SlowBits(data, start, n) : 0u) << size << " " << start << " " << n;
                // The same value as from the Peek before it, which therefore must not move the
                // position.
                ASSERT_EQ(reader.Read(n), n ? SlowBits(data, start, n) : 0u) << size << " " << start << " " << n;
                ASSERT_EQ(reader.BitPosition(), start + n);
                ASSERT_FALSE(reader.Overrun());
            }
        }
    }
}

TEST(BoundedBitReader, ReadPastTheEndGivesZerosStopsAtTheEndAndSetsTheFlag)
{
    const std::vector<uint8_t> data = {0xAB, 0xCD, 0xEF};
    // The neighbouring byte must never be seen: the span is two bytes of three.
    BoundedBitReader reader(data.data(), 2, 1000);
    EXPECT_EQ(reader.Read(12), 0xABCu);
    // With the third byte let in, this would be 0xDE.
    EXPECT_EQ(reader.Read(8), 0xD0u);  // 4 bits present, 4 missing read as zero
    EXPECT_TRUE(reader.Overrun());
    EXPECT_EQ(reader.BitPosition(), 16u);
    EXPECT_EQ(reader.Read(64), 0u);
    EXPECT_EQ(reader.FilePosition(), 1002u);
    reader.ClearOverrun();
    EXPECT_FALSE(reader.Overrun());
}

TEST(BoundedBitReader, SkipsAlignmentAndMovesStayInsideTheSpan)
{
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    BoundedBitReader reader(data.data(), data.size(), 50);
    EXPECT_TRUE(reader.Skip(3));
    reader.AlignByte();
    EXPECT_EQ(reader.BytePosition(), 1u);
    EXPECT_EQ(reader.FilePosition(), 51u);
    EXPECT_TRUE(reader.SkipBytes(3));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Overrun());
    // Times eight, this count wraps to -8 bits and would land on bit 24, inside the span.
    EXPECT_FALSE(reader.SkipBytes(UINT64_MAX));
    EXPECT_TRUE(reader.Overrun());
    // Bit 33 is one past the end; byte 4, the end itself, is a valid position.
    EXPECT_FALSE(reader.SetBitPosition(33));
    EXPECT_FALSE(reader.SetBytePosition(5));
    EXPECT_TRUE(reader.SetBytePosition(4));
    EXPECT_EQ(reader.BytesAt(2, 2), data.data() + 2);
    EXPECT_EQ(reader.BytesAt(3, 2), nullptr);
}

TEST(BoundedBitReader, BitsWantedPastTheEndAreCounted)
{
    const std::vector<uint8_t> data = {0xFF, 0xFF};
    BoundedBitReader reader(data.data(), data.size());
    reader.Read(12);
    EXPECT_EQ(reader.BitsPastEnd(), 0u);
    reader.Read(10);  // 4 present, 6 missing
    EXPECT_EQ(reader.BitsPastEnd(), 6u);
    reader.Skip(100);
    EXPECT_EQ(reader.BitsPastEnd(), 106u);
    reader.Peek(30);  // peeks do not count
    EXPECT_EQ(reader.BitsPastEnd(), 106u);
    EXPECT_EQ(reader.BitPosition() + reader.BitsPastEnd(), 12u + 10 + 100);
    reader.Skip(UINT64_MAX);
    EXPECT_EQ(reader.BitsPastEnd(), UINT64_MAX);  // saturated
}

TEST(BoundedBitReader, EmptyAndNullSpansReadNothing)
{
    // A null pointer makes the size 0, whatever length comes with it.
    BoundedBitReader none(nullptr, 100);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(none.Read(1), 0u);
    EXPECT_TRUE(none.Overrun());
    BoundedBitReader empty;
    EXPECT_TRUE(empty.AtEnd());
    // Unlike Read, a Peek past the end leaves the flag alone.
    EXPECT_EQ(empty.Peek(32), 0u);
    EXPECT_FALSE(empty.Overrun());
}

}  // namespace
