#include "xml/MarkupBounds.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Utilities.h"
#include "xml/EncodingProbe.h"
#include "xml/Utf8Text.h"

namespace {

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

// The declaration at the start of `text` (after any byte order mark), read
// as far as `text` holds it: its version and encoding, empty where it gives
// none or they lie past the end of `text`.
MarkupBounds::Declaration ReadDeclaration(const std::string& text)
{
    MarkupBounds::Declaration declaration;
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
std::string DeclarationText(const unsigned char* head, size_t length, size_t skip, MarkupBounds::Units units)
{
    if (units == MarkupBounds::Units::BYTES)
        return std::string(reinterpret_cast<const char*>(head) + std::min(skip, length),
                           reinterpret_cast<const char*>(head) + length);
    const bool little = units == MarkupBounds::Units::UTF16_LE;
    std::string text;
    for (size_t i = skip; i + 2 <= length; i += 2) {
        const uint32_t c = little ? head[i] | uint32_t(head[i + 1]) << 8 : uint32_t(head[i]) << 8 | head[i + 1];
        if (c >= 0x80)
            break;
        text += char(c);
    }
    return text;
}

}  // namespace

namespace {

// What a byte is to a name of a start tag outside its values.
enum class NameByte : unsigned char { NAME, SEPARATOR, STOP };

struct NameBytes {
    constexpr NameBytes() : m_Kind()
    {
        for (const unsigned char c : {' ', '\t', '\r', '\n', '=', '/'})
            m_Kind[c] = NameByte::SEPARATOR;
        for (const unsigned char c : {'"', '\'', '>'})
            m_Kind[c] = NameByte::STOP;
    }
    NameByte m_Kind[256];
};

constexpr NameBytes NAME_BYTES;

}  // namespace

bool MarkupBounds::ChooseEncoding(const unsigned char* head, size_t length, const std::string& noun,
                                  Encoding& encoding, std::string& refusal)
{
    Declaration declaration;
    return ChooseEncoding(head, length, noun, encoding, declaration, refusal);
}

bool MarkupBounds::ChooseEncoding(const unsigned char* head, size_t length, const std::string& noun,
                                  Encoding& encoding, Declaration& declaration, std::string& refusal)
{
    const std::string readIn = "; a " + noun + " is read in UTF-8, UTF-16 or a single-byte encoding that extends ASCII";
    encoding = Encoding();
    declaration = Declaration();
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
        refusal = "the " + noun + " is written in UCS-4" + readIn;
        return false;
    } else if (StartsWith(head, length, "\x4C\x6F\xA7\x94", 4)) {  // "<?xm" in EBCDIC
        refusal = "the " + noun + " is written in EBCDIC" + readIn;
        return false;
    } else if (StartsWith(head, length, "\xEF\xBB\xBF", 3)) {
        // A UTF-8 byte order mark settles the encoding, whatever is declared.
        encoding = {Units::BYTES, "UTF-8", true};
        mark = 3;
    }
    declaration = ReadDeclaration(DeclarationText(head, length, mark, encoding.m_Units));
    if (mark == 0 && encoding.m_Units == Units::BYTES) {
        const std::string declared = declaration.m_Encoding.empty() ? "UTF-8" : declaration.m_Encoding;
        // Read in the parser's converter of that name, by whichever of its
        // names the document gives.
        const EncodingProbe::Reading& reading = EncodingProbe::Read(declared);
        const EncodingProbe::Verdict verdict = reading.m_Verdict;
        switch (verdict) {
        case EncodingProbe::Verdict::UTF_8:
        case EncodingProbe::Verdict::BYTES:
            break;
        case EncodingProbe::Verdict::UNKNOWN:
            refusal = "the " + noun + " is written in " + QuotedText(declared) + ", an encoding the XML parser does not know";
            return false;
        case EncodingProbe::Verdict::UNITS_16:
        case EncodingProbe::Verdict::UNITS_32:
            refusal = "the " + noun + " declares " + QuotedText(declared) + ", an encoding of " +
                      (verdict == EncodingProbe::Verdict::UNITS_16 ? "16" : "32") +
                      "-bit units, but is written in 8-bit bytes";
            return false;
        case EncodingProbe::Verdict::OTHER:
            refusal = "the " + noun + " is written in " + QuotedText(declared) + readIn;
            return false;
        }
        encoding = {Units::BYTES, declared, verdict == EncodingProbe::Verdict::UTF_8, reading.m_HighBytes};
    }
    return true;
}

