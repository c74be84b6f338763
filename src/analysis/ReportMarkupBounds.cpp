#include "analysis/ReportMarkupBounds.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Utilities.h"

namespace {

const std::string READ_IN = "; a report is read in UTF-8, UTF-16, US-ASCII, ISO-8859-n or windows-125n";

bool StartsWith(const unsigned char* head, size_t length, const char* bytes, size_t count)
{
    return length >= count && std::memcmp(head, bytes, count) == 0;
}

bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What the XML declaration at the start of a report gives.
struct Declaration {
    bool m_Present = false;
    std::string m_Version;
    std::string m_Encoding;
    // Whether it was read to its "?>", or to what is no pseudo-attribute.
    bool m_Ended = false;
};

// The declaration at the start of `text` (after any byte order mark), read
// as far as `text` holds it: its version and encoding, empty where it gives
// none or they lie past the end of `text`.
Declaration ReadDeclaration(const std::string& text)
{
    Declaration declaration;
    static const char OPENING[] = "<?xml";
    const size_t opening = sizeof OPENING - 1;
    const size_t length = text.size();
    if (text.compare(0, opening, OPENING) != 0 || length == opening ||
        !IsSpace(static_cast<unsigned char>(text[opening])))
        return declaration;
    declaration.m_Present = true;
    bool versionRead = false;
    bool encodingRead = false;
    size_t i = opening;
    const auto skipSpace = [&] {
        while (i < length && IsSpace(static_cast<unsigned char>(text[i])))
            ++i;
    };
    for (;;) {
        skipSpace();
        const size_t name = i;
        while (i < length && IsLetter(static_cast<unsigned char>(text[i])))
            ++i;
        const std::string pseudoAttribute = text.substr(name, i - name);
        skipSpace();
        // "?>", or what is no pseudo-attribute.
        if (i == length)
            return declaration;
        if (pseudoAttribute.empty() || text[i] != '=') {
            declaration.m_Ended = true;
            return declaration;
        }
        ++i;
        skipSpace();
        if (i == length)
            return declaration;
        if (text[i] != '"' && text[i] != '\'') {
            declaration.m_Ended = true;
            return declaration;
        }
        const char quote = text[i++];
        const size_t value = i;
        while (i < length && text[i] != quote)
            ++i;
        if (i == length)
            return declaration;
        // The first of each counts.
        if (pseudoAttribute == "version" && !std::exchange(versionRead, true))
            declaration.m_Version = text.substr(value, i - value);
        else if (pseudoAttribute == "encoding" && !std::exchange(encodingRead, true))
            declaration.m_Encoding = text.substr(value, i - value);
        ++i;
    }
}

// The text of `head` from `skip` on, in which a declaration is read: its
// bytes as they are, or its 16-bit units up to the first that is not an
// ASCII character, each as that character.
std::string DeclarationText(const unsigned char* head, size_t length, size_t skip, ReportMarkupBounds::Units units)
{
    if (units == ReportMarkupBounds::Units::BYTES)
        return std::string(reinterpret_cast<const char*>(head) + std::min(skip, length),
                           reinterpret_cast<const char*>(head) + length);
    const bool little = units == ReportMarkupBounds::Units::UTF16_LE;
    std::string text;
    for (size_t i = skip; i + 2 <= length; i += 2) {
        const uint32_t c = little ? head[i] | uint32_t(head[i + 1]) << 8 : uint32_t(head[i]) << 8 | head[i + 1];
        if (c >= 0x80)
            break;
        text += char(c);
    }
    return text;
}

// Whether `upper` is `prefix` and a number from `low` to `high`, written
// without leading zeros.
bool IsNumbered(const std::string& upper, const std::string& prefix, unsigned low, unsigned high)
{
    if (upper.compare(0, prefix.size(), prefix) != 0 || upper.size() == prefix.size() ||
        upper.size() > prefix.size() + 4 || upper[prefix.size()] == '0')
        return false;
    unsigned number = 0;
    for (size_t i = prefix.size(); i < upper.size(); ++i) {
        if (upper[i] < '0' || upper[i] > '9')
            return false;
        number = number * 10 + unsigned(upper[i] - '0');
    }
    return number >= low && number <= high;
}

// The encodings that write every ASCII character as its one byte, and use no
// byte below 0x80 for any other character.
bool WritesAsciiAsBytes(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return upper == "UTF-8" || upper == "US-ASCII" || IsNumbered(upper, "ISO-8859-", 1, 16) ||
           IsNumbered(upper, "WINDOWS-", 1250, 1258);
}

}  // namespace

