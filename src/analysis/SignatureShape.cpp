#include "analysis/SignatureShape.h"

#include <xercesc/util/XMLString.hpp>

#include <algorithm>

#include "core/Utilities.h"
#include "xml/Utf8Text.h"

using namespace xercesc;

namespace {

const XMLCh DSIG_NAMESPACE[] = u"http://www.w3.org/2000/09/xmldsig#";
const XMLCh C14N_METHOD[] = u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const XMLCh HMAC_SHA1_METHOD[] = u"http://www.w3.org/2000/09/xmldsig#hmac-sha1";
const XMLCh ENVELOPED_TRANSFORM[] = u"http://www.w3.org/2000/09/xmldsig#enveloped-signature";
const XMLCh SHA1_METHOD[] = u"http://www.w3.org/2000/09/xmldsig#sha1";

// Units of a text kept: a message shows SHOWN_TEXT_LONGEST characters of at
// most two units each, and one more shows that it was cut. Longer than every
// name and algorithm the signature is compared with.
const size_t KEPT_UNITS = 2 * (SHOWN_TEXT_LONGEST + 1);
// The check looks at the signature's element children four levels down (a
// Transform's), never beyond the fourth child of one element.
const size_t KEPT_LEVELS = 5;
const size_t KEPT_CHILDREN = 4;

bool IsDeclaration(const XMLCh* name)
{
    static const XMLCh XMLNS[] = u"xmlns";
    return XMLString::startsWith(name, XMLNS) && (name[5] == 0 || name[5] == u':');
}

bool IsWhiteSpace(const XMLCh* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != u' ' && text[i] != u'\t' && text[i] != u'\n' && text[i] != u'\r')
            return false;
    }
    return true;
}

std::u16string Head(const XMLCh* text)
{
    std::u16string head;
    for (size_t i = 0; text[i] != 0 && i < KEPT_UNITS; ++i)
        head += text[i];
    return head;
}

// Text from the report for a message, quoted and made harmless the way every
// text from a file is shown in a one-line message; (none) when it is absent.
std::string Shown(const std::u16string* text)
{
    return text != nullptr ? QuotedText(Utf8(text->c_str())) : "(none)";
}

}  // namespace

void SignatureShape::Text::Set(const XMLCh* text)
{
    m_Present = true;
    m_Head.clear();
    m_Cut = false;
    Append(text, XMLString::stringLen(text));
}

void SignatureShape::Text::Append(const XMLCh* text, size_t length)
{
    m_Present = true;
    const size_t room = KEPT_UNITS - m_Head.size();
    m_Head.append(text, std::min(room, length));
    m_Cut = m_Cut || length > room;
}

bool SignatureShape::Text::Equals(const XMLCh* expected) const
{
    return m_Present && !m_Cut && XMLString::equals(m_Head.c_str(), expected);
}

std::string SignatureShape::Text::Shown() const
{
    return ::Shown(m_Present ? &m_Head : nullptr);
}

SignatureShape::SignatureShape() = default;
SignatureShape::~SignatureShape() = default;

bool SignatureShape::IsSignatureName(const XMLCh* uri, const XMLCh* localname, const XMLCh* localName)
{
    return XMLString::equals(uri, DSIG_NAMESPACE) && XMLString::equals(localname, localName);
}

bool SignatureShape::IsSignatureElement(const Element* element, const XMLCh* localName)
{
    return element->m_Uri.Equals(DSIG_NAMESPACE) && element->m_Local.Equals(localName);
}

