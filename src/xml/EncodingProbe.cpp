#include "xml/EncodingProbe.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>

#include <map>
#include <memory>

using namespace xercesc;

namespace {

unsigned long g_ConvertersMade = 0;

// Whether the name is one that XML takes for an encoding
// ("[A-Za-z][A-Za-z0-9._-]*"): any other is not asked about, and is refused
// as one the parser does not know.
bool IsEncodingName(const std::string& name)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.empty() || !letter(name[0]))
        return false;
    for (const char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

// What a converter made fresh for the name decodes `bytes` into, as the
// first bytes it is given: the characters, or none where it stops with an
// error. Bytes it holds while it waits for more are eaten and give nothing.
struct Decoded {
    bool m_Failed = false;
    size_t m_Eaten = 0;
    std::u16string m_Text;
};

class Prober {
public:
    explicit Prober(const std::string& upperName) : m_Name(upperName.begin(), upperName.end()) {}

    bool Known() { return Converter() != nullptr; }

    Decoded Decode(const std::string& bytes)
    {
        Decoded decoded;
        const std::unique_ptr<XMLTranscoder> converter = Converter();
        if (!converter) {
            decoded.m_Failed = true;
            return decoded;
        }
        XMLCh characters[32];
        unsigned char sizes[32];
        XMLSize_t eaten = 0;
        try {
            const XMLSize_t made = converter->transcodeFrom(reinterpret_cast<const XMLByte*>(bytes.data()),
                                                            bytes.size(), characters, 32, eaten, sizes);
            decoded.m_Text.assign(characters, characters + made);
            decoded.m_Eaten = eaten;
        } catch (const XMLException&) {
            decoded.m_Failed = true;
        }
        return decoded;
    }

    // Whether `bytes` decode whole into exactly `text`.
    bool DecodesAs(const std::string& bytes, const std::u16string& text)
    {
        const Decoded decoded = Decode(bytes);
        return !decoded.m_Failed && decoded.m_Eaten == bytes.size() && decoded.m_Text == text;
    }

private:
    // As the parser makes the converter of a document read in an encoding
    // given by name: the name in upper case.
    std::unique_ptr<XMLTranscoder> Converter()
    {
        if (XMLPlatformUtils::fgTransService == nullptr)
            return nullptr;
        XMLTransService::Codes code;
        ++g_ConvertersMade;
        return std::unique_ptr<XMLTranscoder>(XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
            m_Name.c_str(), code, 64, XMLPlatformUtils::fgMemoryManager));
    }

    std::u16string m_Name;
};

// Each ASCII byte alone is that character.
bool WritesAsciiAsItsBytes(Prober& prober)
{
    for (unsigned b = 0; b < 0x80; ++b) {
        if (!prober.DecodesAs(std::string(1, char(b)), std::u16string(1, char16_t(b))))
            return false;
    }
    return true;
}

// A printable ASCII character or white space: what markup is written in.
bool IsMarkupCharacter(char16_t c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
}

// Each byte from 0x80 on alone is one character that no markup is written
// in (one beyond ASCII, or the control character some converters give a
// byte they have no character for, which a document may not hold), or an
// error: the characters, U+FFFD for an error, in `characters`.
bool DecodesEachByteAlone(Prober& prober, char32_t (&characters)[128])
{
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const Decoded decoded = prober.Decode(std::string(1, char(b)));
        char32_t& character = characters[b - 0x80];
        if (decoded.m_Failed) {
            character = 0xFFFD;
            continue;
        }
        const std::u16string& text = decoded.m_Text;
        const bool pair = text.size() == 2 && text[0] >= 0xD800 && text[0] < 0xDC00 && text[1] >= 0xDC00 &&
                          text[1] < 0xE000;
        if (decoded.m_Eaten != 1 || !((text.size() == 1 && !IsMarkupCharacter(text[0])) || pair))
            return false;
        character = pair ? 0x10000 + ((char32_t(text[0]) - 0xD800) << 10) + (text[1] - 0xDC00) : text[0];
    }
    return true;
}

// The shifts of the 7-bit encodings of many characters, each followed by
// markup that must stay markup: ISO-2022 escapes and shifts out and in, HZ,
// UTF-7. Each byte alone shows the converter waiting already; these show it
// where the converter would take the byte for a character of its own.
bool KeepsMarkupAfterShifts(Prober& prober)
{
    for (const char* shift : {"\x1B$B<>", "\x1B$)C\x0E<>\x0F", "\x1B$)A\x0E<>\x0F", "\x0E<>\x0F", "~{<>~}", "+ADw-<"}) {
        const std::string bytes(shift);
        if (!prober.DecodesAs(bytes, std::u16string(bytes.begin(), bytes.end())))
            return false;
    }
    return true;
}

// What the parser makes of an encoding it has a converter of, and of an
// encoding of one character a byte, each byte from 0x80 on.
EncodingProbe::Verdict Judge(Prober& prober, char32_t (&highBytes)[128])
{
    using Verdict = EncodingProbe::Verdict;
    if (prober.DecodesAs(std::string("<\0", 2), u"<") || prober.DecodesAs(std::string("\0<", 2), u"<"))
        return Verdict::UNITS_16;
    if (prober.DecodesAs(std::string("<\0\0\0", 4), u"<") || prober.DecodesAs(std::string("\0\0\0<", 4), u"<"))
        return Verdict::UNITS_32;
    if (!WritesAsciiAsItsBytes(prober) || !KeepsMarkupAfterShifts(prober))
        return Verdict::OTHER;
    // U+00E9, U+20AC and U+1F600 in UTF-8.
    if (prober.DecodesAs("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80<", u"\u00E9\u20AC\U0001F600<"))
        return Verdict::UTF_8;
    return DecodesEachByteAlone(prober, highBytes) ? Verdict::BYTES : Verdict::OTHER;
}

// The name as the Unicode library compares names: its letters in one case
// and its digits, without the zeros that lead a number. Every name of an
// encoding the parser knows has the key of one of the names it knows, of
// which there are some thousands; a document can write any number of names
// of each ("L-A-T-I-N-1", "latin_1"), which are one key.
std::string AliasKey(const std::string& upperName)
{
    std::string key;
    bool afterDigit = false;
    for (size_t i = 0; i < upperName.size(); ++i) {
        const char c = upperName[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(c >= 'A' && c <= 'Z')) {
            afterDigit = false;
            continue;
        }
        if (c == '0' && !afterDigit && i + 1 < upperName.size() && upperName[i + 1] >= '0' && upperName[i + 1] <= '9')
            continue;
        afterDigit = digit;
        key += c;
    }
    return key;
}

}  // namespace

const EncodingProbe::Reading& EncodingProbe::Read(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    // Whether the parser has a converter of the name as written is asked
    // each time (a name it knows by its key may be one it refuses as
    // written, such as a name too long); what it makes of the encoding is
    // asked once for its key. The keys of the names it knows are few.
    static const Reading unknown;
    Prober prober(upper);
    if (!IsEncodingName(upper) || !prober.Known())
        return unknown;
    static std::map<std::string, Reading> readings;
    const std::string key = AliasKey(upper);
    const auto known = readings.find(key);
    if (known != readings.end())
        return known->second;
    Reading reading;
    reading.m_Verdict = Judge(prober, reading.m_HighBytes);
    return readings.emplace(key, reading).first->second;
}

unsigned long EncodingProbe::ConvertersMade()
{
    return g_ConvertersMade;
}
