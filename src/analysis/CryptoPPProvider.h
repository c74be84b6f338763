#pragma once

#include <xsec/enc/XSECCryptoProvider.hpp>

// The cryptography behind report signatures, built on Crypto++: SHA-1
// digests, HMAC-SHA1, Base64 and nothing else. Every other factory yields null
// and every other algorithm is reported unsupported, so the signature library
// refuses documents that would need them. Objects from the factories belong
// to the caller.
//
// The factories raise XSECException when an object cannot be made: a failed
// allocation as MemoryAllocationFail, a Crypto++ exception as InternalError
// with its message.
class CryptoPPProvider : public XSECCryptoProvider {
public:
    CryptoPPProvider() = default;
    ~CryptoPPProvider() override = default;

    unsigned int getMaxHashSize() const override;
    // SHA-1 only; null for any other type.
    XSECCryptoHash* hash(XSECCryptoHash::HashType type) const override;
    // HMAC-SHA1 only; null for any other type.
    XSECCryptoHash* HMAC(XSECCryptoHash::HashType type) const override;
    // Null: the signature code makes its CryptoPPKeyHMAC itself.
    XSECCryptoKeyHMAC* keyHMAC() const override;
    XSECCryptoBase64* base64() const override;
    XSECCryptoKeyDSA* keyDSA() const override;
    XSECCryptoKeyRSA* keyRSA() const override;
    XSECCryptoKeyEC* keyEC() const override;
    XSECCryptoKey* keyDER(const char* buf, unsigned long buflen, bool base64) const override;
    XSECCryptoX509* X509() const override;
    bool algorithmSupported(XSECCryptoSymmetricKey::SymmetricKeyType alg) const override;
    bool algorithmSupported(XSECCryptoHash::HashType alg) const override;
    XSECCryptoSymmetricKey* keySymmetric(XSECCryptoSymmetricKey::SymmetricKeyType alg) const override;
    // Produces no random bytes: signing with HMAC needs none.
    unsigned int getRandom(unsigned char* buffer, unsigned int numOctets) const override;
    const XMLCh* getProviderName() const override;

    // The text "CryptoPP Provider", valid for the life of the process.
    static const XMLCh* ProviderName();

    // The hash factories' method names of the base class, which map a URI to a type.
    using XSECCryptoProvider::hash;
    using XSECCryptoProvider::HMAC;
};
