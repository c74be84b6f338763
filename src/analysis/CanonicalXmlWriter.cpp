#include "analysis/CanonicalXmlWriter.h"

#include <xercesc/sax2/Attributes.hpp>

#include <algorithm>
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

bool StartsWith(const std::string& text, const char* head)
{
    return text.compare(0, std::char_traits<char>::length(head), head) == 0;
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

void CanonicalXmlWriter::Put(const std::string& bytes)
{
    m_Buffer += bytes;
    if (m_Buffer.size() >= CHUNK)
        Flush();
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

const std::string* CanonicalXmlWriter::InScope(const std::string& prefix) const
{
    for (auto it = m_Declarations.rbegin(); it != m_Declarations.rend(); ++it) {
        if (it->m_Prefix == prefix)
            return &it->m_Uri;
    }
    return nullptr;
}

void CanonicalXmlWriter::startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                                      const Attributes& attributes)
{
    m_RootSeen = true;
    m_Attributes.clear();
    const size_t depth = m_Depth + 1;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        Attribute attribute;
        attribute.m_Name = Utf8(attributes.getQName(i));
        attribute.m_Value = Utf8(attributes.getValue(i));
        attribute.m_Namespace = attribute.m_Name == "xmlns" || StartsWith(attribute.m_Name, "xmlns:");
        if (!attribute.m_Namespace) {
            attribute.m_First = Utf8(attributes.getURI(i));
            attribute.m_Second = Utf8(attributes.getLocalName(i));
            m_Attributes.push_back(std::move(attribute));
            continue;
        }
        attribute.m_First = attribute.m_Name.size() > 6 ? attribute.m_Name.substr(6) : std::string();
        // A declaration is written only where it changes what the prefix
        // stands for; the default namespace is empty where none is declared,
        // and the xml prefix is bound everywhere without one.
        const std::string* current = InScope(attribute.m_First);
        const bool unchanged = current != nullptr ? *current == attribute.m_Value
                                                  : attribute.m_First.empty() && attribute.m_Value.empty();
        m_Declarations.push_back({attribute.m_First, attribute.m_Value, depth});
        if (!unchanged && attribute.m_First != "xml")
            m_Attributes.push_back(std::move(attribute));
    }
    if (depth == 1) {
        for (const Attribute& attribute : m_Attributes) {
            if (attribute.m_Namespace || StartsWith(attribute.m_Name, "xml:"))
                m_RootScope.push_back(attribute);
        }
    }
    m_Buffer += '<';
    m_Scratch = Utf8(qname);
    m_Buffer += m_Scratch;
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
    if (m_Depth == 0)
        return;
    --m_Depth;
    while (!m_Declarations.empty() && m_Declarations.back().m_Depth > m_Depth)
        m_Declarations.pop_back();
    if (m_Depth == 0)
        m_Buffer += m_RootTail;
    m_Buffer += "</";
    m_Scratch = Utf8(qname);
    m_Buffer += m_Scratch;
    Put(">");
}

void CanonicalXmlWriter::characters(const XMLCh* const chars, const XMLSize_t length)
{
    // Outside the root there is only white space, which is not part of the form.
    if (m_Depth != 0)
        PutText(chars, length, false);
}

void CanonicalXmlWriter::processingInstruction(const XMLCh* const target, const XMLCh* const data)
{
    // Outside the root, processing instructions are set apart from the root
    // element by a line feed.
    const bool afterRoot = m_Depth == 0 && m_RootSeen;
    if (afterRoot)
        m_Buffer += '\n';
    m_Buffer += "<?";
    m_Buffer += Utf8(target);
    const std::string text = Utf8(data);
    if (!text.empty()) {
        m_Buffer += ' ';
        m_Buffer += text;
    }
    m_Buffer += "?>";
    if (m_Depth == 0 && !afterRoot)
        m_Buffer += '\n';
    Put("");
}
