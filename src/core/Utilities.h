#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class BitReader;

// Appends the pieces of `text` between separators, read the way lines are read:
// an empty text adds nothing and a separator at the end adds no empty piece.
void split(const std::string& text, char separator, std::vector<std::string>& pieces);
// Whether one of the names between the slashes of `path` is `name` ("..":
// the path climbs): looked at in place, since a path may run through
// hundreds of folders.
bool HasPathName(const std::string& path, const char* name);

// ASCII lower case; other bytes unchanged.
inline char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
std::string ToLowerAscii(std::string text);

// Value of a hexadecimal digit, or -1 for any other character.
int HexDigitValue(char c);

// Case-insensitive prefix match of `key` at the start of `line`.
bool isOption(const std::string& line, const std::string& key);

// True when the first piece of `text` split at `separator` equals `prefix` and
// either anyCount is set or there are exactly two pieces.
bool StringBeginsWithPrefix(const std::string& text, const std::string& prefix, char separator, bool anyCount);

// The XML Schema namespaces, or a namespace whose last '/' piece contains "xml".
bool IsBuiltinNamespace(const std::string& ns);

// Text read from a file (UTF-8 or not) for a one-line message: control
// characters (line breaks, terminal escapes) and bytes that are not UTF-8 are
// shown as '?', and the text is cut after SHOWN_TEXT_LONGEST characters with
// "..." marking the cut, so that however a file is crafted the message stays one
// short line of harmless text.
constexpr size_t SHOWN_TEXT_LONGEST = 100;
std::string PrintableText(const std::string& text);
// The same between double quotes (the "..." of a cut inside them).
std::string QuotedText(const std::string& text);
// A file name or path for a console line, shown as PrintableText shows text
// but whole, however long: the user must be able to tell which file it is.
std::string PrintableName(const std::string& name);

// FourCC value of four characters, the first in the most significant byte.
constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
// The four characters of a FourCC value, most significant byte first, zero bytes included.
std::string fourCC(uint32_t value);
// The four characters, or "XXXX" when any byte is not printable ASCII (0x20..0x7E).
std::string PrintableFourCC(uint32_t value);

uint64_t swap64(uint64_t value);

// Replaces every occurrence of `from` by `to`, resuming after each insertion.
void sreplace(std::string& text, const std::string& from, const std::string& to);

// Halves go away from zero.
double RoundToNearest(double x);

// Equal, or closer than the smaller magnitude times epsilon times `factor`.
bool AlmostEqual(double a, double b, double factor);

// `name` as it stands when absolute (leading '/' or '\', or any ':'); else directory/name.
std::string CreateFullFilePath(const std::string& name, const std::string& directory);

// Text of an ISO base media time stamp (seconds since 1904-01-01 UTC).
const char* ISODateToString(uint64_t seconds);

// Hex dump of `count` bytes read from the reader, 16 to a line.
void HexDump(FILE* file, BitReader& reader, uint64_t count);
void HexDump(FILE* file, const uint8_t* bytes, uint64_t count);

// The reflected CRC-32 table of ZIP archives. Callers keep the running value:
// start at 0xFFFFFFFF, feed each byte through GetTableValue, invert at the end.
class CRC32 {
public:
    static CRC32& Instance();
    uint32_t GetTableValue(uint32_t crc, uint8_t byte) const
    {
        return m_CRCLookupTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }

private:
    CRC32();
    struct CRCEntry {
        uint32_t m_Index;
        uint32_t m_Polynomial;
        uint32_t operator()();
    };
    static uint32_t m_CRCLookupTable[256];
    static CRCEntry m_CRCEntry;
};