bool ReportMarkupBounds::ChooseEncoding(const unsigned char* head, size_t length, Encoding& encoding,
                                        std::string& refusal)
{
    encoding = Encoding();
    // A byte order mark, or the "<?" of a declaration in 16-bit units.
    size_t mark = 0;
    if (StartsWith(head, length, "\xFE\xFF", 2) || StartsWith(head, length, "\0<\0?", 4)) {
        encoding = {Units::UTF16_BE, "UTF-16BE"};
        mark = head[0] == 0xFE ? 2 : 0;
    } else if (StartsWith(head, length, "\xFF\xFE", 2) || StartsWith(head, length, "<\0?\0", 4)) {
        encoding = {Units::UTF16_LE, "UTF-16LE"};
        mark = head[0] == 0xFF ? 2 : 0;
    } else if (StartsWith(head, length, "\0\0\0<", 4) || StartsWith(head, length, "<\0\0\0", 4) ||
               StartsWith(head, length, "\0\0\xFE\xFF", 4)) {
        // "<" in 32-bit units of either order, or a 32-bit byte order mark.
        refusal = "the report is written in UCS-4" + READ_IN;
        return false;
    } else if (StartsWith(head, length, "\x4C\x6F\xA7\x94", 4)) {  // "<?xm" in EBCDIC
        refusal = "the report is written in EBCDIC" + READ_IN;
        return false;
    } else if (StartsWith(head, length, "\xEF\xBB\xBF", 3)) {
        // A UTF-8 byte order mark settles the encoding, whatever is declared.
        encoding = {Units::BYTES, "UTF-8"};
        mark = 3;
    }
    const Declaration declaration = ReadDeclaration(DeclarationText(head, length, mark, encoding.m_Units));
    if (mark == 0 && encoding.m_Units == Units::BYTES) {
        const std::string declared = declaration.m_Encoding.empty() ? "UTF-8" : declaration.m_Encoding;
        if (!WritesAsciiAsBytes(declared)) {
            refusal = "the report is written in " + QuotedText(declared) + READ_IN;
            return false;
        }
        encoding = {Units::BYTES, declared};
    }
    // The system writes XML 1.0. A parser reads a report declared 1.1 by
    // other rules (NEL and U+2028 end its lines, as line feeds do), by which
    // another document than the one other tools read has the signed form.
    if (declaration.m_Present && declaration.m_Version != "1.0" &&
        (!declaration.m_Version.empty() || declaration.m_Ended)) {
        refusal = (declaration.m_Version.empty() ? std::string("the report's XML declaration gives no version")
                                                 : "the report is declared XML version " +
                                                       QuotedText(declaration.m_Version)) +
                  "; a report is XML 1.0";
        return false;
    }
    return true;
}

ReportMarkupBounds::ReportMarkupBounds(Units units, size_t maxAttributes, uint64_t maxMarkupBytes)
    : m_Units(units), m_MaxAttributes(maxAttributes), m_MaxMarkupBytes(maxMarkupBytes)
{
}

void ReportMarkupBounds::Restart()
{
    *this = ReportMarkupBounds(m_Units, m_MaxAttributes, m_MaxMarkupBytes);
}

bool ReportMarkupBounds::Refuse(std::string reason)
{
    m_Refused = true;
    m_Refusal = std::move(reason);
    return false;
}

const char* ReportMarkupBounds::Piece(State state)
{
    switch (state) {
    case State::START_TAG:
        return "a start tag";
    case State::END_TAG:
        return "an end tag";
    case State::PROCESSING_INSTRUCTION:
        return "a processing instruction";
    case State::COMMENT:
        return "a comment";
    case State::CDATA:
        return "a CDATA section";
    case State::DECLARATION:
        return "a markup declaration";
    case State::TEXT:
    case State::OPENED:
    case State::OPENED_DECLARATION:
        break;
    }
    return "a piece of markup";
}

void ReportMarkupBounds::Quoted(uint32_t c)
{
    if (m_Quote != 0) {
        if (c == m_Quote)
            m_Quote = 0;
    } else if (c == '"' || c == '\'') {
        m_Quote = c;
    } else if (c == '>') {
        m_State = State::TEXT;
    }
}

bool ReportMarkupBounds::Step(uint32_t c)
{
    const State piece = m_State;
    switch (m_State) {
    case State::TEXT:
        if (c != '<')
            return true;
        m_State = State::OPENED;
        m_MarkupBytes = 0;
        break;
    case State::OPENED:
        m_Run = 0;
        m_Quote = 0;
        if (c == '/') {
            m_State = State::END_TAG;
        } else if (c == '?') {
            m_State = State::PROCESSING_INSTRUCTION;
        } else if (c == '!') {
            m_State = State::OPENED_DECLARATION;
            m_Opening = nullptr;
            m_Matched = 0;
        } else if (c == '>') {
            m_State = State::TEXT;
        } else {
            // The first character of the element's name.
            m_State = State::START_TAG;
            m_Attributes = 0;
        }
        break;
    case State::START_TAG:
        // Each attribute has one value.
        if (m_Quote == 0 && (c == '"' || c == '\'') && ++m_Attributes > m_MaxAttributes)
            return Refuse("the report has an element of more than " + std::to_string(m_MaxAttributes) +
                          " attributes");
        Quoted(c);
        break;
    case State::END_TAG:
        if (c == '>')
            m_State = State::TEXT;
        break;
    case State::PROCESSING_INSTRUCTION:
        if (c == '>' && m_Run != 0)
            m_State = State::TEXT;
        m_Run = c == '?';
        break;
    case State::OPENED_DECLARATION:
        if (m_Opening == nullptr)
            m_Opening = c == '-' ? "--" : c == '[' ? "[CDATA[" : "";
        if (m_Opening[m_Matched] != '\0' && c == uint32_t(m_Opening[m_Matched])) {
            if (m_Opening[++m_Matched] == '\0')
                m_State = m_Opening[0] == '-' ? State::COMMENT : State::CDATA;
        } else {
            // Any other declaration: a document type, or markup that the
            // parser does not take.
            m_State = State::DECLARATION;
            Quoted(c);
        }
        break;
    case State::COMMENT:
    case State::CDATA: {
        const uint32_t closing = m_State == State::COMMENT ? '-' : ']';
        if (c == '>' && m_Run >= 2)
            m_State = State::TEXT;
        m_Run = c == closing ? m_Run + 1 : 0;
        break;
    }
    case State::DECLARATION:
        Quoted(c);
        break;
    }
    m_MarkupBytes += m_Units == Units::BYTES ? 1 : 2;
    if (m_MarkupBytes <= m_MaxMarkupBytes)
        return true;
    return RefuseLonger(m_State == State::TEXT ? piece : m_State);
}

