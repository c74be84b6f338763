/*
 * Parses the 'ainf' box, which holds a four-byte profile version, a terminated APID string and
 * optional child boxes, and publishes the media profile and the APID in the global FileProperties.
 * Parse reads the fields in that order and stores the APID before ValidateAPID examines it. Broken
 * rules become findings and do not fail the box: Parse returns false only when FullBox::Parse
 * does.
 */
#include "boxes/AssetInformationBox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t AINF_SOURCE = fourCC('a', 'i', 'n', 'f');
const uint32_t TERM_SOURCE = fourCC('T', 'E', 'R', 'M');
const char APID_PREFIX[] = "urn:dece:apid:";

// Fixed ASCII ranges keep the result independent of the locale, and negative char values are
// simply refused.
bool IsAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

AssetInformationBox::AssetInformationBox(BitReader* reader, const char* name, Box* parent)
    : FullBox(reader, name, parent)
{
}

bool AssetInformationBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'o', 'o', 'v'), "[ainf] box expects [moov] as parent, found [%s]");
    CheckVersion("[ainf] box version is %d, expected 0");

    const uint64_t payload = ByteOffset() + HeaderSize();
    // Of the 24 flag bits only the lowest may be set. The flags follow the version byte, hence
    // payload + 1.
    if (m_Flags[0] != 0 || m_Flags[1] != 0 || m_Flags[2] > 1)
        AddError(Error(AINF_SOURCE, 3, SEVERITY_ERROR, payload + 1, "flags found: %02X %02X %02X", m_Flags[0],
                       m_Flags[1], m_Flags[2]));

    // Every read stays inside the box and inside the data.
    const uint64_t end = std::min(EndByteOffset(), m_BitReader->BufferSize());
    // Gives 0 when the cursor is at or past the end, where the unsigned subtraction would wrap to
    // a huge count.
    auto bytesLeft = [&]() -> uint64_t {
        const uint64_t position = m_BitReader->BitPosition() / 8;
        return end > position ? end - position : 0;
    };

    // Version and flags take the first four bytes of the payload.
    const uint64_t profileOffset = payload + 4;
    if (bytesLeft() < 4) {
        AddError(Error(AINF_SOURCE, 1, SEVERITY_ERROR, profileOffset, "End of box found before profile_version field"));
        return true;
    }
    for (char& c : m_ProfileVersion)
        c = char(m_BitReader->ReadByte());
    // A NUL inside the field ends its text, as it would for any C string.
    const std::string profileVersion(m_ProfileVersion, strnlen(m_ProfileVersion, sizeof m_ProfileVersion));
    SetProp(Property("profile_version", profileVersion));

    FileProperties& registry = FileProperties::GlobalFileProperties();
    // The first character alone selects the profile. An unknown one also overwrites the registry's
    // value, so no earlier profile remains.
    switch (m_ProfileVersion[0]) {
        case 'h':
            registry.m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
            break;
        case 'p':
            registry.m_MediaProfile = MediaProfiles::PD_MEDIA_PROFILE;
            AddError(Error(AINF_SOURCE, 4, SEVERITY_WARNING, profileOffset, nullptr));
            break;
        case 's':
            registry.m_MediaProfile = MediaProfiles::SD_MEDIA_PROFILE;
            break;
        default:
            registry.m_MediaProfile = MediaProfiles::UNK_MEDIA_PROFILE;
            AddError(
                Error(AINF_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "Profile version: \"%s\"", profileVersion.c_str()));
            break;
    }
    // The other three characters are checked whatever the first one was: "h210" passes, "h211" is
    // reported, and "x211" gives both findings.
    if (std::memcmp(m_ProfileVersion + 1, "210", 3) != 0)
        AddError(
            Error(AINF_SOURCE, 5, SEVERITY_ERROR, ByteOffset(), "Profile version: \"%s\"", profileVersion.c_str()));

    const uint64_t left = bytesLeft();
    // A single remaining byte could hold no more than the string's terminator.
    if (left <= 1) {
        AddError(Error(AINF_SOURCE, 2, SEVERITY_ERROR, m_BitReader->BitPosition() / 8, "No APID found"));
        return true;
    }
    std::string apid;
    if (!m_BitReader->ReadString(apid, left)) {
        // The earlier APID, if any, stays in the registry.
        AddError(Error(TERM_SOURCE, 1, SEVERITY_ERROR, m_BitReader->BitPosition() / 8, nullptr));
        return true;
    }
    m_APID = apid;
    SetProp(Property("APID", m_APID));
    ValidateAPID();
    // ValidateAPID only adds findings, so a malformed APID is published too.
    registry.m_APID = m_APID;
    // The extra 1 is the terminator: with 40 bytes left, an APID of 30 characters uses 31, and the
    // other 9 are parsed as child boxes.
    if (m_APID.size() + 1 < left)
        ParseInnerBoxes();
    return true;
}

