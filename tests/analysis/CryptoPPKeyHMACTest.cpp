/*
 * Checks that CryptoPPKeyHMAC stores keys byte for byte, replaces them completely and clones them
 * independently. SetKey and KeyBytes convert between strings and the key's own interface, using
 * explicit lengths so that NUL bytes survive.
 */
#include "analysis/CryptoPPKeyHMAC.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analysis/SecurityLibraries.h"

namespace {

using KeyHMAC = test::SecurityLibraries;

std::string KeyBytes(const XSECCryptoKeyHMAC& key)
{
    safeBuffer out;
    const unsigned int length = key.getKey(out);
    return std::string(reinterpret_cast<const char*>(out.rawBuffer()), length);
}

// Takes the string by value because setKey wants a pointer to non-const bytes.
void SetKey(CryptoPPKeyHMAC& key, std::string bytes)
{
    key.setKey(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
}

TEST_F(KeyHMAC, KeepsEveryByteIncludingNul)
{
    CryptoPPKeyHMAC key;
    EXPECT_EQ(KeyBytes(key), "");
    SetKey(key, std::string("plomvy\0", 7));
    EXPECT_EQ(KeyBytes(key), std::string("plomvy\0", 7));
    SetKey(key, "ab");  // a shorter key replaces the longer one
    EXPECT_EQ(KeyBytes(key), "ab");
    SetKey(key, "");
    EXPECT_EQ(KeyBytes(key), "");
}

TEST_F(KeyHMAC, CloneIsAnIndependentCopy)
{
    CryptoPPKeyHMAC key;
    SetKey(key, std::string("plomvy\0", 7));
    std::unique_ptr<XSECCryptoKey> copy(key.clone());
    // Changing the original after cloning would show up in the copy if both shared one buffer.
    SetKey(key, "other");
    // Must stop the test on failure, as the static_cast below relies on this type.
    ASSERT_EQ(copy->getKeyType(), XSECCryptoKey::KEY_HMAC);
    EXPECT_EQ(KeyBytes(static_cast<const XSECCryptoKeyHMAC&>(*copy)), std::string("plomvy\0", 7));
    EXPECT_EQ(KeyBytes(key), "other");
}

TEST_F(KeyHMAC, TypeAndProvider)
{
    const CryptoPPKeyHMAC key;
    EXPECT_EQ(key.getKeyType(), XSECCryptoKey::KEY_HMAC);
    EXPECT_EQ(std::u16string(key.getProviderName()), u"CryptoPP Provider");
}

}  // namespace
