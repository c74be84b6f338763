#include "analysis/CryptoPPHMACSHA1Hash.h"

#include <algorithm>
#include <cassert>

#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoKeyHMAC.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

CryptoPPHMACSHA1Hash::CryptoPPHMACSHA1Hash()
{
    // An HMAC state without a key has no key block to work from; start with
    // the empty key so that hashing before setKey is well defined.
    static const CryptoPP::byte noKey[1] = {0};
    m_Hmac.SetKey(noKey, 0);
}

void CryptoPPHMACSHA1Hash::reset()
{
    m_Hmac.Restart();
}

void CryptoPPHMACSHA1Hash::hash(unsigned char* data, unsigned int length)
{
    m_Hmac.Update(data, length);
}

unsigned int CryptoPPHMACSHA1Hash::finish(unsigned char* hash, unsigned int maxLength)
{
    assert(maxLength >= CryptoPP::SHA1::DIGESTSIZE);
    // Without assertions a short buffer gets the leading bytes only, never more.
    const unsigned int length = std::min<unsigned int>(maxLength, CryptoPP::SHA1::DIGESTSIZE);
    m_Hmac.TruncatedFinal(hash, length);
    return length;
}

XSECCryptoHash::HashType CryptoPPHMACSHA1Hash::getHashType() const
{
    return XSECCryptoHash::HASH_SHA1;
}

void CryptoPPHMACSHA1Hash::setKey(const XSECCryptoKey* key)
{
    const XSECCryptoKeyHMAC* hmacKey = nullptr;
    if (key != nullptr && key->getKeyType() == XSECCryptoKey::KEY_HMAC)
        hmacKey = dynamic_cast<const XSECCryptoKeyHMAC*>(key);
    if (hmacKey == nullptr)
        throw XSECCryptoException(XSECCryptoException::MDError,
                                  "CryptoPP:HMAC - the key of an HMAC must be an HMAC key");

    safeBuffer bytes;
    bytes.isSensitive();
    const unsigned int length = hmacKey->getKey(bytes);
    try {
        m_Hmac.SetKey(bytes.rawBuffer(), length);
    } catch (const CryptoPP::Exception& e) {
        throw XSECCryptoException(XSECCryptoException::MDError, e.what());
    }
}
