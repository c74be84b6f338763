#pragma once

#include <cryptopp/base64.h>
#include <xsec/enc/XSECCryptoBase64.hpp>

// Base64 for the digest and signature values in a signed report. The encoder
// writes the standard alphabet with '=' padding and a line feed after every 72
// characters and at the end; the decoder skips characters outside the
// alphabet. Each call hands out what is ready, up to the caller's maximum; the
// rest waits for the next call.
class CryptoPPBase64 : public XSECCryptoBase64 {
public:
    CryptoPPBase64();
    ~CryptoPPBase64() override = default;

    void decodeInit() override;
    unsigned int decode(const unsigned char* inData, unsigned int inLength, unsigned char* outData,
                        unsigned int outLength) override;
    unsigned int decodeFinish(unsigned char* outData, unsigned int outLength) override;
    void encodeInit() override;
    unsigned int encode(const unsigned char* inData, unsigned int inLength, unsigned char* outData,
                        unsigned int outLength) override;
    unsigned int encodeFinish(unsigned char* outData, unsigned int outLength) override;

    static constexpr int LINE_LENGTH = 72;

private:
    CryptoPP::Base64Decoder m_Decoder;
    CryptoPP::Base64Encoder m_Encoder;
};
