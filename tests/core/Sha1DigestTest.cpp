#include "core/Sha1Digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "support/Sha1.h"

namespace {

// The SHA-1 of bytes given in pieces is that of the whole run, at the
// lengths where the hash's blocks of 64 bytes and its padding change (the
// length takes the last 8 bytes of the last block), however the pieces are
// cut.
TEST(Sha1Digest, IsTheSha1OfTheBytesGiven)
{
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4095, 4096, 4097};
    const size_t pieces[] = {1, 7, 64, 100, 4096};
    for (const size_t size : sizes) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + 7) & 0xFF);
        const std::string expected = test::Sha1Hex(bytes);
        for (const size_t piece : pieces) {
            SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
            Sha1Digest digest;
            for (size_t at = 0; at < size; at += piece)
                ASSERT_TRUE(digest.Update(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                          std::min(piece, size - at)));
            uint8_t sum[Sha1Digest::SIZE];
            ASSERT_TRUE(digest.Final(sum));
            EXPECT_EQ(test::DigestHex(sum), expected);
        }
    }
}

}  // namespace