MarkupBounds::MarkupBounds(const Encoding& encoding, const Limits& limits, const std::string& noun)
    : MarkupBounds(encoding.m_Units, limits, noun)
{
    m_Utf8 = encoding.m_Utf8;
    m_HighBytes = encoding.m_HighBytes;
}

MarkupBounds::MarkupBounds(Units units, const Limits& limits, const std::string& noun)
    : m_Units(units), m_Limits(limits), m_Noun(noun)
{
    DistinctNames::Name name;
    name.Begin();
    AddAscii(name, "xmlns");
    m_Default = name.Identity();
}

size_t MarkupBounds::UnitBytes(uint32_t c, unsigned char (&unit)[2]) const
{
    unit[0] = static_cast<unsigned char>(c);
    unit[1] = static_cast<unsigned char>(c >> 8);
    return m_Units == Units::BYTES ? 1 : 2;
}

void MarkupBounds::AddAscii(DistinctNames::Name& name, const char* text) const
{
    for (; *text != '\0'; ++text) {
        unsigned char unit[2];
        name.Add(unit, UnitBytes(uint32_t(*text), unit));
    }
}

void MarkupBounds::Restart()
{
    m_Scan = Scan();
}

bool MarkupBounds::Refuse(Bound bound, std::string reason)
{
    m_Scan.m_Bound = bound;
    m_Scan.m_Refusal = std::move(reason);
    return false;
}

const char* MarkupBounds::Piece(State state)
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

void MarkupBounds::Quoted(uint32_t c)
{
    Scan& s = m_Scan;
    if (s.m_Quote != 0) {
        if (c == s.m_Quote)
            s.m_Quote = 0;
    } else if (c == '"' || c == '\'') {
        s.m_Quote = c;
    } else if (c == '>') {
        s.m_State = State::TEXT;
    }
}

bool MarkupBounds::NameIsDeclaration() const
{
    // "xmlns" itself, or a prefix after "xmlns:".
    const Scan& s = m_Scan;
    if (s.m_NameLength == 5)
        return std::memcmp(s.m_Name, "xmlns", 5) == 0;
    return s.m_NameLength > 5 && std::memcmp(s.m_Name, "xmlns:", 6) == 0;
}

bool MarkupBounds::StepStartTag(uint32_t c)
{
    Scan& s = m_Scan;
    if (s.m_Quote != 0) {
        if (c == s.m_Quote) {
            s.m_Quote = 0;
            s.m_Last = c;
            if (std::exchange(s.m_DeclarationValue, false)) {
                s.m_Bindings.back().m_Space = s.m_Value.Length() == 0 ? 0 : s.m_Value.Hash();
                s.m_Resolved = false;
            }
        } else if (s.m_DeclarationValue) {
            unsigned char unit[2];
            s.m_Value.Add(unit, UnitBytes(c, unit));
        }
        return true;
    }
    if (c == '"' || c == '\'') {
        if (!EndName())
            return false;
        // Each attribute has one value.
        if (++s.m_Attributes > m_Limits.m_Attributes)
            return Refuse(Bound::ATTRIBUTES, "the " + m_Noun + " has an element of more than " +
                                                 std::to_string(m_Limits.m_Attributes) + " attributes");
        if (Nesting() && NameIsDeclaration()) {
            if (m_Limits.m_Declarations != 0 && s.m_InForce + ++s.m_TagDeclarations > m_Limits.m_Declarations)
                return Refuse(Bound::DECLARATIONS, "the " + m_Noun + " has more than " +
                                                       std::to_string(m_Limits.m_Declarations) +
                                                       " namespace declarations in force at once");
            if (m_Limits.m_Declarations == 0)
                ++s.m_TagDeclarations;
            // Its value follows, as written: the namespace of the elements
            // whose prefix it binds.
            if (m_Limits.m_Names != 0) {
                s.m_Bindings.push_back({s.m_Names.Given().Identity(), 0});
                s.m_Resolved = false;
                s.m_Value.Begin();
                s.m_DeclarationValue = true;
            }
        }
        s.m_Quote = c;
        s.m_NameEnded = true;
        s.m_Last = c;
        return true;
    }
    if (c == '>') {
        if (!EndStartTag())
            return false;
        s.m_State = State::TEXT;
        return true;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=' || c == '/') {
        if (!EndName())
            return false;
        s.m_NameEnded = true;
    } else {
        if (s.m_NameEnded) {
            s.m_NameLength = 0;
            s.m_NameEnded = false;
            BeginName(c);
        } else {
            AddToName(c);
        }
        if (s.m_NameLength < sizeof s.m_Name)
            s.m_Name[s.m_NameLength] = c < 0x80 ? char(c) : '\0';
        ++s.m_NameLength;
    }
    s.m_Last = c;
    return true;
}

