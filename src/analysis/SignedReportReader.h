#pragma once

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <xercesc/sax2/DefaultHandler.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/CanonicalXmlWriter.h"
#include "analysis/CryptoPPBase64.h"
#include "analysis/SignatureShape.h"

// A signed report read once, as a SAX2 reader hands it over (namespaces and
// namespace prefixes on, no document type), for the check of its enveloped
// signature: the canonical form of the report without its signature element
// goes into a SHA-1 as it is read, the canonical form of the signature's
// SignedInfo into the HMAC-SHA1 of the report key, and of the signature
// element only its shape and its two values are kept. Nothing of the report
// is held beyond the element being read, so a report of any length is checked
// in the same small memory, and each attribute and namespace declaration costs
// the same whatever else the report holds.
//
// The signature that is checked is the first signature element just inside
// the root; any other, and anything after it, refuses the report.
class SignedReportReader : public xercesc::DefaultHandler {
public:
    enum class Verdict {
        NO_SIGNATURE,  // the report holds none: the check cannot be made
        REFUSED,       // not the signature this system writes
        INCOMPLETE,    // of that shape, but a value is empty: the check cannot be made
        VALID,
        INVALID,
    };

    SignedReportReader();

    // Once the reader has read the whole report: the verdict, and in Reason()
    // why, unless VALID or INVALID.
    Verdict Finish();
    const std::string& Reason() const { return m_Reason; }

    // Elements read so far.
    uint64_t Elements() const { return m_Elements; }
    // Elements of the signature held for the check of its shape.
    uint64_t ElementsKept() const { return m_Shape.ElementsKept(); }
    // Namespace bindings made, undone or rendered by the canonical forms.
    uint64_t BindingSteps() const { return m_Document.BindingSteps() + m_SignedInfo.BindingSteps(); }

    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attributes) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override;
    void comment(const XMLCh* const chars, const XMLSize_t length) override;
    void startCDATA() override;
    void endCDATA() override;

private:
    // The Base64 text of a digest or signature value, decoded as it is read
    // as the system's provider decodes it (what is not Base64 is skipped):
    // only the first bytes are kept, and how many there are in all.
    class Base64Value {
    public:
        Base64Value();
        void Put(const XMLCh* chars, size_t length);
        void Finish();
        bool Equals(const CryptoPP::byte (&value)[CryptoPP::SHA1::DIGESTSIZE]) const;

    private:
        void Take(const unsigned char* bytes, size_t length);

        CryptoPPBase64 m_Decoder;
        std::string m_Text;
        std::string m_Decoded;
        CryptoPP::byte m_Bytes[CryptoPP::SHA1::DIGESTSIZE];
        uint64_t m_Length = 0;
    };

    CryptoPP::SHA1 m_Digest;
    CryptoPP::HMAC<CryptoPP::SHA1> m_Hmac;
    CanonicalXmlWriter m_Document;
    CanonicalXmlWriter m_SignedInfo;
    SignatureShape m_Shape;
    Base64Value m_DigestValue;
    Base64Value m_SignatureValue;
    // The value element being read, at m_ValueDepth.
    Base64Value* m_Value = nullptr;
    size_t m_ValueDepth = 0;
    bool m_DigestValueSeen = false;
    bool m_SignatureValueSeen = false;

    uint64_t m_Elements = 0;
    uint64_t m_Signatures = 0;  // signature elements anywhere
    size_t m_Depth = 0;
    bool m_SignatureSeen = false;  // the one checked
    bool m_InSignature = false;
    size_t m_SignedInfoDepth = 0;  // while its SignedInfo is read
    bool m_SignedInfoSeen = false;
    bool m_ElementAfterSignature = false;
    std::string m_Reason;
};
