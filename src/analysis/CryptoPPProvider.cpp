/*
 * Supplies the XML signature library with SHA-1, HMAC-SHA1 and Base64 objects built on Crypto++.
 * Requests for other hash types, and for keys, certificates or ciphers, get null instead of an
 * exception, so callers have to check the result. Objects that are made come from one template
 * that translates construction failures.
 */
#include "analysis/CryptoPPProvider.h"

#include <new>
#include <type_traits>

#include <cryptopp/cryptlib.h>
#include <xsec/framework/XSECException.hpp>

#include "analysis/CryptoPPBase64.h"
#include "analysis/CryptoPPHMACSHA1Hash.h"
#include "analysis/CryptoPPSHA1Hash.h"

namespace {

// The u"" literal below is an array of char16_t and can initialise PROVIDER_NAME only if XMLCh is
// that same type.
static_assert(std::is_same<XMLCh, char16_t>::value, "XMLCh is expected to be a UTF-16 code unit");

const XMLCh PROVIDER_NAME[] = u"CryptoPP Provider";

// Makes one object for the signature library, turning failures into the
// library's own exception.
template <class T>
T* Make()
{
    try {
        // The caller receives a plain pointer and owns the object.
        return new T;
    } catch (const std::bad_alloc&) {
        throw XSECException(XSECException::MemoryAllocationFail, "CryptoPP Provider - out of memory");
    } catch (const CryptoPP::Exception& e) {
        throw XSECException(XSECException::InternalError, e.what());
    }
}

}  // namespace

const XMLCh* CryptoPPProvider::ProviderName()
{
    return PROVIDER_NAME;
}

unsigned int CryptoPPProvider::getMaxHashSize() const
{
    // 20 bytes, which covers both digests made here, since an HMAC-SHA1 value is as long as a
    // SHA-1 one.
    return CryptoPP::SHA1::DIGESTSIZE;
}

XSECCryptoHash* CryptoPPProvider::hash(XSECCryptoHash::HashType type) const
{
    // The types accepted here, in HMAC and in algorithmSupported have to agree; a longer digest
    // would also raise getMaxHashSize.
    return type == XSECCryptoHash::HASH_SHA1 ? Make<CryptoPPSHA1Hash>() : nullptr;
}

XSECCryptoHash* CryptoPPProvider::HMAC(XSECCryptoHash::HashType type) const
{
    return type == XSECCryptoHash::HASH_SHA1 ? Make<CryptoPPHMACSHA1Hash>() : nullptr;
}

XSECCryptoKeyHMAC* CryptoPPProvider::keyHMAC() const
{
    return nullptr;
}

XSECCryptoBase64* CryptoPPProvider::base64() const
{
    return Make<CryptoPPBase64>();
}

XSECCryptoKeyDSA* CryptoPPProvider::keyDSA() const
{
    return nullptr;
}

XSECCryptoKeyRSA* CryptoPPProvider::keyRSA() const
{
    return nullptr;
}

XSECCryptoKeyEC* CryptoPPProvider::keyEC() const
{
    return nullptr;
}

XSECCryptoKey* CryptoPPProvider::keyDER(const char*, unsigned long, bool) const
{
    return nullptr;
}

XSECCryptoX509* CryptoPPProvider::X509() const
{
    return nullptr;
}

bool CryptoPPProvider::algorithmSupported(XSECCryptoSymmetricKey::SymmetricKeyType) const
{
    return false;
}

bool CryptoPPProvider::algorithmSupported(XSECCryptoHash::HashType alg) const
{
    return alg == XSECCryptoHash::HASH_SHA1;
}

XSECCryptoSymmetricKey* CryptoPPProvider::keySymmetric(XSECCryptoSymmetricKey::SymmetricKeyType) const
{
    return nullptr;
}

unsigned int CryptoPPProvider::getRandom(unsigned char*, unsigned int) const
{
    // Reports that no bytes were produced and leaves the caller's buffer untouched.
    return 0;
}

const XMLCh* CryptoPPProvider::getProviderName() const
{
    return PROVIDER_NAME;
}
