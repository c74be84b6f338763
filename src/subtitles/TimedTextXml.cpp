#include "subtitles/TimedTextXml.h"

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>

namespace TimedTextXml {

namespace {

const char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendCodePoint(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::string Utf8(const XMLCh* text, size_t length)
{
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            AppendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            AppendCodePoint(out, IsHighSurrogate(c) || IsLowSurrogate(c) ? REPLACEMENT_CHARACTER : c);
        }
    }
    return out;
}

std::string Utf8(const XMLCh* text)
{
    if (!text)
        return std::string();
    size_t length = 0;
    while (text[length])
        ++length;
    return Utf8(text, length);
}

bool Equals(const XMLCh* text, const std::string& ascii)
{
    if (!text)
        return ascii.empty();
    size_t i = 0;
    for (; i < ascii.size(); ++i) {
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
