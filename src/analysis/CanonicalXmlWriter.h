#pragma once

#include <xercesc/sax2/DefaultHandler.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The inclusive canonical form (Canonical XML 1.0, without comments) of a
// whole document, or of one element and what it holds, written as a SAX2
// reader reads it: the reader must have namespaces and namespace prefixes on
// (so that the namespace declarations arrive as attributes) and no document
// type. The form is handed to the sink in pieces of at most a fixed size and
// never held whole, so a report of any size is canonicalized in the same small
// memory. The namespaces in scope are kept so that each declaration costs the
// same however many others are in scope and however many elements there are.
class CanonicalXmlWriter : public xercesc::DefaultHandler {
public:
    using Sink = std::function<void(const char* bytes, size_t length)>;

    explicit CanonicalXmlWriter(Sink sink);

    // Text that stands last in the root element, after everything the
    // document holds there: what an enveloped signature leaves of itself in
    // the canonical form, the line feeds around it.
    void SetRootTail(const std::string& text) { m_RootTail = text; }

    // The start tag of an element above the one whose form is written (a
    // signature's SignedInfo has the root and the signature element above
    // it), outermost first: nothing of it is written, but the element written
    // first then carries every namespace in scope and the attributes in the
    // xml namespace that it inherits from these.
    void EnterAncestor(const xercesc::Attributes& attributes);

    // Hands what is still buffered to the sink; called once the parse ended.
    void Flush();

    // Canonical text that the caller made itself, put where the reading
    // stands: the content of the element just started, which the parser was
    // not given.
    void PutCanonical(const char* bytes, size_t length);

    // The attributes of an element just inside the root that declares
    // `prefix` for `uri`, in the canonical form of that element alone (a
    // signature's SignedInfo): the namespaces in scope there, and the
    // attributes in the xml namespace that it inherits from the root, in
    // canonical order, each with its leading blank.
    std::string InheritedByRootChild(const std::string& prefix, const std::string& uri) const;

    // Namespace bindings made, undone or rendered whole so far: the work of
    // keeping the namespaces in scope.
    uint64_t BindingSteps() const { return m_BindingSteps; }

    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attributes) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override;

protected:
    // Elements open at the moment, the ancestors entered included; 0 outside
    // the root.
    size_t Depth() const { return m_Depth; }

private:
    struct Attribute {
        bool m_Namespace;      // a namespace declaration
        std::string m_First;   // sort keys: the prefix declared, or the attribute's namespace URI
        std::string m_Second;  // and its local name
        std::string m_Name;    // as written
        std::string m_Value;
    };
    // What a prefix stands for from the element that declared it on: the
    // latest binding of each prefix is found through `m_InScope`, and the one
    // it hides through `m_Hidden`, so that it comes back when the element ends.
    using Scope = std::map<std::string, size_t>;
    struct Binding {
        Scope::iterator m_Prefix;
        std::string m_Uri;
        size_t m_Depth;   // of the element that declares it
        size_t m_Hidden;  // the binding of the prefix before, or NONE
    };
    static constexpr size_t NONE = size_t(-1);

    void Put(const char* bytes);
    void PutText(const XMLCh* text, size_t length, bool attribute);
    static void AppendAttributes(std::string& out, std::vector<Attribute>& attributes);
    // Binds `prefix` to `uri` for the element at `depth`; true when that
    // changes what the prefix stands for there.
    bool Bind(const std::string& prefix, const std::string& uri, size_t depth);
    // The attributes of the start tag being read: namespace declarations go
    // into the scope, the others into m_Attributes, the declarations that
    // change the scope too unless `all` (the first element written, which
    // carries the whole scope).
    void ReadAttributes(const xercesc::Attributes& attributes, size_t depth, bool all);

    Sink m_Sink;
    std::string m_Buffer;
    std::string m_Scratch;
    std::string m_RootTail;
    Scope m_InScope;
    std::vector<Binding> m_Bindings;
    std::vector<Attribute> m_Attributes;
    // The attributes in the xml namespace of the ancestors entered, nearest
    // last, by local name.
    std::map<std::string, Attribute> m_InheritedXml;
    // What the root element declares and its attributes in the xml namespace.
    std::vector<Attribute> m_RootScope;
    size_t m_Ancestors = 0;
    size_t m_Depth = 0;
    bool m_RootSeen = false;
    uint64_t m_BindingSteps = 0;
};
