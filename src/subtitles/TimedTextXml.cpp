/*
 * Converts and compares the parser's UTF-16 strings for the timed-text model, finds attributes by
 * namespace and local name with those helpers, and reads positions from a locator that may be
 * null.
 */
#include "subtitles/TimedTextXml.h"

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include "xml/Utf8Text.h"

namespace TimedTextXml {

std::string Utf8(const XMLCh* text, size_t length)
{
    std::string out;
    AppendUtf8(out, text, length);
    return out;
}

std::string Utf8(const XMLCh* text)
{
    return ::Utf8(text);
}

bool Equals(const XMLCh* text, const std::string& ascii)
{
    // Null counts as the empty text, so a null namespace name matches an empty `uri` in Find.
    if (!text)
        return ascii.empty();
    size_t i = 0;
    for (; i < ascii.size(); ++i) {
        // A shorter text differs here at its terminating NUL, which ends the loop before anything
        // past it is read.
        if (text[i] != XMLCh(static_cast<unsigned char>(ascii[i])))
            return false;
    }
    return text[i] == 0;
}

bool Find(const xercesc::Attributes& attributes, const std::string& uri, const char* localName, std::string& value)
{
    const std::string name = localName;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        if (Equals(attributes.getLocalName(i), name) && Equals(attributes.getURI(i), uri)) {
            // `value` is written only on a match; otherwise the caller's content stays.
            value = Utf8(attributes.getValue(i));
            return true;
        }
    }
    return false;
}

uint32_t Line(const xercesc::Locator* locator)
{
    return locator ? uint32_t(locator->getLineNumber()) : 0;
}

uint32_t Column(const xercesc::Locator* locator)
{
    return locator ? uint32_t(locator->getColumnNumber()) : 0;
}

std::string SystemId(const xercesc::Locator* locator)
{
    return locator ? Utf8(locator->getSystemId()) : std::string();
}

}  // namespace TimedTextXml
