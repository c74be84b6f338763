/*
 * Marks reserved characters in strings, checks the colon-separated fields of content identifiers
 * and converts percent escapes both ways. The structure check works on one lower-case copy of the
 * identifier, decoded first if asked, and goes from the field count to the prefix, type, scheme
 * and SSID. Problems are appended to the caller's list under one finding number and the check goes
 * on where it can, so one identifier may yield several findings. The only state is the prefix,
 * fixed at construction.
 */
#include "core/URIString.h"

#include <cstring>

#include "core/ConfigOptions.h"
#include "core/Error.h"
#include "core/Utilities.h"

namespace {

const uint32_t URI_FINDING_SOURCE = fourCC('C', 'M', 'P', 'F');
const uint32_t URI_FINDING_ID = 27;

bool IsReserved(char c)
{
    // strchr also finds the terminating zero of the list, so without the first test a zero byte
    // inside a string would count as reserved.
    return c != '\0' && std::strchr(URIString::m_ReservedCharacters, c) != nullptr;
}

// A character that is not a hexadecimal digit counts as 0 in percent-decoding.
int HexValue(char c)
{
    const int value = HexDigitValue(c);
    return value < 0 ? 0 : value;
}

}  // namespace

URIString& URIString::Instance()
{
    // The local static is built once, on the first call, so the global options must hold the
    // prefix by then.
    static URIString instance(ConfigOptions::GlobalConfigOptions().m_UriPrefix);
    return instance;
}

URIString::URIString(const std::string& prefix) : m_Prefix(prefix) {}

bool URIString::CheckEncoding(std::string& value, uint64_t offset, std::vector<Error>& errors) const
{
    bool clean = true;
    for (char& c : value) {
        // The '*' mark is itself in the reserved list: "a:b?c" becomes "a*b*c", and checking that
        // result again fails again. A '%' is not in the list, so escapes pass.
        if (IsReserved(c)) {
            c = '*';
            clean = false;
        }
    }
    if (!clean) {
        // The marked value follows the explanation on a line of its own.
        errors.push_back(Error(URI_FINDING_SOURCE, URI_FINDING_ID, SEVERITY_ERROR, offset,
                               "string attribute not properly percent-encoded\n"
                               "- character locations identified with '*'\n%s",
                               value.c_str()));
    }
    return clean;
}