void SignatureShape::StartElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                                  const xercesc::Attributes& attributes)
{
    Element* parent = m_Open.empty() ? nullptr : m_Open.back().m_Kept;
    Open open{nullptr, parent, Head(qname), false, nullptr};
    open.m_HoldsText = IsSignatureName(uri, localname, u"DigestValue") ||
                       IsSignatureName(uri, localname, u"SignatureValue") ||
                       IsSignatureName(uri, localname, u"KeyName");
    if (parent != nullptr) {
        parent->m_References += IsSignatureName(uri, localname, u"Reference");
        parent->m_Transforms += IsSignatureName(uri, localname, u"Transform");
        if (!parent->m_OutputLength.m_Present && XMLString::equals(localname, u"HMACOutputLength")) {
            parent->m_OutputLength.m_Present = true;
            open.m_LengthOf = parent;
            ++m_Collecting;
        }
    }
    const bool kept = m_Open.empty() ? m_Signature == nullptr
                                     : parent != nullptr && m_Open.size() <= KEPT_LEVELS &&
                                           parent->m_Children.size() < KEPT_CHILDREN;
    if (kept) {
        std::unique_ptr<Element> element(new Element);
        element->m_Uri.Set(uri);
        element->m_Local.Set(localname);
        element->m_Name.Set(qname);
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            const XMLCh* name = attributes.getQName(i);
            if (IsDeclaration(name))
                continue;
            const bool plain = *attributes.getURI(i) == 0;
            const XMLCh* local = attributes.getLocalName(i);
            const bool algorithm = plain && XMLString::equals(local, u"Algorithm");
            const bool reference = plain && XMLString::equals(local, u"URI");
            if (algorithm && !element->m_Algorithm.m_Present)
                element->m_Algorithm.Set(attributes.getValue(i));
            if (reference && !element->m_UriAttribute.m_Present)
                element->m_UriAttribute.Set(attributes.getValue(i));
            const bool allowed[ALLOWED_KINDS] = {false, algorithm, reference};
            for (size_t kind = 0; kind < ALLOWED_KINDS; ++kind) {
                if (!allowed[kind] && !element->m_Unexpected[kind].m_Present)
                    element->m_Unexpected[kind].Set(name);
            }
        }
        open.m_Kept = element.get();
        if (parent != nullptr)
            parent->m_Children.push_back(std::move(element));
        else
            m_Signature = std::move(element);
        ++m_Kept;
    }
    m_Open.push_back(std::move(open));
}

void SignatureShape::EndElement()
{
    if (m_Open.empty())
        return;
    m_Collecting -= m_Open.back().m_LengthOf != nullptr;
    m_Open.pop_back();
}

void SignatureShape::Characters(const XMLCh* chars, size_t length)
{
    if (m_Open.empty() || length == 0)
        return;
    const Open& parent = m_Open.back();
    if (parent.m_Kept != nullptr)
        parent.m_Kept->m_HasCharacters = true;
    // What a CDATA section holds is that section's, refused as a whole.
    if (!m_InCData && !parent.m_HoldsText && !IsWhiteSpace(chars, length))
        FailContent("unexpected text in " + ::Shown(&parent.m_Name));
    for (size_t i = 0; m_Collecting != 0 && i < m_Open.size(); ++i) {
        if (m_Open[i].m_LengthOf != nullptr)
            m_Open[i].m_LengthOf->m_OutputLength.Append(chars, length);
    }
}

// Entity references, CDATA sections, comments and processing instructions
// are read differently by different canonicalizers and loaders; none of them
// belongs in a signature, nor does text outside the three values.
void SignatureShape::StartCData()
{
    m_InCData = true;
    FailContent("unexpected CDATA section in the signature");
}

void SignatureShape::EndCData()
{
    m_InCData = false;
}

void SignatureShape::Comment()
{
    FailContent("unexpected comment in the signature");
}

void SignatureShape::ProcessingInstruction()
{
    FailContent("unexpected processing instruction in the signature");
}

void SignatureShape::FailContent(const std::string& reason)
{
    // Only nodes inside the signature element count.
    if (m_ContentFailure.empty() && !m_Open.empty())
        m_ContentFailure = reason;
}

SignatureShape::Verdict SignatureShape::Check()
{
    m_Values.clear();
    if (m_Signature == nullptr) {
        m_Reason = "the report holds no signature";
        return Verdict::REFUSED;
    }
    if (!SignatureElement())
        return Verdict::REFUSED;
    if (!m_ContentFailure.empty()) {
        m_Reason = m_ContentFailure;
        return Verdict::REFUSED;
    }
    for (const Element* value : m_Values) {
        if (!value->m_HasCharacters) {
            m_Reason = "the signature's " + Utf8(value->m_Local.m_Head.c_str()) + " is empty";
            return Verdict::INCOMPLETE;
        }
    }
    return Verdict::EXPECTED;
}

bool SignatureShape::Fail(const std::string& reason)
{
    m_Reason = reason;
    return false;
}

// The element children of `parent` are exactly the signature elements
// named, in that order; they are put into `children`.
template <size_t N>
bool SignatureShape::Children(const Element* parent, const XMLCh* const (&names)[N], const Element* (&children)[N])
{
    static_assert(N < KEPT_CHILDREN, "one child more than expected is kept to be named");
    const std::string parentName = Utf8(parent->m_Local.m_Head.c_str());
    const auto& kept = parent->m_Children;
    for (size_t i = 0; i < N; ++i) {
        if (i == kept.size())
            return Fail("missing " + Utf8(names[i]) + " in " + parentName);
        const Element* child = kept[i].get();
        if (!IsSignatureElement(child, names[i])) {
            for (size_t later = i + 1; later < N; ++later) {
                if (IsSignatureElement(child, names[later]))
                    return Fail("missing " + Utf8(names[i]) + " in " + parentName);
            }
            return Fail("unexpected element " + child->m_Name.Shown() + " in " + parentName);
        }
        children[i] = child;
    }
    if (kept.size() > N)
        return Fail("unexpected element " + kept[N]->m_Name.Shown() + " in " + parentName);
    return true;
}