void MarkupBounds::BeginElement()
{
    Scan& s = m_Scan;
    if (m_Limits.m_Names == 0)
        return;
    s.m_ElementName = true;
    s.m_Prefixed = false;
    s.m_Prefix.Begin();
    AddAscii(s.m_Prefix, "xmlns:");
    BeginLocalName();
}

void MarkupBounds::BeginLocalName()
{
    Scan& s = m_Scan;
    s.m_Local.Begin();
    s.m_LocalHash = 0;
    s.m_Wanted = 0;
}

void MarkupBounds::ElementUnit(uint32_t c)
{
    if (m_Units == Units::BYTES) {
        const unsigned char byte = static_cast<unsigned char>(c);
        ElementBytes(&byte, 1);
        return;
    }
    Scan& s = m_Scan;
    if (!s.m_Prefixed && c == ':') {
        s.m_Prefixed = true;
        BeginLocalName();
        return;
    }
    unsigned char unit[2];
    UnitBytes(c, unit);
    // Until a ":" comes, what may be the prefix is the local name too.
    if (!s.m_Prefixed)
        s.m_Prefix.Add(unit, 2);
    s.m_Local.Add(unit, 2);
    if (m_Limits.m_ChainedNames != 0)
        HashUnit(c);
}

void MarkupBounds::ElementBytes(const unsigned char* bytes, size_t count)
{
    Scan& s = m_Scan;
    if (!s.m_Prefixed) {
        const void* colon = std::memchr(bytes, ':', count);
        const size_t before = colon != nullptr ? size_t(static_cast<const unsigned char*>(colon) - bytes) : count;
        s.m_Prefix.Add(bytes, before);
        if (colon != nullptr) {
            s.m_Prefixed = true;
            BeginLocalName();
            bytes += before + 1;
            count -= before + 1;
        }
    }
    s.m_Local.Add(bytes, count);
    if (m_Limits.m_ChainedNames == 0)
        return;
    for (size_t k = 0; k < count; ++k)
        HashByte(bytes[k]);
}

void MarkupBounds::HashUnit(uint32_t unit)
{
    m_Scan.m_LocalHash = ElementPool::Hash(m_Scan.m_LocalHash, unit);
}

void MarkupBounds::HashCharacter(uint32_t c)
{
    // One unit, or two from U+10000 on: held in the string itself.
    std::u16string units;
    AppendUtf16(units, c);
    for (const char16_t unit : units)
        HashUnit(unit);
}

void MarkupBounds::HashByte(unsigned char byte)
{
    Scan& s = m_Scan;
    if (byte < 0x80) {
        s.m_Wanted = 0;
        HashUnit(byte);
    } else if (!m_Utf8) {
        HashCharacter(m_HighBytes != nullptr ? m_HighBytes[byte - 0x80] : byte);
    } else if (byte >= 0xC0) {
        // The first of two, three or four bytes: its bits after the count.
        s.m_Wanted = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        s.m_Character = byte & (0x3F >> s.m_Wanted);
    } else if (s.m_Wanted != 0) {
        s.m_Character = s.m_Character << 6 | (byte & 0x3F);
        if (--s.m_Wanted == 0)
            HashCharacter(s.m_Character);
    }
    // Bytes that are not UTF-8 stop the parser at the name: they are left
    // out of it here.
}

