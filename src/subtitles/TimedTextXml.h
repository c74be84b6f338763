#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
class Locator;
XERCES_CPP_NAMESPACE_END

// What the timed-text model reads from the XML parser: texts of start tags
// and the parser's position. Texts are converted by the XML layer's own UTF-8
// conversion.
namespace TimedTextXml {

// The parser's UTF-16 text as UTF-8, whatever the process locale; a surrogate
// that is not part of a pair becomes U+FFFD. Null gives the empty text.
std::string Utf8(const XMLCh* text);
std::string Utf8(const XMLCh* text, size_t length);

// The parser's text equals the ASCII text, code unit for code unit.
bool Equals(const XMLCh* text, const std::string& ascii);

// The value of the attribute with this namespace name and local name; false
// when the start tag has none.
bool Find(const xercesc::Attributes& attributes, const std::string& uri, const char* localName, std::string& value);

// The locator's line and column, their low 32 bits; 0 without a locator.
uint32_t Line(const xercesc::Locator* locator);
uint32_t Column(const xercesc::Locator* locator);
// The locator's system identifier: the path of the document being parsed.
std::string SystemId(const xercesc::Locator* locator);

}  // namespace TimedTextXml
