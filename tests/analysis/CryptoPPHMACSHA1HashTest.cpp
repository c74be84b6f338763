/*
 * Checks CryptoPPHMACSHA1Hash against known MACs, and checks which keys it accepts and when it
 * keeps them. Key installs a key and Mac then hashes one message and finishes it, so a test can
 * call Mac repeatedly under the same key. Two small key classes stand for keys that setKey must
 * refuse. The tests share the fixture test::SecurityLibraries under a local alias, which also
 * names their suite.
 */
#include "analysis/CryptoPPHMACSHA1Hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <xsec/enc/XSECCryptoException.hpp>

#include "analysis/CryptoPPKeyHMAC.h"
#include "analysis/SecurityLibraries.h"

namespace {

using HMACSHA1 = test::SecurityLibraries;

// Does not reset first: bytes hashed before the call would count as the start of this message. For
// an empty message data() may be null, with length 0.
std::string Mac(CryptoPPHMACSHA1Hash& hmac, const std::string& message)
{
    std::vector<unsigned char> bytes(message.begin(), message.end());
    hmac.hash(bytes.data(), static_cast<unsigned int>(bytes.size()));
    unsigned char value[64];
    const unsigned int length = hmac.finish(value, sizeof value);
    return test::Hex(value, length);
}

void Key(CryptoPPHMACSHA1Hash& hmac, const std::string& key)
{
    // This key object is destroyed on return, while the MACs are computed later, so hmac must not
    // depend on the pointer after setKey.
    CryptoPPKeyHMAC hmacKey;
    std::vector<unsigned char> bytes(key.begin(), key.end());
    hmacKey.setKey(bytes.data(), static_cast<unsigned int>(bytes.size()));
    hmac.setKey(&hmacKey);
}

std::string Bytes(size_t count, unsigned char value)
{
    return std::string(count, char(value));
}

TEST_F(HMACSHA1, Rfc2202Vectors)
{
    std::string counting;
    for (int i = 1; i <= 25; ++i)
        counting += char(i);
    // The 80-byte keys exceed SHA-1's 64-byte block, so HMAC hashes them first and uses the digest
    // as key. The truncation case is compared with its full 20-byte MAC.
    struct Case {
        std::string key;
        std::string message;
        const char* mac;
    } const cases[] = {
        {Bytes(20, 0x0b), "Hi There", "B617318655057264E28BC0B6FB378C8EF146BE00"},
        {"Jefe", "what do ya want for nothing?", "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125D7342B9AC11CD91A39AF48AA17B4F63F175D3"},
        {counting, Bytes(50, 0xcd), "4C9007F4026250C6BC8414F9BF50C86C2D7235DA"},
        {Bytes(20, 0x0c), "Test With Truncation", "4C1A03424B55E07FE7F27BE1D58BB9324A9A5A04"},
        {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
        {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "E8E99D0F45237D786D6BBAA7965C7808BBFF1A91"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        CryptoPPHMACSHA1Hash hmac;
        Key(hmac, cases[i].key);
        EXPECT_EQ(Mac(hmac, cases[i].message), cases[i].mac) << "case " << i + 1;
    }
}

TEST_F(HMACSHA1, ReportKey)
{
    CryptoPPHMACSHA1Hash hmac;
    // The length 7 keeps the NUL, which a bare literal would lose. HMAC pads short keys with zero
    // bytes, so "plomvy" alone gives this same MAC; only the second key shows that the seventh
    // byte is used.
    Key(hmac, std::string("plomvy\0", 7));
    EXPECT_EQ(Mac(hmac, "abc"), "9579A176E1207C686AD56FCB8C5F54151DB894C8");
    // A non-zero seventh byte is a different key.
    Key(hmac, std::string("plomvy\x01", 7));
    EXPECT_NE(Mac(hmac, "abc"), "9579A176E1207C686AD56FCB8C5F54151DB894C8");
}

TEST_F(HMACSHA1, FinishAndResetKeepTheKey)
{
    CryptoPPHMACSHA1Hash hmac;
    Key(hmac, "Jefe");
    EXPECT_EQ(Mac(hmac, "what do ya want for nothing?"), "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");
    EXPECT_EQ(Mac(hmac, "what do ya want for nothing?"), "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");
    unsigned char noise[] = {'x', 'y'};
    // These two bytes are never finished; without the reset they would become the start of the
    // next message.
    hmac.hash(noise, 2);
    hmac.reset();
    EXPECT_EQ(Mac(hmac, "what do ya want for nothing?"), "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");
}

TEST_F(HMACSHA1, WithoutKeyItIsTheHmacOfTheEmptyKey)
{
    CryptoPPHMACSHA1Hash hmac;
    // An empty key is padded to a block of zero bytes, and this is the MAC of the empty message
    // under it.
    EXPECT_EQ(Mac(hmac, ""), "FBDB1D1B18AA6C08324B7D64B71FB76370690E1D");
}

// A key of another kind is refused, never read as HMAC key bytes.
class SymmetricKey : public XSECCryptoKey {
public:
    KeyType getKeyType() const override { return KEY_SYMMETRIC; }
    const XMLCh* getProviderName() const override { return u"test"; }
    XSECCryptoKey* clone() const override { return new SymmetricKey; }
};

// Claims to be an HMAC key without being one.
class PretendHmacKey : public XSECCryptoKey {
public:
    // The type matches but the class does not derive from XSECCryptoKeyHMAC, so a check of
    // getKeyType alone would let it through to a wrong cast.
    KeyType getKeyType() const override { return KEY_HMAC; }
    const XMLCh* getProviderName() const override { return u"test"; }
    XSECCryptoKey* clone() const override { return new PretendHmacKey; }
};

TEST_F(HMACSHA1, OnlyHmacKeysAreTaken)
{
    CryptoPPHMACSHA1Hash hmac;
    // A valid key is set first so that the MAC after the three refusals can show it was not
    // disturbed.
    Key(hmac, "Jefe");
    const SymmetricKey symmetric;
    const PretendHmacKey pretend;
    EXPECT_THROW(hmac.setKey(&symmetric), XSECCryptoException);
    EXPECT_THROW(hmac.setKey(&pretend), XSECCryptoException);
    EXPECT_THROW(hmac.setKey(nullptr), XSECCryptoException);
    // The key in force stays.
    EXPECT_EQ(Mac(hmac, "what do ya want for nothing?"), "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");
    EXPECT_EQ(hmac.getHashType(), XSECCryptoHash::HASH_SHA1);
}

}  // namespace
