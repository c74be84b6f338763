#include "analysis/CanonicalXmlWriter.h"

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <set>
#include <utility>

#include "xml/Utf8Text.h"

using namespace xercesc;

namespace {

// What is gathered before it goes to the sink: large enough that the sink
// (a digest) is called rarely, small enough to be nothing beside the parser.
const size_t CHUNK = 64 * 1024;

// Characters written as references in the canonical form: in text &, <, >
// and carriage return; in attribute values &, <, " and the three white space
// characters that the parser's normalization would otherwise take away.
void AppendEscaped(std::string& out, const std::string& text, bool attribute)
{
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += attribute ? ">" : "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\t':
            out += attribute ? "&#x9;" : "\t";
            break;
        case '\n':
            out += attribute ? "&#xA;" : "\n";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            out += c;
        }
    }
}

const char* const XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";

bool IsDeclaration(const std::string& name)
{
    return name.compare(0, 5, "xmlns") == 0 && (name.size() == 5 || name[5] == ':');
}

// The prefix a declaration named `name` declares; empty for the default namespace.
std::string DeclaredPrefix(const std::string& name)
{
    return name.size() > 6 ? name.substr(6) : std::string();
}

}  // namespace

CanonicalXmlWriter::CanonicalXmlWriter(Sink sink) : m_Sink(std::move(sink))
{
    m_Buffer.reserve(CHUNK + 1024);
}

void CanonicalXmlWriter::Flush()
{
    if (!m_Buffer.empty())
        m_Sink(m_Buffer.data(), m_Buffer.size());
    m_Buffer.clear();
}

void CanonicalXmlWriter::PutCanonical(const char* bytes, size_t length)
{
    if (m_Buffer.size() + length > CHUNK) {
        Flush();
        // A large piece goes on as it is.
        if (length >= CHUNK) {
            m_Sink(bytes, length);
            return;
        }
    }
    m_Buffer.append(bytes, length);
}

void CanonicalXmlWriter::Put(const char* bytes)
{
    m_Buffer += bytes;
    if (m_Buffer.size() >= CHUNK)
        Flush();
}

void CanonicalXmlWriter::PutText(const XMLCh* text, size_t length, bool attribute)
{
    m_Scratch.clear();
    AppendUtf8(m_Scratch, text, length);
    AppendEscaped(m_Buffer, m_Scratch, attribute);
    if (m_Buffer.size() >= CHUNK)
        Flush();
}

bool CanonicalXmlWriter::Bind(const std::string& prefix, const std::string& uri, size_t depth)
{
    ++m_BindingSteps;
    const auto at = m_InScope.try_emplace(prefix, NONE).first;
    const size_t hidden = at->second;
    // A declaration is written only where it changes what the prefix stands
    // for; the default namespace is empty where none is declared.
    const bool changed = hidden != NONE ? m_Bindings[hidden].m_Uri != uri : !(prefix.empty() && uri.empty());
    m_Bindings.push_back({at, uri, depth, hidden});
    at->second = m_Bindings.size() - 1;
    return changed;
}

void CanonicalXmlWriter::ReadAttributes(const Attributes& attributes, size_t depth, bool all)
{
    m_Attributes.clear();
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        Attribute attribute;
        attribute.m_Name = Utf8(attributes.getQName(i));
        attribute.m_Value = Utf8(attributes.getValue(i));
        attribute.m_Namespace = IsDeclaration(attribute.m_Name);
        if (!attribute.m_Namespace) {
            attribute.m_First = Utf8(attributes.getURI(i));
            attribute.m_Second = Utf8(attributes.getLocalName(i));
            m_Attributes.push_back(std::move(attribute));
            continue;
        }
        attribute.m_First = DeclaredPrefix(attribute.m_Name);
        // The xml prefix is bound everywhere without a declaration.
        if (Bind(attribute.m_First, attribute.m_Value, depth) && !all && attribute.m_First != "xml")
            m_Attributes.push_back(std::move(attribute));
    }
}

void CanonicalXmlWriter::EnterAncestor(const Attributes& attributes)
{
    m_Ancestors = ++m_Depth;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const std::string name = Utf8(attributes.getQName(i));
        if (IsDeclaration(name)) {
            Bind(DeclaredPrefix(name), Utf8(attributes.getValue(i)), m_Depth);
            continue;
        }
        std::string uri = Utf8(attributes.getURI(i));
        if (uri != XML_NAMESPACE)
            continue;
        std::string local = Utf8(attributes.getLocalName(i));
        m_InheritedXml[local] = {false, std::move(uri), local, name, Utf8(attributes.getValue(i))};
    }
}