bool ReportMarkupBounds::RefuseLonger(State piece)
{
    return Refuse(std::string("the report has ") + Piece(piece) + " longer than " + std::to_string(m_MaxMarkupBytes) +
                  " bytes");
}

size_t ReportMarkupBounds::NextToStep(const unsigned char* bytes, size_t at, size_t length) const
{
    const auto find = [&](unsigned char c) {
        const void* found = std::memchr(bytes + at, c, length - at);
        return found != nullptr ? size_t(static_cast<const unsigned char*>(found) - bytes) : length;
    };
    switch (m_State) {
    case State::TEXT:
        return find('<');
    case State::START_TAG:
    case State::DECLARATION:
        if (m_Quote != 0)
            return find((unsigned char)m_Quote);
        while (at < length && bytes[at] != '"' && bytes[at] != '\'' && bytes[at] != '>')
            ++at;
        return at;
    case State::END_TAG:
    case State::PROCESSING_INSTRUCTION:
    case State::COMMENT:
    case State::CDATA:
        return find('>');
    case State::OPENED:
    case State::OPENED_DECLARATION:
        break;
    }
    return at;
}

bool ReportMarkupBounds::Skip(const unsigned char* bytes, size_t count, size_t& passed)
{
    if (m_State == State::TEXT || count == 0)
        return true;
    if (m_MarkupBytes + count > m_MaxMarkupBytes) {
        passed = size_t(m_MaxMarkupBytes - m_MarkupBytes);
        return RefuseLonger(m_State);
    }
    m_MarkupBytes += count;
    // What comes before a ">" decides whether it closes the piece.
    const unsigned char closing =
        m_State == State::COMMENT ? '-' : m_State == State::CDATA ? ']' : m_State == State::PROCESSING_INSTRUCTION ? '?' : 0;
    if (closing != 0) {
        size_t run = 0;
        while (run < count && bytes[count - 1 - run] == closing)
            ++run;
        m_Run = run == count ? m_Run + run : run;
    }
    return true;
}

size_t ReportMarkupBounds::PassBytes(const unsigned char* bytes, size_t length)
{
    size_t i = 0;
    while (i < length) {
        // The bytes up to the next that can end a value or a piece of markup,
        // or begin one, are skipped: only the length of the piece they are
        // in grows.
        const size_t next = NextToStep(bytes, i, length);
        size_t passed = 0;
        if (!Skip(bytes + i, next - i, passed))
            return i + passed;
        i = next;
        if (i == length)
            break;
        if (!Step(bytes[i]))
            return i;
        ++i;
    }
    return length;
}

size_t ReportMarkupBounds::PassUnits(const unsigned char* bytes, size_t length)
{
    const bool little = m_Units == Units::UTF16_LE;
    size_t i = 0;
    while (i < length) {
        // A unit that began in the bytes before was passed with them.
        const size_t start = i;
        unsigned char first;
        if (m_HasPartial) {
            first = m_Partial;
            m_HasPartial = false;
        } else {
            first = bytes[i++];
            if (i == length) {
                m_Partial = first;
                m_HasPartial = true;
                return length;
            }
        }
        const unsigned char second = bytes[i++];
        const uint32_t unit = little ? first | uint32_t(second) << 8 : uint32_t(first) << 8 | second;
        if (!Step(unit))
            return start;
    }
    return length;
}

size_t ReportMarkupBounds::Pass(const unsigned char* bytes, size_t length)
{
    if (m_Refused) {
        m_Stopped = true;
        return 0;
    }
    const size_t passed = m_Units == Units::BYTES ? PassBytes(bytes, length) : PassUnits(bytes, length);
    m_BytesPassed += passed;
    // Nothing of these bytes goes on: the parser is told the report ends.
    if (m_Refused && passed == 0)
        m_Stopped = true;
    return passed;
}