void MarkupBounds::StartName(uint32_t c)
{
    Scan& s = m_Scan;
    s.m_Name[0] = c < 0x80 ? char(c) : '\0';
    s.m_NameLength = 1;
    s.m_NameEnded = false;
    BeginName(c);
}

void MarkupBounds::BeginName(uint32_t c)
{
    if (m_Limits.m_Names == 0)
        return;
    m_Scan.m_Names.Begin();
    AddToName(c);
}

void MarkupBounds::AddToName(uint32_t c)
{
    if (m_Limits.m_Names == 0)
        return;
    unsigned char unit[2];
    m_Scan.m_Names.Add(unit, UnitBytes(c, unit));
    if (m_Scan.m_ElementName)
        ElementUnit(c);
}

inline bool MarkupBounds::EndName()
{
    Scan& s = m_Scan;
    if (m_Limits.m_Names == 0 || s.m_NameEnded)
        return true;
    // Ended once, whatever ends it next.
    s.m_NameEnded = true;
    return CountName();
}

inline bool MarkupBounds::CountName()
{
    Scan& s = m_Scan;
    // The element's namespace is known at the end of its start tag.
    if (s.m_ElementName) {
        s.m_ElementName = false;
        return true;
    }
    return !s.m_Names.End() || NamesCounted() <= m_Limits.m_Names || RefuseNames();
}

bool MarkupBounds::RefuseChainedNames()
{
    return Refuse(Bound::CHAINED_NAMES, "the " + m_Noun + " has more than " + std::to_string(m_Limits.m_ChainedNames) +
                                            " distinct local names of elements that fall in one of the XML parser's " +
                                            std::to_string(ElementPool::CHAINS) + " chains of them");
}

bool MarkupBounds::RefuseChainWalk()
{
    return Refuse(Bound::CHAIN_WALK, "the " + m_Noun + " has elements that the XML parser looks up along more than " +
                                         std::to_string(m_Limits.m_ChainWalk) +
                                         " elements of their chains each, on average");
}

bool MarkupBounds::RefuseNames()
{
    return Refuse(Bound::NAMES, "the " + m_Noun + " has more than " + std::to_string(m_Limits.m_Names) +
                                    " distinct names of elements in their namespaces and of attributes");
}

void MarkupBounds::GiveName(const unsigned char* bytes, size_t count, bool whole)
{
    Scan& s = m_Scan;
    if (whole)
        s.m_Names.Begin();
    s.m_Names.Add(bytes, count);
    if (s.m_ElementName)
        ElementBytes(bytes, count);
}

bool MarkupBounds::NameEnds(const unsigned char* bytes, size_t count, bool whole)
{
    GiveName(bytes, count, whole);
    return CountName();
}

bool MarkupBounds::CountElement()
{
    Scan& s = m_Scan;
    // Bound by the declaration of its prefix nearest to it: on its own tag,
    // then on the elements it is in, inward out.
    const DistinctNames::Name::Id declared = s.m_Prefixed ? s.m_Prefix.Identity() : m_Default;
    if (!s.m_Resolved || !(s.m_Resolution.m_Declared == declared)) {
        s.m_Resolution = {declared, 0};
        for (size_t k = s.m_Bindings.size(); k-- > 0;) {
            if (s.m_Bindings[k].m_Declared == declared) {
                s.m_Resolution.m_Space = s.m_Bindings[k].m_Space;
                break;
            }
        }
        s.m_Resolved = true;
    }
    const uint64_t space = s.m_Resolution.m_Space;
    if (m_Limits.m_ChainedNames == 0)
        return !s.m_Pool.Add(s.m_Local, space, 0) || NamesCounted() <= m_Limits.m_Names || RefuseNames();
    const size_t chain = size_t(s.m_LocalHash % ElementPool::CHAINS);
    if (s.m_Pool.Add(s.m_Local, space, chain)) {
        if (NamesCounted() > m_Limits.m_Names)
            return RefuseNames();
        if (m_Pooled != nullptr)
            m_Pooled->Add(s.m_Local, space, chain);
        if (s.m_Pool.MostLocalNames() > m_Limits.m_ChainedNames)
            return RefuseChainedNames();
    } else {
        // Its look-up walks its chain as far as its own element: the
        // elements pooled after it, counted here as all of the chain. The
        // look-ups that pool an element walk no more than the elements
        // pooled, which the bound on names holds.
        s.m_Walked += s.m_Pool.ElementsOf(chain);
    }
    ++s.m_ElementsMet;
    return m_Limits.m_ChainWalk == 0 || s.m_Walked <= m_Limits.m_ChainWalk * s.m_ElementsMet || RefuseChainWalk();
}

