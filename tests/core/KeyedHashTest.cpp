#include "core/KeyedHash.h"

#include <gtest/gtest.h>

#include <cryptopp/siphash.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "support/AimedChecksum.h"

namespace {

const uint8_t KEY[KeyedHash::KEY_SIZE] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

uint64_t OfWhole(const std::vector<uint8_t>& bytes)
{
    KeyedHash hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.Value();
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
TEST(KeyedHash, IsTheSameHoweverTheBytesAreCut)
{
    for (const size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
        const std::vector<uint8_t> bytes = Bytes(length);
        const uint64_t whole = OfWhole(bytes);
        for (size_t first = 0; first <= length; ++first) {
            for (size_t second = first; second <= length; ++second) {
                KeyedHash pieces;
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
TEST(KeyedHash, TellsAnyBitChangedAndRunsOfZerosApart)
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

// The hash is SipHash-1-3 as the cryptographic library has it, for runs that
// end on a word and inside one, given whole and cut into pieces.
TEST(KeyedHash, IsSipHash13)
{
    for (const size_t length : {0, 1, 7, 8, 9, 63, 64, 255, 256, 1000}) {
        const std::vector<uint8_t> bytes = Bytes(length);
        CryptoPP::SipHash<1, 3, false> reference(KEY, sizeof KEY);
        reference.Update(bytes.data(), bytes.size());
        uint8_t digest[8];
        reference.Final(digest);
        uint64_t expected = 0;
        for (int i = 7; i >= 0; --i)
            expected = expected << 8 | digest[i];
        KeyedHash whole(KEY);
        whole.Add(bytes.data(), bytes.size());
        EXPECT_EQ(whole.Value(), expected) << length << " bytes";
        KeyedHash pieces(KEY);
        for (size_t at = 0; at < length; at += 3)
            pieces.Add(bytes.data() + at, std::min<size_t>(3, length - at));
        EXPECT_EQ(pieces.Value(), expected) << length << " bytes in pieces of 3";
    }
}

// The key is drawn afresh from the system's random source, and the same
// bytes hash to other values under another key: what one run's hashes are
// says nothing of another's.
TEST(KeyedHash, TheKeyIsDrawnAndTheValueIsTheKeys)
{
    uint8_t first[KeyedHash::KEY_SIZE] = {};
    uint8_t second[KeyedHash::KEY_SIZE] = {};
    ASSERT_TRUE(KeyedHash::DrawKey(first));
    ASSERT_TRUE(KeyedHash::DrawKey(second));
    EXPECT_NE(std::vector<uint8_t>(first, first + sizeof first), std::vector<uint8_t>(second, second + sizeof second));
    const std::vector<uint8_t> bytes = Bytes(100);
    KeyedHash one(first);
    KeyedHash other(second);
    one.Add(bytes.data(), bytes.size());
    other.Add(bytes.data(), bytes.size());
    EXPECT_NE(one.Value(), other.Value());
}

// A change of a checksum that a writer can aim at, which leaves it as it
// was: a byte changed and one word solved, before it or after it. The hash
// tells it.
TEST(KeyedHash, TellsAChangeSolvedToKeepAnUnkeyedChecksum)
{
    struct Case {
        const char* name;
        size_t changed;
        size_t solved;
    };
    const Case cases[] = {
        {"the word after the byte", 3, 40},
        {"the word before the byte", 70, 8},
        {"the byte in the last word not yet whole", 99, 0},
    };
    const std::vector<uint8_t> bytes = Bytes(100);
    const uint64_t checksum = test::AimedChecksum::Of(bytes.data(), bytes.size());
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = bytes;
        changed[c.changed] ^= 0x5A;
        test::AimedChecksum::SolveWord(changed.data(), changed.size(), c.solved, checksum);
        ASSERT_EQ(test::AimedChecksum::Of(changed.data(), changed.size()), checksum) << c.name;
        EXPECT_NE(OfWhole(changed), OfWhole(bytes)) << c.name;
    }
}

}  // namespace
