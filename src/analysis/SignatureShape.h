#pragma once

#include <xercesc/sax2/Attributes.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Checks that a report's signature is exactly the one this system writes,
// from the signature element as a stream reader hands it over, before
// anything in it is trusted. Signature formats allow far more than this
// (other methods, several references, further transforms, fragment
// references, key retrieval, truncated HMACs), and some of these would let
// anyone make a report pass without the key, or make the check read other
// files. Only what signing writes is accepted: the signature holding
// SignedInfo (inclusive Canonical XML 1.0 without comments, HMAC-SHA1 with its
// full output, one Reference to the whole document with the
// enveloped-signature transform alone and a SHA-1 digest), SignatureValue and
// KeyInfo with one KeyName; only elements and text, no other attributes.
//
// Only what the check looks at is kept: the first few element children of
// the first few levels, each with its names and the attributes that matter
// cut to what a message shows. A signature element of any size costs the same
// small memory.
class SignatureShape {
public:
    // INCOMPLETE: of the expected shape, but a value that the check reads
    // (the digest, the signature value, the key name) is empty: the check
    // cannot be made.
    enum class Verdict { EXPECTED, REFUSED, INCOMPLETE };

    SignatureShape();
    ~SignatureShape();
    SignatureShape(const SignatureShape&) = delete;
    SignatureShape& operator=(const SignatureShape&) = delete;

    // The signature element's start tag, then everything it holds in
    // document order, up to its end tag.
    void StartElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                      const xercesc::Attributes& attributes);
    void EndElement();
    void Characters(const XMLCh* chars, size_t length);
    void StartCData();
    void EndCData();
    void Comment();
    void ProcessingInstruction();

    // An element of the signature namespace named `localName`.
    static bool IsSignatureName(const XMLCh* uri, const XMLCh* localname, const XMLCh* localName);

    // Once the signature element has ended: the verdict, and in Reason() why
    // when it is not EXPECTED.
    Verdict Check();
    const std::string& Reason() const { return m_Reason; }

    // Elements of the signature kept for the check.
    size_t ElementsKept() const { return m_Kept; }

private:
    // A text from the file, its beginning only: enough to compare it with the
    // names and algorithms the signature holds, and to show it in a message.
    struct Text {
        bool m_Present = false;
        bool m_Cut = false;
        std::u16string m_Head;

        void Set(const XMLCh* text);
        void Append(const XMLCh* text, size_t length);
        bool Equals(const XMLCh* expected) const;
        std::string Shown() const;
    };
    // Which attributes, besides namespace declarations, an element may have.
    enum Allowed { NO_ATTRIBUTE, ALGORITHM, URI, ALLOWED_KINDS };
    struct Element {
        Text m_Uri;
        Text m_Local;
        Text m_Name;  // as written
        // The first attribute other than a namespace declaration and the one
        // allowed, for each kind of element.
        Text m_Unexpected[ALLOWED_KINDS];
        Text m_Algorithm;  // the Algorithm and URI attributes without namespace
        Text m_UriAttribute;
        // The first element children, in order.
        std::vector<std::unique_ptr<Element>> m_Children;
        size_t m_References = 0;  // children that are signature References
        size_t m_Transforms = 0;  // and Transforms
        // The text of the first child named HMACOutputLength.
        Text m_OutputLength;
        bool m_HasCharacters = false;
    };
    struct Open {
        Element* m_Kept;         // null when it is not kept
        Element* m_Parent;       // the kept parent, or null
        std::u16string m_Name;   // its name as written, cut
        bool m_HoldsText;        // a value element
        Element* m_LengthOf;     // the element whose HMACOutputLength this is, or null
    };

    static bool IsSignatureElement(const Element* element, const XMLCh* localName);
    bool Fail(const std::string& reason);
    void FailContent(const std::string& reason);
    template <size_t N>
    bool Children(const Element* parent, const XMLCh* const (&names)[N], const Element* (&children)[N]);
    bool NoChildren(const Element* element);
    bool Attributes(const Element* element, Allowed allowed);
    bool Method(const Element* element, const XMLCh* expected, const char* what);
    bool SignatureElement();
    bool SignedInfo(const Element* signedInfo);
    bool SignatureMethod(const Element* method);
    bool Reference(const Element* reference);
    bool Transforms(const Element* transforms);
    bool KeyInfo(const Element* keyInfo);
    bool Value(const Element* element);

    std::unique_ptr<Element> m_Signature;
    std::vector<Open> m_Open;
    size_t m_Kept = 0;
    size_t m_Collecting = 0;  // open elements whose text is gathered
    bool m_InCData = false;
    // The first node that is neither an element nor text where text may be,
    // in document order.
    std::string m_ContentFailure;
    std::string m_Reason;
    // The DigestValue, SignatureValue and KeyName elements, once the shape holds.
    std::vector<const Element*> m_Values;
};