inline bool MarkupBounds::EndStartTag()
{
    Scan& s = m_Scan;
    if (!EndName())
        return false;
    if (m_Limits.m_Names != 0 && !CountElement())
        return false;
    // The element is a child of the one open, kept by the parser until that
    // one ends, in the room of its level.
    if (m_Limits.m_Children != 0 && s.m_Depth < MAX_LEVELS) {
        Level& level = s.m_Levels[size_t(s.m_Depth)];
        if (++level.m_Children > level.m_Most) {
            level.m_Most = level.m_Children;
            if (!HoldChild())
                return false;
        }
    }
    // Open elements matter only to the declarations in force (and the
    // namespaces of elements) and the children held.
    if (s.m_Last == '/' || !Nesting()) {
        // Its declarations end with it.
        if (s.m_Bindings.size() > s.m_InForce) {
            s.m_Bindings.resize(s.m_InForce);
            s.m_Resolved = false;
        }
        return true;
    }
    ++s.m_Depth;
    if (s.m_Depth < MAX_LEVELS)
        s.m_Levels[size_t(s.m_Depth)].m_Children = 0;
    if (s.m_TagDeclarations != 0) {
        s.m_Declaring.push_back({s.m_Depth, s.m_TagDeclarations});
        s.m_InForce += s.m_TagDeclarations;
    }
    return true;
}

bool MarkupBounds::HoldChild()
{
    return ++m_Scan.m_ChildrenHeld <= m_Limits.m_Children || RefuseChildren();
}

bool MarkupBounds::RefuseChildren()
{
    return Refuse(Bound::CHILDREN, "the " + m_Noun + " has more than " + std::to_string(m_Limits.m_Children) +
                                       " children of elements, counting at each level of nesting those of the "
                                       "element there that has the most");
}

inline void MarkupBounds::EndEndTag()
{
    Scan& s = m_Scan;
    if (!Nesting() || s.m_Depth == 0)
        return;
    if (!s.m_Declaring.empty() && s.m_Declaring.back().m_Depth == s.m_Depth) {
        s.m_InForce -= s.m_Declaring.back().m_Declarations;
        s.m_Declaring.pop_back();
        if (s.m_Bindings.size() > s.m_InForce) {
            s.m_Bindings.resize(s.m_InForce);
            s.m_Resolved = false;
        }
    }
    --s.m_Depth;
}