bool SignatureShape::NoChildren(const Element* element)
{
    if (!element->m_Children.empty())
        return Fail("unexpected element " + element->m_Children.front()->m_Name.Shown() + " in " +
                    Utf8(element->m_Local.m_Head.c_str()));
    return true;
}

bool SignatureShape::Attributes(const Element* element, Allowed allowed)
{
    const Text& unexpected = element->m_Unexpected[allowed];
    if (unexpected.m_Present)
        return Fail("unexpected attribute " + unexpected.Shown() + " on " + Utf8(element->m_Local.m_Head.c_str()));
    return true;
}

// An element naming an algorithm: exactly `expected`, with no parameters.
bool SignatureShape::Method(const Element* element, const XMLCh* expected, const char* what)
{
    if (!element->m_Algorithm.Equals(expected))
        return Fail(std::string("unexpected ") + what + " " + element->m_Algorithm.Shown());
    return Attributes(element, ALGORITHM) && NoChildren(element);
}

bool SignatureShape::SignatureElement()
{
    static const XMLCh* const NAMES[] = {u"SignedInfo", u"SignatureValue", u"KeyInfo"};
    const Element* children[3];
    const Element* signature = m_Signature.get();
    return Attributes(signature, NO_ATTRIBUTE) && Children(signature, NAMES, children) && SignedInfo(children[0]) &&
           Attributes(children[1], NO_ATTRIBUTE) && NoChildren(children[1]) && Value(children[1]) &&
           KeyInfo(children[2]);
}

bool SignatureShape::SignedInfo(const Element* signedInfo)
{
    if (signedInfo->m_References != 1)
        return Fail(std::to_string(signedInfo->m_References) + " references, expected one");
    static const XMLCh* const NAMES[] = {u"CanonicalizationMethod", u"SignatureMethod", u"Reference"};
    const Element* children[3];
    return Attributes(signedInfo, NO_ATTRIBUTE) && Children(signedInfo, NAMES, children) &&
           Method(children[0], C14N_METHOD, "canonicalization method") && SignatureMethod(children[1]) &&
           Reference(children[2]);
}

bool SignatureShape::SignatureMethod(const Element* method)
{
    if (method->m_OutputLength.m_Present)
        return Fail("truncated signature value (HMACOutputLength " + method->m_OutputLength.Shown() + ")");
    return Method(method, HMAC_SHA1_METHOD, "signature method");
}

bool SignatureShape::Reference(const Element* reference)
{
    const Text& uri = reference->m_UriAttribute;
    if (!uri.m_Present || !uri.m_Head.empty())
        return Fail("unexpected reference URI " + uri.Shown());
    if (!Attributes(reference, URI))
        return false;
    static const XMLCh* const NAMES[] = {u"Transforms", u"DigestMethod", u"DigestValue"};
    const Element* children[3];
    return Children(reference, NAMES, children) && Transforms(children[0]) &&
           Method(children[1], SHA1_METHOD, "digest method") && Attributes(children[2], NO_ATTRIBUTE) &&
           NoChildren(children[2]) && Value(children[2]);
}

bool SignatureShape::Transforms(const Element* transforms)
{
    if (transforms->m_Transforms != 1)
        return Fail(std::to_string(transforms->m_Transforms) + " transforms, expected one");
    static const XMLCh* const NAMES[] = {u"Transform"};
    const Element* children[1];
    return Attributes(transforms, NO_ATTRIBUTE) && Children(transforms, NAMES, children) &&
           Method(children[0], ENVELOPED_TRANSFORM, "transform");
}

bool SignatureShape::KeyInfo(const Element* keyInfo)
{
    static const XMLCh* const NAMES[] = {u"KeyName"};
    const Element* children[1];
    return Attributes(keyInfo, NO_ATTRIBUTE) && Children(keyInfo, NAMES, children) &&
           Attributes(children[0], NO_ATTRIBUTE) && NoChildren(children[0]) && Value(children[0]);
}

// Notes an element whose text the check reads, in document order.
bool SignatureShape::Value(const Element* element)
{
    m_Values.push_back(element);
    return true;
}
