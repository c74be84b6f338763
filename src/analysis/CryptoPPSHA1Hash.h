#pragma once

#include <cryptopp/sha.h>
#include <xsec/enc/XSECCryptoHash.hpp>

// SHA-1 digests for the signature library: the reference digests of a report
// signature.
class CryptoPPSHA1Hash : public XSECCryptoHash {
public:
    CryptoPPSHA1Hash() = default;
    ~CryptoPPSHA1Hash() override = default;

    void reset() override;
    void hash(unsigned char* data, unsigned int length) override;
    // Writes the 20-byte digest (never more than maxLength bytes) and starts over.
    unsigned int finish(unsigned char* hash, unsigned int maxLength) override;
    HashType getHashType() const override;
    // A plain digest takes no key; the signature library never gives it one.
    void setKey(const XSECCryptoKey* key) override;

private:
    CryptoPP::SHA1 m_Hash;
};