bool MarkupBounds::Step(uint32_t c)
{
    Scan& s = m_Scan;
    const uint64_t unit = m_Units == Units::BYTES ? 1 : 2;
    const State piece = s.m_State;
    switch (s.m_State) {
    case State::TEXT:
        if (c != '<') {
            s.m_TextBytes += unit;
            if (m_Limits.m_TextBytes != 0 && s.m_TextBytes > m_Limits.m_TextBytes)
                return RefuseText();
            return true;
        }
        s.m_State = State::OPENED;
        s.m_MarkupBytes = 0;
        break;
    case State::OPENED:
        s.m_Run = 0;
        s.m_Quote = 0;
        if (c == '/') {
            s.m_State = State::END_TAG;
            s.m_TextBytes = 0;
        } else if (c == '?') {
            s.m_State = State::PROCESSING_INSTRUCTION;
        } else if (c == '!') {
            s.m_State = State::OPENED_DECLARATION;
            s.m_Opening = nullptr;
            s.m_Matched = 0;
        } else if (c == '>') {
            s.m_State = State::TEXT;
        } else {
            // The first character of the element's name.
            s.m_State = State::START_TAG;
            s.m_Attributes = 0;
            s.m_TagDeclarations = 0;
            BeginElement();
            StartName(c);
            s.m_Last = c;
            s.m_TextBytes = 0;
        }
        break;
    case State::START_TAG:
        if (!StepStartTag(c))
            return false;
        break;
    case State::END_TAG:
        if (c == '>') {
            EndEndTag();
            s.m_State = State::TEXT;
        }
        break;
    case State::PROCESSING_INSTRUCTION:
        if (c == '>' && s.m_Run != 0)
            s.m_State = State::TEXT;
        s.m_Run = c == '?';
        break;
    case State::OPENED_DECLARATION:
        if (s.m_Opening == nullptr)
            s.m_Opening = c == '-' ? "--" : c == '[' ? "[CDATA[" : "";
        if (s.m_Opening[s.m_Matched] != '\0' && c == uint32_t(s.m_Opening[s.m_Matched])) {
            if (s.m_Opening[++s.m_Matched] == '\0')
                s.m_State = s.m_Opening[0] == '-' ? State::COMMENT : State::CDATA;
        } else {
            // Any other declaration: a document type, or markup that the
            // parser does not take.
            s.m_State = State::DECLARATION;
            Quoted(c);
        }
        break;
    case State::COMMENT:
    case State::CDATA: {
        const uint32_t closing = s.m_State == State::COMMENT ? '-' : ']';
        if (c == '>' && s.m_Run >= 2)
            s.m_State = State::TEXT;
        s.m_Run = c == closing ? s.m_Run + 1 : 0;
        // A CDATA section is text of the element it is in.
        if (piece == State::CDATA) {
            s.m_TextBytes += unit;
            if (m_Limits.m_TextBytes != 0 && s.m_TextBytes > m_Limits.m_TextBytes)
                return RefuseText();
        }
        break;
    }
    case State::DECLARATION:
        if (c == '[' && s.m_Quote == 0 && !m_Limits.m_InternalSubset)
            return Refuse(Bound::INTERNAL_SUBSET, "the " + m_Noun + " has a document type declaration with "
                                                  "declarations of its own, whose markup no bound follows");
        Quoted(c);
        break;
    }
    s.m_MarkupBytes += unit;
    if (s.m_MarkupBytes <= m_Limits.m_MarkupBytes)
        return true;
    return RefuseLonger(s.m_State == State::TEXT ? piece : s.m_State);
}

bool MarkupBounds::RefuseLonger(State piece)
{
    return Refuse(Bound::MARKUP, "the " + m_Noun + " has " + Piece(piece) + " longer than " +
                                     std::to_string(m_Limits.m_MarkupBytes) + " bytes");
}

bool MarkupBounds::RefuseText()
{
    return Refuse(Bound::TEXT, "the " + m_Noun + " has a text longer than " + std::to_string(m_Limits.m_TextBytes) +
                                   " bytes between two tags");
}

