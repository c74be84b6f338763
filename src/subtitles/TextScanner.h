#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the numbers and words of a timed-text attribute value from left to
// right, the way the C scanf conversions that describe these values read
// them: white space before a number or a word is skipped, a word runs to the
// next white space, a literal character must stand exactly where it is
// expected. Unlike scanf, an integer that does not fit its field is refused
// instead of wrapping, and unsigned fields take no minus sign (a negative
// count would wrap into a huge one).
class TextScanner {
public:
    enum Status { READ, NO_NUMBER, OUT_OF_RANGE };

    // Style values are read again for every element that refers to them;
    // a value longer than this is no length, colour or outline of any
    // document and is taken as unreadable without being scanned.
    static constexpr size_t MAX_READ_LENGTH = 1024;

    explicit TextScanner(const std::string& text) : m_Text(text) {}

    static bool Readable(const std::string& text) { return text.size() <= MAX_READ_LENGTH; }
    // As much of a value as a finding's detail can show (2047 characters),
    // so that a huge value is not formatted whole for every finding about it.
    static std::string Excerpt(const std::string& text) { return text.substr(0, 2047); }

    // %u: an optional '+' and decimal digits.
    Status ReadUnsigned(uint32_t& value);
    // %d: an optional sign and decimal digits.
    Status ReadInt(int32_t& value);
    // %lf, as the C library reads it (so "2em" reads as 2 and leaves "m",
    // the letter e taken for an exponent marker). Infinities and NaN are
    // read as the library reads them; callers check what they may take.
    bool ReadDouble(double& value);
    // %Ns: up to maxLength characters that are not white space, at least one.
    bool ReadWord(std::string& word, size_t maxLength);
    // The character must be the next one; nothing is skipped before it.
    bool Literal(char c);
    bool Literal(const char* text);

    size_t Position() const { return m_Position; }
    bool AtEnd() const { return m_Position >= m_Text.size(); }

    static bool IsSpace(char c);

private:
    void SkipSpace();
    // Reads digits into value; OUT_OF_RANGE once value would pass limit.
    Status ReadDigits(uint64_t& value, uint64_t limit);

    const std::string& m_Text;
    size_t m_Position = 0;
};
