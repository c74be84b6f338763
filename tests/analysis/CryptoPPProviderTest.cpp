/*
 * Checks what CryptoPPProvider offers: SHA-1 hashes, SHA-1 HMACs and Base64, with null, false or
 * zero for the other requests tried here. Objects from the factory calls belong to the caller, so
 * those that are expected to exist go into a unique_ptr before use. The last test looks at the
 * provider registered in the library's global pointer instead of a local one.
 */
#include "analysis/CryptoPPProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "analysis/SecurityLibraries.h"

namespace {

using Provider = test::SecurityLibraries;

const XSECCryptoHash::HashType ALL_HASH_TYPES[] = {
    XSECCryptoHash::HASH_NONE,   XSECCryptoHash::HASH_SHA1,   XSECCryptoHash::HASH_MD5,
    XSECCryptoHash::HASH_SHA224, XSECCryptoHash::HASH_SHA256, XSECCryptoHash::HASH_SHA384,
    XSECCryptoHash::HASH_SHA512,
};

// Runs through the whole list so that the two factories and algorithmSupported must agree for each
// type: only HASH_SHA1 gives objects and true. The maximum size of 20 is the length of a SHA-1
// digest.
TEST_F(Provider, HashesAndHmacsAreSha1Only)
{
    const CryptoPPProvider provider;
    for (XSECCryptoHash::HashType type : ALL_HASH_TYPES) {
        std::unique_ptr<XSECCryptoHash> hash(provider.hash(type));
        std::unique_ptr<XSECCryptoHash> hmac(provider.HMAC(type));
        const bool sha1 = type == XSECCryptoHash::HASH_SHA1;
        EXPECT_EQ(hash != nullptr, sha1) << type;
        EXPECT_EQ(hmac != nullptr, sha1) << type;
        EXPECT_EQ(provider.algorithmSupported(type), sha1) << type;
        if (sha1) {
            EXPECT_EQ(hash->getHashType(), XSECCryptoHash::HASH_SHA1);
            EXPECT_EQ(hmac->getHashType(), XSECCryptoHash::HASH_SHA1);
        }
    }
    EXPECT_EQ(provider.getMaxHashSize(), 20u);
}

TEST_F(Provider, HashBySha1UriDigests)
{
    const CryptoPPProvider provider;
    std::unique_ptr<XSECCryptoHash> sha1(provider.hash(DSIGConstants::s_unicodeStrURISHA1));
    // Ends the test on null, since the pointer is used right below.
    ASSERT_NE(sha1, nullptr);
    unsigned char data[] = {'a', 'b', 'c'};
    sha1->hash(data, 3);
    unsigned char digest[20];
    ASSERT_EQ(sha1->finish(digest, sizeof digest), 20u);
    EXPECT_EQ(test::Hex(digest, 20), "A9993E364706816ABA3E25717850C26C9CD0D89D");

    // The unique_ptr frees the object should one be returned after all, so a failing check does
    // not leak.
    EXPECT_EQ(std::unique_ptr<XSECCryptoHash>(provider.hash(DSIGConstants::s_unicodeStrURISHA256)), nullptr);
    EXPECT_EQ(std::unique_ptr<XSECCryptoHash>(provider.hash(DSIGConstants::s_unicodeStrURIMD5)), nullptr);
}

TEST_F(Provider, EverythingElseYieldsNothing)
{
    const CryptoPPProvider provider;
    // Null although HMAC itself is offered: callers cannot get a key object here and have to
    // create a CryptoPPKeyHMAC themselves.
    EXPECT_EQ(provider.keyHMAC(), nullptr);
    EXPECT_EQ(provider.keyDSA(), nullptr);
    EXPECT_EQ(provider.keyRSA(), nullptr);
    EXPECT_EQ(provider.keyEC(), nullptr);
    const char der[] = "MIIB";
    EXPECT_EQ(provider.keyDER(der, 4, true), nullptr);
    EXPECT_EQ(provider.X509(), nullptr);
    for (auto type : {XSECCryptoSymmetricKey::KEY_NONE, XSECCryptoSymmetricKey::KEY_3DES_192,
                      XSECCryptoSymmetricKey::KEY_AES_128, XSECCryptoSymmetricKey::KEY_AES_192,
                      XSECCryptoSymmetricKey::KEY_AES_256}) {
        EXPECT_FALSE(provider.algorithmSupported(type)) << type;
        EXPECT_EQ(provider.keySymmetric(type), nullptr) << type;
    }
    // Starts as zeros so that the comparison below can show that nothing was written. A caller
    // must look at the returned count, since 0 means the buffer holds no random bytes.
    unsigned char buffer[16] = {};
    EXPECT_EQ(provider.getRandom(buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::string(buffer, buffer + 16), std::string(16, '\0'));
}

TEST_F(Provider, Base64EncodesAndDecodes)
{
    const CryptoPPProvider provider;
    std::unique_ptr<XSECCryptoBase64> base64(provider.base64());
    ASSERT_NE(base64, nullptr);
    base64->encodeInit();
    const unsigned char text[] = {'a', 'b', 'c'};
    unsigned char out[16] = {};
    unsigned int length = base64->encode(text, 3, out, sizeof out);
    // The output is five characters, four for the three bytes and the closing line feed, whichever
    // of the two calls delivers them.
    length += base64->encodeFinish(out + length, sizeof out - length);
    EXPECT_EQ(std::string(out, out + length), "YWJj\n");
}

TEST_F(Provider, NameIsFixed)
{
    const CryptoPPProvider provider;
    EXPECT_EQ(std::u16string(provider.getProviderName()), u"CryptoPP Provider");
    // Compares addresses, not text: both functions must return the same string, while the line
    // above compares the characters.
    EXPECT_EQ(provider.getProviderName(), CryptoPPProvider::ProviderName());
}

// The library started with the provider computes through it.
TEST_F(Provider, LibraryUsesIt)
{
    ASSERT_NE(XSECPlatformUtils::g_cryptoProvider, nullptr);
    EXPECT_EQ(std::u16string(XSECPlatformUtils::g_cryptoProvider->getProviderName()), u"CryptoPP Provider");
}

}  // namespace
