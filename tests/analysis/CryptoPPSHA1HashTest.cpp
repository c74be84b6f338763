/*
 * Checks CryptoPPSHA1Hash against known digests, with data in pieces, after restarts and with
 * short output buffers. Add feeds bytes and Digest finishes the message, after which the same
 * object must be ready for a new one.
 */
#include "analysis/CryptoPPSHA1Hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/SecurityLibraries.h"

namespace {

std::string Digest(CryptoPPSHA1Hash& hash)
{
    unsigned char digest[64];
    const unsigned int length = hash.finish(digest, sizeof digest);
    return test::Hex(digest, length);
}

void Add(CryptoPPSHA1Hash& hash, const std::string& text)
{
    std::vector<unsigned char> bytes(text.begin(), text.end());
    hash.hash(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

TEST(CryptoPPSHA1Hash, Fips180Vectors)
{
    // The last message has 56 bytes; with the padding byte and the 8-byte length that makes 65, so
    // it needs a second 64-byte block.
    struct Case {
        std::string message;
        const char* digest;
    } const cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    };
    for (const Case& c : cases) {
        CryptoPPSHA1Hash hash;
        Add(hash, c.message);
        EXPECT_EQ(Digest(hash), c.digest) << c.message;
    }
}

TEST(CryptoPPSHA1Hash, DataInPiecesIsOneMessage)
{
    CryptoPPSHA1Hash hash;
    const std::string piece(1000, 'a');
    // Adds up to a million bytes. 1000 is no multiple of 64, so the first piece leaves 40 bytes to
    // be joined with the next.
    for (int i = 0; i < 1000; ++i)
        Add(hash, piece);
    EXPECT_EQ(Digest(hash), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(CryptoPPSHA1Hash, FinishAndResetStartOver)
{
    CryptoPPSHA1Hash hash;
    Add(hash, "abc");
    EXPECT_EQ(Digest(hash), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    Add(hash, "abc");
    EXPECT_EQ(Digest(hash), "A9993E364706816ABA3E25717850C26C9CD0D89D");

    Add(hash, "something else");
    hash.reset();
    Add(hash, "abc");
    EXPECT_EQ(Digest(hash), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(hash.getHashType(), XSECCryptoHash::HASH_SHA1);
}

TEST(CryptoPPSHA1Hash, FinishNeverWritesPastTheBuffer)
{
    CryptoPPSHA1Hash hash;
    unsigned char exact[20];
    EXPECT_EQ(hash.finish(exact, sizeof exact), 20u);
    EXPECT_EQ(test::Hex(exact, 20), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
#ifdef NDEBUG
    // Only the first 8 bytes are offered to finish; the four 0xEE bytes behind them must survive.
    // The result is the first 8 bytes of the empty message's digest, as the finish above started a
    // new message.
    unsigned char small[8 + 4] = {0, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(hash.finish(small, 8), 8u);
    EXPECT_EQ(test::Hex(small, 12), "DA39A3EE5E6B4B0DEEEEEEEE");
#else
    unsigned char small[8];
    // Without NDEBUG a short buffer must end the process, so the call runs in a child process.
    EXPECT_DEATH(hash.finish(small, sizeof small), "");
#endif
}

}  // namespace
