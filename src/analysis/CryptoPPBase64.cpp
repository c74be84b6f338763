/*
 * Streams Base64 through two Crypto++ filters, one for each direction, which keep their state
 * between calls. Input is put into a filter and whatever output is complete is taken from its
 * queue; ending the message brings out the remainder.
 */
#include "analysis/CryptoPPBase64.h"

#include <cryptopp/argnames.h>

namespace {

// Takes out what the filter has ready, at most `maximum` bytes.
unsigned int TakeOut(CryptoPP::BufferedTransformation& filter, unsigned char* out, unsigned int maximum)
{
    if (out == nullptr || maximum == 0)
        return 0;
    // Get removes the bytes it returns, so the next call carries on where this one stopped.
    return static_cast<unsigned int>(filter.Get(out, maximum));
}

}  // namespace

CryptoPPBase64::CryptoPPBase64() : m_Encoder(nullptr, true, LINE_LENGTH)
{
}

void CryptoPPBase64::decodeInit()
{
    // Initialising again also empties the output queue of an earlier message.
    m_Decoder.Initialize();
}

unsigned int CryptoPPBase64::decode(const unsigned char* inData, unsigned int inLength, unsigned char* outData,
                                    unsigned int outLength)
{
    if (inData != nullptr && inLength > 0)
        m_Decoder.Put(inData, inLength);
    return TakeOut(m_Decoder, outData, outLength);
}

unsigned int CryptoPPBase64::decodeFinish(unsigned char* outData, unsigned int outLength)
{
    m_Decoder.MessageEnd();
    return TakeOut(m_Decoder, outData, outLength);
}

void CryptoPPBase64::encodeInit()
{
    // Initialize configures the encoder from these parameters, not from the constructor's values,
    // so the line length is given again. A line of 72 characters holds 54 input bytes, three for
    // every four characters.
    m_Encoder.Initialize(CryptoPP::MakeParameters(CryptoPP::Name::InsertLineBreaks(), true)(
        CryptoPP::Name::MaxLineLength(), LINE_LENGTH));
}

unsigned int CryptoPPBase64::encode(const unsigned char* inData, unsigned int inLength, unsigned char* outData,
                                    unsigned int outLength)
{
    if (inData != nullptr && inLength > 0)
        m_Encoder.Put(inData, inLength);
    return TakeOut(m_Encoder, outData, outLength);
}

unsigned int CryptoPPBase64::encodeFinish(unsigned char* outData, unsigned int outLength)
{
    m_Encoder.MessageEnd();
    return TakeOut(m_Encoder, outData, outLength);
}
