#pragma once

#include <xercesc/sax2/ContentHandler.hpp>

#include <cstddef>

// The content handler the XML analyzer's reader always gets: it hands every
// event on to the handler of the document (if any) and ends the parse, with
// a SAXException, when an element starts MAX_DEPTH levels deep already.
//
// The installed XML library writes past the end of its own validation state
// when an element whose namespace has a grammar starts 32 or more levels
// below elements it does not validate: a crafted document corrupts memory.
// The parse therefore never lets the library read a start tag that deep.
// The documents verified here nest a dozen levels at most.
class ElementDepthGuard : public xercesc::ContentHandler {
public:
    explicit ElementDepthGuard(xercesc::ContentHandler* handler) : m_Handler(handler) {}

    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void endDocument() override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override;
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override;
    void setDocumentLocator(const xercesc::Locator* const locator) override;
    void startDocument() override;
    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attributes) override;
    void startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) override;
    void endPrefixMapping(const XMLCh* const prefix) override;
    void skippedEntity(const XMLCh* const name) override;

    // Elements open at once; the start of one more ends the parse.
    static constexpr size_t MAX_DEPTH = 31;
    static constexpr const char* TOO_DEEP = "elements are nested more than 31 deep; the rest of the document is not read";

private:
    xercesc::ContentHandler* m_Handler;
    size_t m_Depth = 0;
};
