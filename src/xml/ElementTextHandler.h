#pragma once

#include <xercesc/sax2/DefaultHandler.hpp>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
class Locator;
XERCES_CPP_NAMESPACE_END

// Base of the content handlers that decide their rules by the innermost open
// elements (their local names; namespaces play no part) and by element texts.
// The parser hands an element's text over in pieces (it splits at entity
// references and at the ends of its buffers); the text rules must see it
// whole, so it is gathered until the element ends and then handed over once,
// white space collapsed (or, where the handler keeps it for the element,
// only trimmed at both ends), as UTF-8, while the element is still the innermost.
class ElementTextHandler : public xercesc::DefaultHandler {
public:
    void setDocumentLocator(const xercesc::Locator* const locator) override;
    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attributes) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;

    // Text beyond this many characters of one element is not kept: no rule
    // looks at more than a few thousand, and a document must not make the
    // handler hold more than a bounded piece of it.
    static constexpr size_t MAX_TEXT_LENGTH = size_t(1) << 20;

protected:
    // Before the element is pushed; `m_RootElement` is already set.
    virtual void StartElement(const std::string& name, const xercesc::Attributes& attributes);
    // The element's own text (not that of its children), when it had any: white
    // space collapsed, as UTF-8. The element is the innermost.
    virtual void ElementText(const std::string& text);
    // After its text, before the element is popped.
    virtual void EndElement(const std::string& name);
    // Whether the element's text is handed over as written between its first
    // and last characters that are not white space (a name holding a tab is
    // that name); the texts of other elements are collapsed.
    virtual bool KeepsInnerWhiteSpace(const std::string& name) const;

    // The innermost open element, the one below it and the one below that;
    // empty where there is none.
    const std::string& Innermost() const { return Below(0); }
    const std::string& ParentElement() const { return Below(1); }
    const std::string& GrandparentElement() const { return Below(2); }
    // The line on which the text being handed over began (0 without a locator).
    uint64_t TextLine() const { return m_TextLine; }
    // The parser's current line (0 without a locator).
    uint64_t CurrentLine() const;

    std::deque<std::string> m_ElementStack;
    std::string m_RootElement;
    const xercesc::Locator* m_Locator = nullptr;

private:
    const std::string& Below(size_t depth) const;

    struct OpenText {
        std::u16string m_Text;
        bool m_Seen = false;
        uint64_t m_Line = 0;
    };
    // One per open element, parallel to the stack; kept and reused as the
    // depth goes up and down, so that a long document does not allocate per element.
    std::vector<OpenText> m_Texts;
    uint64_t m_TextLine = 0;
    std::string m_Utf8;
};