bool URIString::CheckStructure(const std::string& identifier, const std::string& type, uint64_t offset,
                               std::vector<Error>& errors, bool decode) const
{
    // Decoding comes before the split, so an encoded colon (%3A) separates fields like a plain
    // one.
    const std::string id = ToLowerAscii(decode ? PercentDecode(identifier) : identifier);
    std::vector<std::string> fields;
    split(id, ':', fields);
    // Positions 0 to 4 are read below, so fewer fields must end the check here. The split drops an
    // empty last piece: "a:b:t:s:" has four fields and is refused.
    if (fields.size() < 5) {
        errors.push_back(Error(URI_FINDING_SOURCE, URI_FINDING_ID, SEVERITY_ERROR, offset,
                               "URI form is incorrect; form is %s:<type>:<scheme>:<SSID>", m_Prefix.c_str()));
        return false;
    }

    bool result = true;
    // The prefix is compared as configured, so one with upper-case letters never matches.
    if (id.compare(0, m_Prefix.size(), m_Prefix) != 0) {
        errors.push_back(Error(URI_FINDING_SOURCE, URI_FINDING_ID, SEVERITY_ERROR, offset,
                               "Expected identifier to begin with: '%s'", m_Prefix.c_str()));
        result = false;
    }

    // Fields by position, whatever the prefix looked like.
    const std::string& typeField = fields[2];
    const std::string& scheme = fields[3];
    const std::string& ssid = fields[4];
    const std::string expectedType = ToLowerAscii(type);
    if (typeField != expectedType) {
        errors.push_back(Error(URI_FINDING_SOURCE, URI_FINDING_ID, SEVERITY_ERROR, offset,
                               "Expected \"%s\", found: \"%s\" ", expectedType.c_str(), typeField.c_str()));
        result = false;
    }

    if (scheme != "eidr-s" && scheme != "eidr-x") {
        // Only EIDR SSIDs have a known layout; another scheme is worth a warning,
        // and the errors found above still stand.
        errors.push_back(Error(URI_FINDING_SOURCE, URI_FINDING_ID, SEVERITY_WARNING, offset,
                               "Should use an \"eidr-s\" or \"eidr-x\" scheme for identifier of type \"%s\", "
                               "found: \"%s\" ",
                               typeField.c_str(), scheme.c_str()));
        // The SSID of another scheme is not examined.
        return result;
    }

    std::string::size_type dashes = 0;
    for (char c : ssid)
        if (c == '-')
            ++dashes;
    // Five dashes mean six groups; an SSID with another number of them is not looked into further.
    if (ssid.empty() || dashes != 5)
        return result;

    std::vector<std::string> parts;
    split(ssid, '-', parts);
    // With five dashes this happens when nothing follows the last one: "1-2-3-4-5-" splits into
    // five parts.
    if (parts.size() != 6) {
        errors.push_back(Error(URI_FINDING_SOURCE, URI_FINDING_ID, SEVERITY_ERROR, offset,
                               "Malformed SSID: \"%s\" - expected 6 fields separated by '-'", ssid.c_str()));
        return false;
    }
    // The sixth field is a check character and is not examined.
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string& part = parts[i];
        if (part.size() != 4) {
            errors.push_back(Error(URI_FINDING_SOURCE, URI_FINDING_ID, SEVERITY_ERROR, offset,
                                   "Malformed SSID: \"%s\" - expected only 4 digits in field \"%s\"", ssid.c_str(),
                                   part.c_str()));
            result = false;
            // A part of the wrong length gets this finding alone; its digits are not looked at.
            continue;
        }
        for (char c : part) {
            if (HexDigitValue(c) < 0) {
                errors.push_back(Error(URI_FINDING_SOURCE, URI_FINDING_ID, SEVERITY_ERROR, offset,
                                       "Malformed SSID: \"%s\" - found non-hexadecimal digit(s) in field \"%s\"",
                                       ssid.c_str(), part.c_str()));
                result = false;
                // One finding for a part is enough, however many of its characters are wrong.
                break;
            }
        }
    }
    return result;
}

bool URIString::CheckID(const std::string& identifier, const std::string& part) const
{
    // Lower case comes after decoding, since an escape can yield a capital: "%41" becomes "A",
    // then "a". An empty part is found in any identifier.
    const std::string whole =
        ToLowerAscii(identifier.find('%') != std::string::npos ? PercentDecode(identifier) : identifier);
    const std::string piece = ToLowerAscii(part.find('%') != std::string::npos ? PercentDecode(part) : part);
    return whole.find(piece) != std::string::npos;
}

std::string URIString::PercentDecode(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    std::string::size_type i = 0;
    while (i < text.size()) {
        // i is below the size here, so the subtraction cannot wrap. "a%3Ab%4" gives "a:b%4": the
        // first escape has its two characters, the last has only one.
        if (text[i] == '%' && text.size() - i >= 3) {
            result.push_back(char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 3;
        } else if (text[i] == '%') {
            // Too close to the end for an escape: the rest is kept as it stands.
            result.append(text, i, std::string::npos);
            // i was not moved past the rest, so the loop has to be left here.
            break;
        } else {
            result.push_back(text[i]);
            ++i;
        }
    }
    return result;
}

std::string URIString::PercentEncode(const std::string& text)
{
    static const char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (IsReserved(c)) {
            // Unsigned, so that the shift gives a table index from 0 to 15: '?' is 0x3F and
            // becomes "%3F".
            const unsigned char byte = static_cast<unsigned char>(c);
            result.push_back('%');
            result.push_back(HEX_DIGITS[byte >> 4]);
            result.push_back(HEX_DIGITS[byte & 0x0F]);
        } else {
            result.push_back(c);
        }
    }
    return result;
}