inline size_t MarkupBounds::NextToStep(const unsigned char* bytes, size_t at, size_t length) const
{
    const Scan& s = m_Scan;
    const auto find = [&](unsigned char c) {
        const void* found = std::memchr(bytes + at, c, length - at);
        return found != nullptr ? size_t(static_cast<const unsigned char*>(found) - bytes) : length;
    };
    switch (s.m_State) {
    case State::TEXT:
        return find('<');
    case State::START_TAG:
        // Outside values, the names are taken by TakeNames.
        return s.m_Quote != 0 ? find((unsigned char)s.m_Quote) : at;
    case State::DECLARATION:
        if (s.m_Quote != 0)
            return find((unsigned char)s.m_Quote);
        while (at < length && bytes[at] != '"' && bytes[at] != '\'' && bytes[at] != '>' && bytes[at] != '[')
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

bool MarkupBounds::Skip(const unsigned char* bytes, size_t count, size_t& passed)
{
    Scan& s = m_Scan;
    if (count == 0)
        return true;
    const bool text = s.m_State == State::TEXT || s.m_State == State::CDATA;
    if (text && m_Limits.m_TextBytes != 0 && s.m_TextBytes + count > m_Limits.m_TextBytes) {
        // Where the markup bound comes first, it is the one passed.
        const uint64_t room = m_Limits.m_TextBytes - s.m_TextBytes;
        if (s.m_State == State::TEXT || s.m_MarkupBytes + room <= m_Limits.m_MarkupBytes) {
            passed = size_t(room);
            return RefuseText();
        }
    }
    if (s.m_State == State::TEXT) {
        s.m_TextBytes += count;
        return true;
    }
    if (s.m_MarkupBytes + count > m_Limits.m_MarkupBytes) {
        passed = size_t(m_Limits.m_MarkupBytes - s.m_MarkupBytes);
        return RefuseLonger(s.m_State);
    }
    s.m_MarkupBytes += count;
    if (text)
        s.m_TextBytes += count;
    if (s.m_DeclarationValue)
        s.m_Value.Add(bytes, count);
    // What comes before a ">" decides whether it closes the piece.
    const unsigned char closing = s.m_State == State::COMMENT                  ? '-'
                                  : s.m_State == State::CDATA                  ? ']'
                                  : s.m_State == State::PROCESSING_INSTRUCTION ? '?'
                                                                               : 0;
    if (closing != 0) {
        size_t run = 0;
        while (run < count && bytes[count - 1 - run] == closing)
            ++run;
        s.m_Run = run == count ? s.m_Run + run : run;
    }
    return true;
}

size_t MarkupBounds::TakeNames(const unsigned char* bytes, size_t at, size_t length)
{
    // One pass over the names, white space and "=" between the values: only
    // where the last name begins and ends is kept, and its first characters
    // are taken once the pass is over.
    Scan& s = m_Scan;
    bool ended = s.m_NameEnded;
    bool beganHere = false;
    size_t begin = at;
    size_t end = at;
    size_t j = at;
    // Each name is counted as it ends, its bytes given whole from `from`
    // where it began in these bytes (the element's name at the byte before
    // `at`, where PassBytes took its first), or from `at` on for one that
    // began in the bytes before.
    const bool counted = m_Limits.m_Names != 0;
    bool whole = std::exchange(s.m_NameFromByteBefore, false);
    size_t from = whole ? at - 1 : at;
    for (; j < length; ++j) {
        const NameByte kind = NAME_BYTES.m_Kind[bytes[j]];
        if (kind == NameByte::STOP)
            break;
        if (kind == NameByte::SEPARATOR) {
            if (!ended) {
                ended = true;
                if (counted && !NameEnds(bytes + from, j - from, whole))
                    return j;
                end = j;
            }
        } else if (ended) {
            ended = false;
            beganHere = true;
            begin = j;
            from = j;
            whole = true;
        }
    }
    if (counted && !ended)
        GiveName(bytes + from, j - from, whole);
    if (beganHere)
        s.m_NameLength = 0;
    if (beganHere || !s.m_NameEnded) {
        // Only a name that begins with "x" can be a declaration's, and a
        // byte beyond ASCII is no character of "xmlns:" either way.
        const size_t count = (ended ? end : j) - begin;
        if (count != 0 && s.m_NameLength < sizeof s.m_Name) {
            if (s.m_NameLength == 0 && bytes[begin] != 'x') {
                s.m_Name[0] = '\0';
            } else if (s.m_NameLength == 0 || s.m_Name[0] == 'x') {
                for (size_t k = 0; k < count && s.m_NameLength + k < sizeof s.m_Name; ++k)
                    s.m_Name[s.m_NameLength + k] = char(bytes[begin + k]);
            }
        }
        s.m_NameLength += count;
    }
    s.m_NameEnded = ended;
    if (j > at)
        s.m_Last = bytes[j - 1];
    return j;
}

size_t MarkupBounds::PassBytes(const unsigned char* bytes, size_t length)
{
    Scan& s = m_Scan;
    size_t i = 0;
    while (i < length) {
        // The bytes up to the next that can end a value or a piece of markup,
        // or begin one, are skipped: only the length of the piece they are
        // in grows (and, between the values of a start tag, the name read).
        const bool names = s.m_State == State::START_TAG && s.m_Quote == 0;
        const size_t next = names ? TakeNames(bytes, i, length) : NextToStep(bytes, i, length);
        size_t passed = 0;
        if (!Skip(bytes + i, next - i, passed))
            return i + passed;
        // A name past the bound on names, which ends there.
        if (names && Refused())
            return next;
        i = next;
        if (i == length)
            break;
        // The "<" of a tag and the character after it, as Step takes them,
        // without its two calls: every element has two tags.
        if (s.m_State == State::TEXT && i + 1 < length && m_Limits.m_MarkupBytes >= 2) {
            const unsigned char c = bytes[i + 1];
            if (c == '/') {
                s.m_State = State::END_TAG;
                s.m_Run = 0;
                s.m_Quote = 0;
                s.m_MarkupBytes = 2;
                s.m_TextBytes = 0;
                i += 2;
                continue;
            }
            if (c != '?' && c != '!' && c != '>') {
                s.m_State = State::START_TAG;
                s.m_Run = 0;
                s.m_Quote = 0;
                s.m_Attributes = 0;
                s.m_TagDeclarations = 0;
                s.m_TextBytes = 0;
                BeginElement();
                // The element's name is counted from here, whole where it
                // ends in these bytes.
                if (i + 2 < length) {
                    s.m_Name[0] = char(c);
                    s.m_NameLength = 1;
                    s.m_NameEnded = false;
                    s.m_NameFromByteBefore = true;
                } else {
                    StartName(c);
                }
                s.m_Last = c;
                s.m_MarkupBytes = 2;
                i += 2;
                continue;
            }
        }
        // And the ">" that ends a tag.
        if (bytes[i] == '>' && s.m_Quote == 0 && (s.m_State == State::START_TAG || s.m_State == State::END_TAG) &&
            s.m_MarkupBytes < m_Limits.m_MarkupBytes) {
            if (s.m_State == State::START_TAG && !EndStartTag())
                return i;
            if (s.m_State == State::END_TAG)
                EndEndTag();
            ++s.m_MarkupBytes;
            s.m_State = State::TEXT;
            ++i;
            continue;
        }
        if (!Step(bytes[i]))
            return i;
        ++i;
    }
    return length;
}

size_t MarkupBounds::PassUnits(const unsigned char* bytes, size_t length)
{
    Scan& s = m_Scan;
    const bool little = m_Units == Units::UTF16_LE;
    size_t i = 0;
    while (i < length) {
        // A unit that began in the bytes before was passed with them.
        const size_t start = i;
        unsigned char first;
        if (s.m_HasPartial) {
            first = s.m_Partial;
            s.m_HasPartial = false;
        } else {
            first = bytes[i++];
            if (i == length) {
                s.m_Partial = first;
                s.m_HasPartial = true;
                return length;
            }
        }
        const unsigned char second = bytes[i++];
        const uint32_t unit = little ? first | uint32_t(second) << 8 : uint32_t(first) << 8 | second;
        if (!Step(unit))
            return start;
        if (unit == '\n')
            ++s.m_LineFeeds;
    }
    return length;
}

size_t MarkupBounds::Pass(const unsigned char* bytes, size_t length)
{
    Scan& s = m_Scan;
    if (Refused()) {
        s.m_Stopped = true;
        return 0;
    }
    size_t passed;
    if (m_Units == Units::BYTES) {
        passed = PassBytes(bytes, length);
        for (const void* at = std::memchr(bytes, '\n', passed); at != nullptr;) {
            ++s.m_LineFeeds;
            const size_t next = size_t(static_cast<const unsigned char*>(at) - bytes) + 1;
            at = std::memchr(bytes + next, '\n', passed - next);
        }
    } else {
        passed = PassUnits(bytes, length);
    }
    s.m_BytesPassed += passed;
    // Nothing of these bytes goes on: the parser is told the document ends.
    if (Refused() && passed == 0)
        s.m_Stopped = true;
    return passed;
}
