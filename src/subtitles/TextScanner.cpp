/*
 * Each read starts at m_Position, where the last one stopped, so the order of the calls spells out
 * the format: a prefix by Literal, then ReadInt, then ReadWord. The integer reads share ReadDigits
 * and differ in sign and limit. The text is held by reference and must outlive the scanner.
 */
#include "subtitles/TextScanner.h"

#include <cstdio>
#include <cstring>

bool TextScanner::IsSpace(char c)
{
    // A fixed list keeps the result independent of the locale, and bytes above 127 need no cast.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void TextScanner::SkipSpace()
{
    while (m_Position < m_Text.size() && IsSpace(m_Text[m_Position]))
        ++m_Position;
}

TextScanner::Status TextScanner::ReadDigits(uint64_t& value, uint64_t limit)
{
    const size_t start = m_Position;
    value = 0;
    bool overflow = false;
    while (m_Position < m_Text.size() && m_Text[m_Position] >= '0' && m_Text[m_Position] <= '9') {
        // Every digit is consumed, also after an overflow, so that the field
        // ends where scanf would end it.
        if (!overflow) {
            // Cannot wrap: value is at most limit here, and the callers' limits fit 32 bits. With
            // limit 4294967295, "4294967296" goes from 429496729 to 4294967296 and is refused.
            value = value * 10 + uint64_t(m_Text[m_Position] - '0');
            overflow = value > limit;
        }
        ++m_Position;
    }
    if (m_Position == start)
        return NO_NUMBER;
    return overflow ? OUT_OF_RANGE : READ;
}

TextScanner::Status TextScanner::ReadUnsigned(uint32_t& value)
{
    SkipSpace();
    const size_t start = m_Position;
    if (m_Position < m_Text.size() && m_Text[m_Position] == '+')
        ++m_Position;
    uint64_t digits = 0;
    const Status status = ReadDigits(digits, UINT32_MAX);
    if (status == NO_NUMBER) {
        // Gives back a lone sign, but not the white space before it.
        m_Position = start;
        return NO_NUMBER;
    }
    if (status == READ)
        value = uint32_t(digits);
    return status;
}

TextScanner::Status TextScanner::ReadInt(int32_t& value)
{
    SkipSpace();
    const size_t start = m_Position;
    bool negative = false;
    if (m_Position < m_Text.size() && (m_Text[m_Position] == '+' || m_Text[m_Position] == '-')) {
        negative = m_Text[m_Position] == '-';
        ++m_Position;
    }
    uint64_t digits = 0;
    // The negative side reaches one further: "-2147483648" has the digits 2147483648, negated in
    // 64 bits below.
    const Status status = ReadDigits(digits, negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX));
    if (status == NO_NUMBER) {
        m_Position = start;
        return NO_NUMBER;
    }
    // When out of range, the caller's value stays as it was though the digits are consumed.
    if (status == READ)
        value = negative ? int32_t(-int64_t(digits)) : int32_t(digits);
    return status;
}

bool TextScanner::ReadDouble(double& value)
{
    if (m_Position >= m_Text.size())
        return false;
    // The library's own reading, so that the number ends exactly where the
    // readings this value is described by end it.
    double read = 0;
    int consumed = 0;
    // %n is not counted in the result, and its count includes leading white space. A failed read
    // moves nothing.
    if (std::sscanf(m_Text.c_str() + m_Position, "%lf%n", &read, &consumed) != 1)
        return false;
    value = read;
    m_Position += size_t(consumed);
    return true;
}

bool TextScanner::ReadWord(std::string& word, size_t maxLength)
{
    SkipSpace();
    const size_t start = m_Position;
    // A longer word is split, its rest left for the next read; a maxLength of 0 always fails.
    while (m_Position < m_Text.size() && m_Position - start < maxLength && !IsSpace(m_Text[m_Position]))
        ++m_Position;
    if (m_Position == start)
        return false;
    word.assign(m_Text, start, m_Position - start);
    return true;
}

bool TextScanner::Literal(char c)
{
    if (m_Position < m_Text.size() && m_Text[m_Position] == c) {
        ++m_Position;
        return true;
    }
    return false;
}

bool TextScanner::Literal(const char* text)
{
    const size_t length = std::strlen(text);
    // The subtraction cannot wrap, as m_Position never passes the end.
    if (m_Text.size() - m_Position < length || m_Text.compare(m_Position, length, text) != 0)
        return false;
    m_Position += length;
    return true;
}
