/*
 * Routes each SAX event by whether the reader is inside the checked signature. Outside it, events
 * go to the document writer, which feeds the digest. Inside it, they go to the shape check, to a
 * second writer feeding the HMAC while SignedInfo is open, and to a Base64 decoder while a value
 * element is open. The handlers share a depth counter that picks the route. Finish() comes after
 * the last event, and compares the decoded values with the computed ones only once the number,
 * place and shape of the signature hold.
 */
#include "analysis/SignedReportReader.h"

#include <algorithm>
#include <cstring>

#include "analysis/XMLSignature.h"
#include "xml/Utf8Text.h"

namespace {

// The signature element is the root's child.
const size_t SIGNATURE_DEPTH = 2;

}  // namespace

SignedReportReader::Base64Value::Base64Value()
{
    m_Decoder.decodeInit();
}

void SignedReportReader::Base64Value::Put(const XMLCh* chars, size_t length)
{
    m_Text.clear();
    AppendUtf8(m_Text, chars, length);
    // Four characters give three bytes; a group begun before gives two more.
    m_Decoded.resize(m_Text.size() + 3);
    Take(reinterpret_cast<const unsigned char*>(m_Decoded.data()),
         m_Decoder.decode(reinterpret_cast<const unsigned char*>(m_Text.data()), unsigned(m_Text.size()),
                          reinterpret_cast<unsigned char*>(&m_Decoded[0]), unsigned(m_Decoded.size())));
}

void SignedReportReader::Base64Value::Finish()
{
    unsigned char rest[4];
    Take(rest, m_Decoder.decodeFinish(rest, sizeof rest));
}

// Keeps the first 20 bytes but counts them all, so an overlong value is noticed. Pieces of 15 and
// 9 bytes copy 15, then min(9, 5) = 5, and leave m_Length at 24, which Equals() refuses.
void SignedReportReader::Base64Value::Take(const unsigned char* bytes, size_t length)
{
    if (m_Length < sizeof m_Bytes)
        std::memcpy(m_Bytes + m_Length, bytes, std::min<uint64_t>(length, sizeof m_Bytes - m_Length));
    m_Length += length;
}

// The length is compared first: m_Bytes is not initialised, so it may be read only once 20 bytes
// have filled it.
bool SignedReportReader::Base64Value::Equals(const CryptoPP::byte (&value)[CryptoPP::SHA1::DIGESTSIZE]) const
{
    return m_Length == sizeof value && std::memcmp(m_Bytes, value, sizeof value) == 0;
}

// Both writers call back through this, so the reader must stay where it was built;
// SignatureShape's deleted copy keeps it from being copied.
SignedReportReader::SignedReportReader()
    : m_Hmac(reinterpret_cast<const CryptoPP::byte*>(XMLKey::Value), XMLKey::LENGTH),
      m_Document([this](const char* bytes, size_t length) {
          m_Digest.Update(reinterpret_cast<const CryptoPP::byte*>(bytes), length);
      }),
      m_SignedInfo([this](const char* bytes, size_t length) {
          m_Hmac.Update(reinterpret_cast<const CryptoPP::byte*>(bytes), length);
      })
{
}

void SignedReportReader::startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                                      const xercesc::Attributes& attributes)
{
    ++m_Elements;
    ++m_Depth;
    const bool signature = SignatureShape::IsSignatureName(uri, localname, u"Signature");
    // Counted before any routing, so signatures nested in the checked one or deep in the report
    // count too.
    m_Signatures += signature;
    if (m_InSignature) {
        m_Shape.StartElement(uri, localname, qname, attributes);
        if (m_SignedInfoDepth == 0 && !m_SignedInfoSeen && m_Depth == SIGNATURE_DEPTH + 1 &&
            SignatureShape::IsSignatureName(uri, localname, u"SignedInfo")) {
            m_SignedInfoSeen = true;
            m_SignedInfoDepth = m_Depth;
        }
        if (m_SignedInfoDepth != 0)
            m_SignedInfo.startElement(uri, localname, qname, attributes);
        // Found at any depth in the signature, first one only; a misplaced one is left to the
        // shape check, which Finish() runs before comparing values.
        if (!m_DigestValueSeen && SignatureShape::IsSignatureName(uri, localname, u"DigestValue")) {
            m_DigestValueSeen = true;
            m_Value = &m_DigestValue;
            m_ValueDepth = m_Depth;
        } else if (!m_SignatureValueSeen && SignatureShape::IsSignatureName(uri, localname, u"SignatureValue")) {
            m_SignatureValueSeen = true;
            m_Value = &m_SignatureValue;
            m_ValueDepth = m_Depth;
        }
        return;
    }
    if (m_Depth == SIGNATURE_DEPTH && signature && !m_SignatureSeen) {
        // Left out of the report's form (the enveloped-signature transform);
        // what it declares is in scope for its SignedInfo.
        m_SignatureSeen = true;
        m_InSignature = true;
        m_SignedInfo.EnterAncestor(attributes);
        m_Shape.StartElement(uri, localname, qname, attributes);
        return;
    }
    // Stays set once an element directly under the root follows the signature.
    m_ElementAfterSignature = m_ElementAfterSignature || (m_Depth == SIGNATURE_DEPTH && m_SignatureSeen);
    if (m_Depth == 1)
        m_SignedInfo.EnterAncestor(attributes);
    m_Document.startElement(uri, localname, qname, attributes);
}

