#include "analysis/CryptoPPSHA1Hash.h"

#include <algorithm>
#include <cassert>

void CryptoPPSHA1Hash::reset()
{
    m_Hash.Restart();
}

void CryptoPPSHA1Hash::hash(unsigned char* data, unsigned int length)
{
    m_Hash.Update(data, length);
}

unsigned int CryptoPPSHA1Hash::finish(unsigned char* hash, unsigned int maxLength)
{
    assert(maxLength >= CryptoPP::SHA1::DIGESTSIZE);
    // Without assertions a short buffer gets the leading bytes only, never more.
    const unsigned int length = std::min<unsigned int>(maxLength, CryptoPP::SHA1::DIGESTSIZE);
    m_Hash.TruncatedFinal(hash, length);
    return length;
}

XSECCryptoHash::HashType CryptoPPSHA1Hash::getHashType() const
{
    return XSECCryptoHash::HASH_SHA1;
}

void CryptoPPSHA1Hash::setKey(const XSECCryptoKey* key)
{
    assert(key == nullptr && "a SHA-1 digest takes no key");
    (void)key;
}
