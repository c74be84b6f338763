/*
 * Keeps an HMAC key as a buffer and a separate length; the length alone decides how many bytes of
 * the buffer are handed out or cloned.
 */
#include "analysis/CryptoPPKeyHMAC.h"

#include "analysis/CryptoPPProvider.h"

CryptoPPKeyHMAC::CryptoPPKeyHMAC()
{
    m_KeyBuffer.isSensitive();
}

XSECCryptoKey::KeyType CryptoPPKeyHMAC::getKeyType() const
{
    return XSECCryptoKey::KEY_HMAC;
}

const XMLCh* CryptoPPKeyHMAC::getProviderName() const
{
    return CryptoPPProvider::ProviderName();
}

XSECCryptoKey* CryptoPPKeyHMAC::clone() const
{
    CryptoPPKeyHMAC* copy = new CryptoPPKeyHMAC;
    copy->m_KeyBuffer.sbMemcpyIn(m_KeyBuffer.rawBuffer(), m_KeyLen);
    copy->m_KeyLen = m_KeyLen;
    return copy;
}

void CryptoPPKeyHMAC::setKey(unsigned char* inBuf, unsigned int inLength)
{
    // An empty key copies nothing, so inBuf is not read; setting m_KeyLen to 0 is what makes the
    // key empty.
    if (inLength > 0)
        m_KeyBuffer.sbMemcpyIn(inBuf, inLength);
    m_KeyBuffer.isSensitive();
    m_KeyLen = inLength;
}

unsigned int CryptoPPKeyHMAC::getKey(safeBuffer& outBuf) const
{
    if (m_KeyLen > 0)
        outBuf.sbMemcpyIn(m_KeyBuffer.rawBuffer(), m_KeyLen);
    return m_KeyLen;
}