void CanonicalXmlWriter::startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                                      const Attributes& attributes)
{
    m_RootSeen = true;
    const size_t depth = m_Depth + 1;
    // The first element written has no parent in the form: it carries every
    // namespace in scope, and the attributes in the xml namespace it does
    // not have itself are taken from its nearest ancestor that has them.
    const bool first = depth == m_Ancestors + 1;
    ReadAttributes(attributes, depth, first);
    if (first) {
        std::set<std::string> ownXml;
        for (const Attribute& attribute : m_Attributes) {
            if (attribute.m_First == XML_NAMESPACE)
                ownXml.insert(attribute.m_Second);
        }
        for (const auto& inherited : m_InheritedXml) {
            if (ownXml.count(inherited.first) == 0)
                m_Attributes.push_back(inherited.second);
        }
        for (const auto& binding : m_InScope) {
            ++m_BindingSteps;
            const std::string& prefix = binding.first;
            const std::string& uri = m_Bindings[binding.second].m_Uri;
            if (prefix == "xml" || (prefix.empty() && uri.empty()))
                continue;
            m_Attributes.push_back({true, prefix, std::string(), prefix.empty() ? "xmlns" : "xmlns:" + prefix, uri});
        }
        if (m_Ancestors == 0) {
            for (const Attribute& attribute : m_Attributes) {
                if (attribute.m_Namespace || attribute.m_First == XML_NAMESPACE)
                    m_RootScope.push_back(attribute);
            }
        }
    }
    m_Buffer += '<';
    AppendUtf8(m_Buffer, qname, XMLString::stringLen(qname));
    AppendAttributes(m_Buffer, m_Attributes);
    Put(">");
    m_Depth = depth;
}

void CanonicalXmlWriter::AppendAttributes(std::string& out, std::vector<Attribute>& attributes)
{
    // Namespace declarations first, by the prefix they declare (the default
    // one before all); then the attributes by namespace URI (none first) and
    // local name. Byte order of UTF-8 is the order of the characters.
    std::sort(attributes.begin(), attributes.end(), [](const Attribute& a, const Attribute& b) {
        if (a.m_Namespace != b.m_Namespace)
            return a.m_Namespace;
        if (a.m_First != b.m_First)
            return a.m_First < b.m_First;
        return a.m_Second < b.m_Second;
    });
    for (const Attribute& attribute : attributes) {
        out += ' ';
        out += attribute.m_Name;
        out += "=\"";
        AppendEscaped(out, attribute.m_Value, true);
        out += '"';
    }
}

std::string CanonicalXmlWriter::InheritedByRootChild(const std::string& prefix, const std::string& uri) const
{
    std::vector<Attribute> attributes;
    for (const Attribute& attribute : m_RootScope) {
        if (!attribute.m_Namespace || attribute.m_First != prefix)
            attributes.push_back(attribute);
    }
    attributes.push_back({true, prefix, std::string(), prefix.empty() ? "xmlns" : "xmlns:" + prefix, uri});
    std::string out;
    AppendAttributes(out, attributes);
    return out;
}

void CanonicalXmlWriter::endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname)
{
    if (m_Depth <= m_Ancestors)
        return;
    --m_Depth;
    while (!m_Bindings.empty() && m_Bindings.back().m_Depth > m_Depth) {
        ++m_BindingSteps;
        const Binding& binding = m_Bindings.back();
        if (binding.m_Hidden == NONE)
            m_InScope.erase(binding.m_Prefix);
        else
            binding.m_Prefix->second = binding.m_Hidden;
        m_Bindings.pop_back();
    }
    if (m_Depth == m_Ancestors)
        m_Buffer += m_RootTail;
    m_Buffer += "</";
    AppendUtf8(m_Buffer, qname, XMLString::stringLen(qname));
    Put(">");
}

void CanonicalXmlWriter::characters(const XMLCh* const chars, const XMLSize_t length)
{
    // Outside the root there is only white space, which is not part of the form.
    if (m_Depth > m_Ancestors)
        PutText(chars, length, false);
}

void CanonicalXmlWriter::processingInstruction(const XMLCh* const target, const XMLCh* const data)
{
    // Outside the root, processing instructions are set apart from the root
    // element by a line feed.
    const bool outside = m_Depth == m_Ancestors;
    const bool afterRoot = outside && m_RootSeen;
    if (afterRoot)
        m_Buffer += '\n';
    m_Buffer += "<?";
    AppendUtf8(m_Buffer, target, XMLString::stringLen(target));
    const size_t length = XMLString::stringLen(data);
    if (length != 0) {
        m_Buffer += ' ';
        AppendUtf8(m_Buffer, data, length);
    }
    m_Buffer += "?>";
    if (outside && !afterRoot)
        m_Buffer += '\n';
    Put("");
}
