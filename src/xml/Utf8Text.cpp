/*
 * Converts between UTF-16, code points and UTF-8 by bit arithmetic alone, without consulting a
 * locale. Utf8 measures a terminated text and passes it to AppendUtf8, which joins surrogate pairs
 * and encodes each code point; CollapsedUtf8 works on that result.
 */
#include "xml/Utf8Text.h"

namespace {

const char32_t REPLACEMENT = 0xFFFD;

// The first byte carries the length mark and the top bits, each further byte six bits: U+20AC
// becomes E2 82 AC.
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

void AppendUtf16(std::u16string& out, uint32_t codePoint)
{
    if (codePoint >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600, whose upper and lower ten bits give D83D and DE00.
        out.push_back(char16_t(0xD800 + ((codePoint - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    } else {
        out.push_back(char16_t(codePoint));
    }
}

void AppendUtf8(std::string& out, const XMLCh* text, size_t length)
{
    // Only a first estimate, since a unit beyond ASCII can need up to three bytes.
    out.reserve(out.size() + length);
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            AppendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            // The low surrogate has been used up with the high one.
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

std::string CollapsedUtf8(const XMLCh* text)
{
    const std::string whole = Utf8(text);
    std::string out;
    out.reserve(whole.size());
    bool pendingBlank = false;
    for (const char c : whole) {
        // XML white space is ASCII only, so UTF-8 sequences pass untouched.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A blank is owed only after some text and paid only before more, so " a  b " becomes
            // "a b".
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank)
            out.push_back(' ');
        pendingBlank = false;
        out.push_back(c);
    }
    return out;
}
