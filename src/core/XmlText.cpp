#include "core/XmlText.h"

namespace {

void AppendHexByte(std::string& out, unsigned char byte)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Length of the well-formed UTF-8 sequence at text[i] that encodes a character
// XML 1.0 allows, or 0 when the byte there cannot be written as it is.
size_t XmlCharLength(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = byte(i);
    if (lead < 0x80)
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    const auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned second = byte(i + 1);
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (second < low || second > high || !cont(i + 2))
            return 0;
        // U+FFFE and U+FFFF are not XML characters.
        if (lead == 0xEF && second == 0xBF && byte(i + 2) >= 0xBE)
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned second = byte(i + 1);
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
        if (second < low || second > high || !cont(i + 2) || !cont(i + 3))
            return 0;
        return 4;
    }
    return 0;
}

// A byte that stands for itself wherever it appears: printable ASCII other
// than the characters an attribute value must replace.
bool IsPlainByte(unsigned char byte, bool attribute)
{
    if (byte < 0x20 || byte >= 0x7F)
        return false;
    return !attribute || (byte != '&' && byte != '<' && byte != '>' && byte != '"');
}

}  // namespace

// Appends text with every byte that XML cannot hold (control characters other
// than tab, line feed and carriage return; bytes outside a well-formed UTF-8
// character) written visibly as \xNN. Each line feed is followed by
// `newlineIndent`; in attribute mode &, <, > and " become entities.
void AppendXmlSafeText(std::string& out, const std::string& text, const std::string& newlineIndent, bool attribute)
{
    for (size_t i = 0; i < text.size();) {
        // Most text is printable ASCII with nothing to replace: taken as a run.
        size_t plain = i;
        while (plain < text.size() && IsPlainByte(static_cast<unsigned char>(text[plain]), attribute))
            ++plain;
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            continue;
        }
        const size_t length = XmlCharLength(text, i);
        if (length == 0) {
            AppendHexByte(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const char c = text[i];
        if (attribute && length == 1) {
            switch (c) {
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&quot;"; ++i; continue;
            default: break;
            }
        }
        out.append(text, i, length);
        if (c == '\n')
            out += newlineIndent;
        i += length;
    }
}

std::string XmlAttributeValue(const std::string& text)
{
    std::string out;
    AppendXmlSafeText(out, text, std::string(), true);
    return out;
}

size_t XmlAttributeLength(const std::string& text)
{
    // As AppendXmlSafeText writes it, a byte or a character at a time.
    size_t length = 0;
    for (size_t i = 0; i < text.size();) {
        if (IsPlainByte(static_cast<unsigned char>(text[i]), true)) {
            ++length;
            ++i;
            continue;
        }
        const size_t character = XmlCharLength(text, i);
        if (character == 0) {
            length += 4;  // \xNN
            ++i;
            continue;
        }
        if (character == 1) {
            switch (text[i]) {
            case '&': length += 5; break;
            case '<':
            case '>': length += 4; break;
            case '"': length += 6; break;
            default: length += 1; break;
            }
        } else {
            length += character;
        }
        i += character;
    }
    return length;
}