void AssetInformationBox::ValidateAPID()
{
    // The 8 bytes are version and flags, then the profile version.
    const uint64_t offset = ByteOffset() + HeaderSize() + 8;
    const char* apid = m_APID.c_str();
    // The array size includes the closing NUL, so 1 is taken off to compare 14 characters. A
    // shorter APID simply compares unequal. The checks below count on the prefix, hence the early
    // return.
    if (m_APID.compare(0, sizeof APID_PREFIX - 1, APID_PREFIX) != 0) {
        AddError(Error(AINF_SOURCE, 2, SEVERITY_ERROR, offset,
                       "Malformed APID: \"%s\" - shall start with \"urn:dece:apid:\"", apid));
        return;
    }

    // The prefix supplies three of the colons. "urn:dece:apid:org:studio:123" has 5 and "studio"
    // as piece 4; an APID without "org" needs one colon less.
    const int colons = int(std::count(m_APID.begin(), m_APID.end(), ':'));
    std::vector<std::string> pieces;
    split(m_APID, ':', pieces);
    if (pieces.size() >= 4 && pieces[3] == "org") {
        if (colons != 5 && colons != 6)
            AddError(Error(AINF_SOURCE, 2, SEVERITY_ERROR, offset,
                           "Malformed APID: \"%s\" - found %d colons, expected 5 or 6", apid, colons));
        // The colon count was only reported, so the organization piece may still be absent.
        if (pieces.size() >= 5) {
            const std::string& organization = pieces[4];
            if (organization.size() < 2 || organization.size() > 63)
                AddError(Error(AINF_SOURCE, 2, SEVERITY_ERROR, offset,
                               "Malformed APID: \"%s\" - Organization name is two or more characters up to a maximum "
                               "of 63 characters. Found %d characters.",
                               apid, int(organization.size())));
            // Each offending character adds its own finding.
            for (char c : organization) {
                if (!IsAsciiAlnum(c))
                    AddError(Error(AINF_SOURCE, 2, SEVERITY_ERROR, offset,
                                   "Malformed APID: \"%s\" - found '%c' character in organization field", apid, c));
            }
        }
    } else if (colons != 4 && colons != 5) {
        AddError(Error(AINF_SOURCE, 2, SEVERITY_ERROR, offset,
                       "Malformed APID: \"%s\" - found %d colons, expected 4 or 5", apid, colons));
    }

    // The search resumes one character further on, not after the escape, so in "%%41" the first
    // '%' is reported and "%41" is still examined by itself.
    for (size_t p = m_APID.find('%'); p != std::string::npos; p = m_APID.find('%', p + 1)) {
        // Both digits must lie inside the string: in 22 characters, a '%' at index 20 has room for
        // only one.
        if (p + 2 >= m_APID.size()) {
            AddError(Error(AINF_SOURCE, 2, SEVERITY_ERROR, offset,
                           "Malformed APID: \"%s\" - contains truncated escape sequence", apid));
            continue;
        }
        const std::string escape = m_APID.substr(p, 3);
        if (HexDigitValue(escape[1]) < 0 || HexDigitValue(escape[2]) < 0)
            AddError(Error(AINF_SOURCE, 2, SEVERITY_ERROR, offset,
                           "Malformed APID: \"%s\" - found invalid escape sequence: \"%s\"", apid, escape.c_str()));
    }
}