void SignedReportReader::endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname)
{
    if (m_InSignature) {
        if (m_SignedInfoDepth != 0) {
            m_SignedInfo.endElement(uri, localname, qname);
            // m_Depth still counts the element being closed, as it drops only at the end of this
            // method, so it equals the depth noted at the start tag.
            if (m_Depth == m_SignedInfoDepth) {
                m_SignedInfoDepth = 0;
                m_SignedInfo.Flush();
            }
        }
        if (m_Value != nullptr && m_Depth == m_ValueDepth)
            m_Value = nullptr;
        m_Shape.EndElement();
        // Turns false only at the signature's own end tag, at depth 2; the end of SignedInfo, at
        // depth 3, leaves it true.
        m_InSignature = m_Depth != SIGNATURE_DEPTH;
    } else {
        m_Document.endElement(uri, localname, qname);
    }
    --m_Depth;
}

void SignedReportReader::characters(const XMLCh* const chars, const XMLSize_t length)
{
    if (!m_InSignature) {
        m_Document.characters(chars, length);
        return;
    }
    m_Shape.Characters(chars, length);
    if (m_SignedInfoDepth != 0)
        m_SignedInfo.characters(chars, length);
    // Text may arrive in several pieces, each decoded in turn; text of an element nested in the
    // value is left out.
    if (m_Value != nullptr && m_Depth == m_ValueDepth)
        m_Value->Put(chars, length);
}

void SignedReportReader::processingInstruction(const XMLCh* const target, const XMLCh* const data)
{
    if (!m_InSignature) {
        m_Document.processingInstruction(target, data);
        return;
    }
    m_Shape.ProcessingInstruction();
    if (m_SignedInfoDepth != 0)
        m_SignedInfo.processingInstruction(target, data);
}

// Comments are not part of the canonical forms; in the signature they are
// refused.
void SignedReportReader::comment(const XMLCh* const, const XMLSize_t)
{
    if (m_InSignature)
        m_Shape.Comment();
}

void SignedReportReader::startCDATA()
{
    if (m_InSignature)
        m_Shape.StartCData();
}

void SignedReportReader::endCDATA()
{
    if (m_InSignature)
        m_Shape.EndCData();
}

SignedReportReader::Verdict SignedReportReader::Finish()
{
    m_Document.Flush();
    if (m_Signatures == 0) {
        m_Reason = "Could not find a signature node in the report";
        return Verdict::NO_SIGNATURE;
    }
    if (m_Signatures > 1) {
        m_Reason = "the report holds " + std::to_string(m_Signatures) + " signatures, expected one";
        return Verdict::REFUSED;
    }
    // A single signature that is the root itself or lies deeper than depth 2 never set
    // m_SignatureSeen, and ends here.
    if (!m_SignatureSeen || m_ElementAfterSignature) {
        m_Reason = "the signature is not the last element of the report";
        return Verdict::REFUSED;
    }
    switch (m_Shape.Check()) {
    case SignatureShape::Verdict::REFUSED:
        m_Reason = m_Shape.Reason();
        return Verdict::REFUSED;
    case SignatureShape::Verdict::INCOMPLETE:
        m_Reason = m_Shape.Reason();
        return Verdict::INCOMPLETE;
    case SignatureShape::Verdict::EXPECTED:
        break;
    }
    m_Reason.clear();
    CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
    // Final() also restarts the hash, so a second call of Finish() would not compare the same
    // report.
    m_Digest.Final(digest);
    CryptoPP::byte value[CryptoPP::SHA1::DIGESTSIZE];
    m_Hmac.Final(value);
    m_DigestValue.Finish();
    m_SignatureValue.Finish();
    // Both must match: the digest covers the report, and the HMAC covers the SignedInfo that holds
    // the digest.
    return m_DigestValue.Equals(digest) && m_SignatureValue.Equals(value) ? Verdict::VALID : Verdict::INVALID;
}
