#pragma once

#include <xercesc/sax2/DefaultHandler.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The inclusive canonical form (Canonical XML 1.0, without comments) of a
// whole document, written as a SAX2 reader reads it: the reader must have
// namespaces and namespace prefixes on (so that the namespace declarations
// arrive as attributes) and no document type. The form is handed to the sink
// in pieces of at most a fixed size and never held whole, so a report of any
// size is canonicalized in the same small memory.
class CanonicalXmlWriter : public xercesc::DefaultHandler {
public:
    using Sink = std::function<void(const char* bytes, size_t length)>;

    explicit CanonicalXmlWriter(Sink sink);

    // Text that stands last in the root element, after everything the
    // document holds there: what an enveloped signature leaves of itself in
    // the canonical form, the line feeds around it.
    void SetRootTail(const std::string& text) { m_RootTail = text; }

    // Hands what is still buffered to the sink; called once the parse ended.
    void Flush();

    // The attributes of an element just inside the root that declares
    // `prefix` for `uri`, in the canonical form of that element alone (a
    // signature's SignedInfo): the namespaces in scope there, and the
    // attributes in the xml namespace that it inherits from the root, in
    // canonical order, each with its leading blank.
    std::string InheritedByRootChild(const std::string& prefix, const std::string& uri) const;

    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attributes) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override;

protected:
    // Elements open at the moment; 0 outside the root.
    size_t Depth() const { return m_Depth; }

private:
    struct Declaration {
        std::string m_Prefix;  // empty for the default namespace
        std::string m_Uri;
        size_t m_Depth;        // of the element that declares it
    };
    struct Attribute {
        bool m_Namespace;      // a namespace declaration
        std::string m_First;   // sort keys: the prefix declared, or the attribute's namespace URI
        std::string m_Second;  // and its local name
        std::string m_Name;    // as written
        std::string m_Value;
    };

    void Put(const std::string& bytes);
    void Put(const char* bytes);
    void PutText(const XMLCh* text, size_t length, bool attribute);
    static void AppendAttributes(std::string& out, std::vector<Attribute>& attributes);
    // The namespace URI the prefix stands for where the element now starting
    // is; null when the prefix is not bound.
    const std::string* InScope(const std::string& prefix) const;

    Sink m_Sink;
    std::string m_Buffer;
    std::string m_Scratch;
    std::string m_RootTail;
    std::vector<Declaration> m_Declarations;
    std::vector<Attribute> m_Attributes;
    // What the root element declares and its attributes in the xml namespace.
    std::vector<Attribute> m_RootScope;
    size_t m_Depth = 0;
    bool m_RootSeen = false;
};
