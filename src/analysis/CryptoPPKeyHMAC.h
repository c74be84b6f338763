#pragma once

#include <xsec/enc/XSECCryptoKeyHMAC.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

// The secret of an HMAC signature. The bytes are kept in a buffer that is
// wiped when it is released.
class CryptoPPKeyHMAC : public XSECCryptoKeyHMAC {
public:
    CryptoPPKeyHMAC();
    ~CryptoPPKeyHMAC() override = default;

    XSECCryptoKey::KeyType getKeyType() const override;
    const XMLCh* getProviderName() const override;
    XSECCryptoKey* clone() const override;
    void setKey(unsigned char* inBuf, unsigned int inLength) override;
    // Copies the key bytes into outBuf and returns their number.
    unsigned int getKey(safeBuffer& outBuf) const override;

private:
    safeBuffer m_KeyBuffer;
    unsigned int m_KeyLen = 0;
};
