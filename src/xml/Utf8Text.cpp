#include "xml/Utf8Text.h"

namespace {

const char32_t REPLACEMENT = 0xFFFD;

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

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

void AppendUtf8(std::string& out, const XMLCh* text, size_t length)
{
    out.reserve(out.size() + length);
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            AppendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendCodePoint(out, REPLACEMENT);
        } else {
            AppendCodePoint(out, c);
        }
    }
}

std::string Utf8(const XMLCh* text)
{
    std::string out;
    if (text) {
        size_t length = 0;
        while (text[length])
            ++length;
        AppendUtf8(out, text, length);
    }
    return out;
}
