#include "core/ByteChecksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

uint64_t OfWhole(const std::vector<uint8_t>& bytes)
{
    ByteChecksum checksum(bytes.size());
    checksum.Add(bytes.data(), bytes.size());
    return checksum.Value();
}

std::vector<uint8_t> Bytes(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 37 + 11);
    return bytes;
}

// The bytes a reader saw in one piece are checked against those the source
// digest reads in blocks of its own, cut anywhere: the cuts must not count.
TEST(ByteChecksum, IsTheSameHoweverTheBytesAreCut)
{
    for (const size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
        const std::vector<uint8_t> bytes = Bytes(length);
        const uint64_t whole = OfWhole(bytes);
        for (size_t first = 0; first <= length; ++first) {
            for (size_t second = first; second <= length; ++second) {
                ByteChecksum pieces(length);
                pieces.Add(bytes.data(), first);
                pieces.Add(bytes.data() + first, second - first);
                pieces.Add(bytes.data() + second, length - second);
                EXPECT_EQ(pieces.Value(), whole) << length << " bytes cut at " << first << " and " << second;
            }
        }
    }
}

// A bit changed anywhere tells, in the last word not yet whole as well, and
// so does the length of a run of zeros.
TEST(ByteChecksum, TellsAnyBitChangedAndRunsOfZerosApart)
{
    const std::vector<uint8_t> bytes = Bytes(43);
    const uint64_t whole = OfWhole(bytes);
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> changed = bytes;
            changed[at] ^= uint8_t(1u << bit);
            EXPECT_NE(OfWhole(changed), whole) << "byte " << at << ", bit " << bit;
        }
    }
    std::set<uint64_t> zeros;
    for (size_t length = 0; length <= 24; ++length)
        zeros.insert(OfWhole(std::vector<uint8_t>(length)));
    EXPECT_EQ(zeros.size(), 25u);
}

}  // namespace
