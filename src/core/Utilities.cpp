/*
 * Small helpers for text, numbers, paths, dates and dumps, and the lookup table of a CRC. split is
 * the base of the prefix and namespace tests, and one UTF-8 decoder serves the functions that make
 * text fit to print. Most keep nothing between calls; the exceptions are the date text, which
 * lives in one static buffer, and the CRC table, which is filled when its object is built.
 */
#include "core/Utilities.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/BitReader.h"

// Appends to `pieces` without clearing it. Empty pieces between separators are kept, an empty last
// one is not: "a::b" gives "a", "", "b", while "a:b:" gives "a", "b". Empty text adds nothing.
void split(const std::string& text, char separator, std::vector<std::string>& pieces)
{
    if (text.empty())
        return;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        if (end == std::string::npos) {
            // A separator at the very end leaves no piece behind it.
            if (start < text.size())
                pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Compares whole names between slashes, in place and without building pieces: "ab/c" has the name
// "c" but not "a".
bool HasPathName(const std::string& path, const char* name)
{
    const size_t length = std::strlen(name);
    const char* at = path.data();
    const char* const end = at + path.size();
    for (;;) {
        const char* stop = at;
        while (stop < end && *stop != '/')
            ++stop;
        if (size_t(stop - at) == length && std::memcmp(at, name, length) == 0)
            return true;
        if (stop == end)
            return false;
        at = stop + 1;
    }
}

std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        c = ToLowerAscii(c);
    return text;
}

// -1 marks a character that is no digit, so callers must test for it before they use the value in
// arithmetic.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the line is lowered, so `key` must be given in lower case. It is a prefix test: what
// follows the key in the line is not looked at.
bool isOption(const std::string& line, const std::string& key)
{
    if (line.size() < key.size())
        return false;
    for (std::string::size_type i = 0; i < key.size(); ++i) {
        if (ToLowerAscii(line[i]) != key[i])
            return false;
    }
    return true;
}

bool StringBeginsWithPrefix(const std::string& text, const std::string& prefix, char separator, bool anyCount)
{
    std::vector<std::string> pieces;
    split(text, separator, pieces);
    if (pieces.empty() || pieces[0] != prefix)
        return false;
    // Without `anyCount` exactly one piece must follow the prefix: for the prefix "a", "a:b"
    // passes and "a:b:c" does not. Nor does "a:", since split drops the empty end.
    return anyCount || pieces.size() == 2;
}

bool IsBuiltinNamespace(const std::string& ns)
{
    if (ns.empty())
        return false;
    if (ns == "http://www.w3.org/2001/XMLSchema" || ns == "http://www.w3.org/2001/XMLSchema-instance")
        return true;
    std::vector<std::string> pieces;
    split(ns, '/', pieces);
    // Only the last piece counts, and a slash at the end does not hide it: "a/xml/" ends in the
    // piece "xml".
    return !pieces.empty() && pieces.back().find("xml") != std::string::npos;
}

namespace {

// Length of the UTF-8 sequence that starts at text[i] and the character it
// encodes, or 0 when the bytes there are not UTF-8 (overlong forms and
// surrogates included).
size_t Utf8Sequence(const std::string& text, size_t i, uint32_t& character)
{
    const uint8_t lead = uint8_t(text[i]);
    size_t length;
    uint32_t smallest;
    if (lead < 0x80) {
        character = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, smallest = 0x80, character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, smallest = 0x800, character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, smallest = 0x10000, character = lead & 0x07;
    } else {
        // Continuation bytes cannot lead, 0xC0 and 0xC1 could only start overlong forms, and leads
        // from 0xF5 on would exceed 0x10FFFF.
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t next = uint8_t(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        character = (character << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 AF decodes to 0x2F, below the
    // 0x800 that needs three bytes.
    if (character < smallest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return 0;
    return length;
}

// `text` with its control characters and the bytes that are not UTF-8 shown
// as '?', up to `longest` characters.
std::string Printable(const std::string& text, size_t longest)
{
    std::string shown;
    size_t i = 0;
    for (size_t count = 0; i < text.size() && count < longest; ++count) {
        uint32_t character = 0;
        // On length 0 `character` may hold a partial value, so the length decides first how far to
        // move.
        const size_t length = Utf8Sequence(text, i, character);
        const bool control = character < 0x20 || (character >= 0x7F && character <= 0x9F);
        if (length == 0 || control) {
            shown += '?';
            // A bad byte is skipped alone, so decoding resumes at the very next one. A control
            // character goes as a whole: C2 85 is one '?' for two bytes.
            i += length == 0 ? 1 : length;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    // The dots come on top of the `longest` characters.
    if (i < text.size())
        shown += "...";
    return shown;
}

}  // namespace

std::string PrintableText(const std::string& text)
{
    return Printable(text, SHOWN_TEXT_LONGEST);
}

std::string PrintableName(const std::string& name)
{
    // A name of printable ASCII alone, as most are, is shown as it is:
    // told in one pass, since it may run through hundreds of folders.
    bool plain = true;
    // A byte above 0x7F fails one of the two tests whether char is signed or not.
    for (const char c : name)
        plain = plain && c >= 0x20 && c < 0x7F;
    if (plain)
        return name;
    // A name has at most as many characters as bytes: it is never cut.
    return Printable(name, name.size());
}

std::string QuotedText(const std::string& text)
{
    return "\"" + PrintableText(text) + "\"";
}

std::string fourCC(uint32_t value)
{
    std::string text(4, '\0');
    // The highest byte comes first: 0x7472616B gives "trak". Zero bytes are kept, so the text is
    // always four long.
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char((value >> (24 - 8 * i)) & 0xFF);
    return text;
}

std::string PrintableFourCC(uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint32_t c = (value >> shift) & 0xFF;
        if (c < 0x20 || c > 0x7E)
            return "XXXX";
    }
    return fourCC(value);
}

uint64_t swap64(uint64_t value)
{
    return __builtin_bswap64(value);
}

void sreplace(std::string& text, const std::string& from, const std::string& to)
{
    // An empty `from` would be found at every position and the loop would not move on properly.
    if (from.empty())
        return;
    std::string::size_type pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Steps over the inserted text, so it is not searched again: replacing "a" by "aa" in
        // "aba" ends with "aabaa".
        pos += to.size();
    }
}

double RoundToNearest(double x)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
}

bool AlmostEqual(double a, double b, double factor)
{
    // Needed for two zeros, where the strict comparison below would be 0 < 0, and for equal
    // infinities, whose difference is not a number.
    if (a == b)
        return true;
    const double smaller = a < b ? a : b;
    return std::fabs(a - b) < std::fabs(smaller) * DBL_EPSILON * factor;
}

std::string CreateFullFilePath(const std::string& name, const std::string& directory)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return name;
    // A colon anywhere, as after a drive letter, keeps the name as it is.
    if (name.find(':') != std::string::npos)
        return name;
    return directory + "/" + name;
}

// The result points to a static buffer that the next call overwrites: print or copy it first.
const char* ISODateToString(uint64_t seconds)
{
    static char datestr[64];
    // 24107 days of 86400 seconds.
    static const uint64_t SECONDS_1904_TO_1970 = 2082844800ULL;
    if (seconds < SECONDS_1904_TO_1970) {
        std::snprintf(datestr, sizeof datestr, "Pre-1904 date value: %" PRIu64, seconds);
        return datestr;
    }
    // The C library's asctime form, written here so that any year prints and a
    // value beyond what the calendar functions can hold is reported, not
    // dereferenced as a null result.
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const uint64_t unixSeconds = seconds - SECONDS_1904_TO_1970;
    struct tm parts;
    const time_t t = time_t(unixSeconds);
    // The range test comes before the converted value is relied on, the comparison back catches a
    // narrower time_t, and gmtime_r returns null for a year that does not fit.
    if (unixSeconds > uint64_t(INT64_MAX) || uint64_t(t) != unixSeconds || !gmtime_r(&t, &parts)) {
        std::snprintf(datestr, sizeof datestr, "Out-of-range date value: %" PRIu64, seconds);
        return datestr;
    }
    std::snprintf(datestr, sizeof datestr, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", DAYS[parts.tm_wday],
                  MONTHS[parts.tm_mon], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  1900 + parts.tm_year);
    return datestr;
}

void HexDump(FILE* file, BitReader& reader, uint64_t count)
{
    char text[17];
    unsigned column = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // The position is taken before the row's first byte is read, so it is that byte's offset.
        if (column == 0)
            std::fprintf(file, "[0x%016" PRIx64 "] ", reader.BitPosition() / 8);
        const uint8_t byte = reader.ReadByte();
        std::fprintf(file, "%02X ", byte);
        text[column++] = (byte >= 0x20 && byte <= 0x7E) ? char(byte) : '.';
        if (column == 16) {
            text[16] = '\0';
            std::fprintf(file, " |%s|\n", text);
            column = 0;
        }
    }
    if (column != 0) {
        // Pads a short last row so that its text column lines up: 2 bytes leave 14 missing, each
        // worth three spaces in the hexadecimal part and one in the text.
        const unsigned missing = 16 - column;
        text[column] = '\0';
        for (unsigned k = 0; k < missing; ++k)
            std::fputs("   ", file);
        std::fprintf(file, " |%s", text);
        for (unsigned k = 0; k < missing; ++k)
            std::fputc(' ', file);
        std::fputs("|\n", file);
    }
    std::fputc('\n', file);
}

void HexDump(FILE* file, const uint8_t* bytes, uint64_t count)
{
    BitReader reader(bytes, count);
    HexDump(file, reader, count);
}

uint32_t CRC32::m_CRCLookupTable[256];
CRC32::CRCEntry CRC32::m_CRCEntry = {0, 0};

// Each call makes the entry of the next index, lowest bit first. Index 0x80 shifts down to 1 in
// seven steps, and the eighth gives the polynomial itself.
uint32_t CRC32::CRCEntry::operator()()
{
    uint32_t c = m_Index++;
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? (c >> 1) ^ m_Polynomial : c >> 1;
    return c;
}

CRC32::CRC32()
{
    // The index must start at 0, since the table is filled in order and entry n has to belong to
    // byte n.
    m_CRCEntry.m_Index = 0;
    m_CRCEntry.m_Polynomial = 0xEDB88320u;
    for (uint32_t& entry : m_CRCLookupTable)
        entry = m_CRCEntry();
}

CRC32& CRC32::Instance()
{
    // The first call fills the table, so it has to come before the table is used.
    static CRC32 instance;
    return instance;
}
