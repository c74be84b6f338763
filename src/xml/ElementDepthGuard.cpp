/*
 * Counts the elements open in a parse while passing events to the wrapped handler, or dropping
 * them where there is none, so the depth is bounded either way. The count goes up in startElement,
 * down in endElement and back to zero in startDocument. The check comes before the forwarding, so
 * the wrapped handler never gets the start of the refused element.
 */
#include "xml/ElementDepthGuard.h"

#include <xercesc/sax/SAXException.hpp>

void ElementDepthGuard::characters(const XMLCh* const chars, const XMLSize_t length)
{
    if (m_Handler)
        m_Handler->characters(chars, length);
}

void ElementDepthGuard::endDocument()
{
    if (m_Handler)
        m_Handler->endDocument();
}

void ElementDepthGuard::endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname)
{
    // The count is unsigned: taken below 0 it would wrap, and the next start would bring it to 0,
    // one level short.
    if (m_Depth > 0)
        --m_Depth;
    if (m_Handler)
        m_Handler->endElement(uri, localname, qname);
}

void ElementDepthGuard::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length)
{
    if (m_Handler)
        m_Handler->ignorableWhitespace(chars, length);
}

void ElementDepthGuard::processingInstruction(const XMLCh* const target, const XMLCh* const data)
{
    if (m_Handler)
        m_Handler->processingInstruction(target, data);
}

void ElementDepthGuard::setDocumentLocator(const xercesc::Locator* const locator)
{
    if (m_Handler)
        m_Handler->setDocumentLocator(locator);
}

void ElementDepthGuard::startDocument()
{
    // A parse ended by the throw leaves the count at 32; without this reset the next document
    // would be refused at its first element.
    m_Depth = 0;
    if (m_Handler)
        m_Handler->startDocument();
}

void ElementDepthGuard::startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                                     const xercesc::Attributes& attributes)
{
    // Reported here, the element one level deeper than allowed has been read
    // by the library, safely; stopping now keeps it from reading any deeper.
    if (++m_Depth > MAX_DEPTH)
        throw xercesc::SAXException(TOO_DEEP);
    if (m_Handler)
        m_Handler->startElement(uri, localname, qname, attributes);
}

void ElementDepthGuard::startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri)
{
    if (m_Handler)
        m_Handler->startPrefixMapping(prefix, uri);
}

void ElementDepthGuard::endPrefixMapping(const XMLCh* const prefix)
{
    if (m_Handler)
        m_Handler->endPrefixMapping(prefix);
}

void ElementDepthGuard::skippedEntity(const XMLCh* const name)
{
    if (m_Handler)
        m_Handler->skippedEntity(name);
}
