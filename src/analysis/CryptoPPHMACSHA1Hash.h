#pragma once

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <xsec/enc/XSECCryptoHash.hpp>

// HMAC-SHA1 for the signature library: the signature value of a report.
class CryptoPPHMACSHA1Hash : public XSECCryptoHash {
public:
    CryptoPPHMACSHA1Hash();
    ~CryptoPPHMACSHA1Hash() override = default;

    void reset() override;
    void hash(unsigned char* data, unsigned int length) override;
    // Writes the 20-byte HMAC value (never more than maxLength bytes) and
    // starts over with the same key.
    unsigned int finish(unsigned char* hash, unsigned int maxLength) override;
    HashType getHashType() const override;
    // The key must be an HMAC key; its bytes become the HMAC key. Anything else
    // raises XSECCryptoException.
    void setKey(const XSECCryptoKey* key) override;

private:
    CryptoPP::HMAC<CryptoPP::SHA1> m_Hmac;
};
