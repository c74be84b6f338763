/*
 * Reads a run of NUL-terminated strings, a brand table and two lists of identifier pairs, and
 * checks them in two passes. Parse() stops at the first field that does not fit, keeps what it has
 * read so far and publishes profile codes and codecs in the shared FileProperties registry.
 * ParsePass2() needs that registry to hold the movie's tracks already: it compares the number of
 * list items with the number of tracks, and for codecs and protection also the items one by one,
 * in track ID order. What these checks find becomes findings and does not change what either pass
 * returns.
 */
#include "boxes/ContentInformationBox.h"

#include <algorithm>
#include <cstring>

#include "boxes/TrackBox.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/HeldBytes.h"
#include "core/Utilities.h"
#include "sampledesc/OriginalFormatBox.h"

namespace {

// A finding is identified by one of these sources and a number. An unterminated string, an unknown
// profile code and a counted field that does not fit have sources of their own; the rest come
// under COIN_SOURCE.
const uint32_t COIN_SOURCE = fourCC('c', 'o', 'i', 'n');
const uint32_t TERM_SOURCE = fourCC('T', 'E', 'R', 'M');
const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');

// Must match the two 32-bit reads in the brand loop of Parse(), since the size check made before
// that loop relies on it.
const uint32_t BRAND_ENTRY_SIZE = 8;  // iso_brand and version

// Versions a brand may carry; brands not listed may not appear at all.
struct BrandVersions {
    uint32_t m_Brand;
    // Only the first m_Count slots are compared. The 0 in the 'iso6' row is filler, so version 0
    // of that brand is still reported.
    uint32_t m_Versions[2];
    size_t m_Count;
    uint32_t m_Expected;  // named in the finding
};

// ValidateBrands() goes through the whole table without stopping at a match, so a brand listed
// twice would be judged by its last row.
const BrandVersions BRAND_VERSIONS[] = {
    {fourCC('c', 'c', 'f', 'f'), {200, 210}, 2, 210}, {fourCC('c', 'f', 'd', '1'), {200, 210}, 2, 210},
    {fourCC('c', 'f', 'd', '2'), {200, 210}, 2, 210}, {fourCC('c', 'f', 'd', '3'), {200, 210}, 2, 210},
    {fourCC('c', 'f', 'd', '4'), {200, 210}, 2, 210}, {fourCC('u', 'v', 'v', 'u'), {200, 210}, 2, 210},
    {fourCC('i', 's', 'o', '6'), {4, 0}, 1, 4},
};

// The prefix brings the opening bracket and this adds the closing one: "brand[" with 2 gives
// "brand[2]".
std::string ListName(const char* prefix, size_t index)
{
    return prefix + std::to_string(index) + "]";
}

// Counts with the same split() that cuts the lists elsewhere, so empty items are treated alike in
// the counts and in the comparisons.
size_t CountItems(const std::string& text)
{
    std::vector<std::string> items;
    split(text, ',', items);
    return items.size();
}

}  // namespace

ContentInformationBox::ContentInformationBox(BitReader* reader, const char* name, Box* parent)
    : FullBox(reader, name, parent), m_ExpectedMimeSubtypeName("video/vnd.dece.mp4")
{
}

// The limit is the nearer of the box end and the data end. With a box ending at byte 500, data of
// 480 bytes and the reader at 470, 10 bytes are left, not 30.
uint64_t ContentInformationBox::BytesLeft() const
{
    const uint64_t end = std::min(EndByteOffset(), m_BitReader->BufferSize());
    const uint64_t position = m_BitReader->BitPosition() / 8;
    // A position at or past the end gives 0; the unsigned subtraction would otherwise wrap to a
    // huge count and let every size check pass.
    return end > position ? end - position : 0;
}

// To be called before a count or a table is read, as those reads do no check of their own here.
// Exactly `needed` bytes left is enough.
bool ContentInformationBox::HasBytesFor(uint64_t needed, const char* what)
{
    const uint64_t left = BytesLeft();
    if (needed <= left)
        return true;
    AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, m_BitReader->BitPosition() / 8,
                   "[coin] box ends before %s: %llu bytes needed, %llu left", what,
                   static_cast<unsigned long long>(needed), static_cast<unsigned long long>(left)));
    return false;
}

// `out` is assigned only on success, so a field whose string is cut short keeps the value it had
// before.
bool ContentInformationBox::ReadBoxString(std::string& out, const char* field)
{
    // Taken before the read so that the finding points at the start of the string, not at where
    // the search for the NUL gave up.
    const uint64_t offset = m_BitReader->BitPosition() / 8;
    std::string text;
    // The limit keeps a string without a NUL from running on into the box that follows.
    if (!m_BitReader->ReadString(text, BytesLeft())) {
        AddError(Error(TERM_SOURCE, 1, SEVERITY_ERROR, offset, "[coin] %s", field));
        return false;
    }
    out = text;
    return true;
}

// The opening quote alone decides whether anything is removed; text that does not begin with one
// is returned as it is.
std::string ContentInformationBox::UnquotedCodecs() const
{
    if (m_Codecs.empty() || m_Codecs[0] != '"')
        return m_Codecs;
    // A lone quote has a size of 1, for which size() - 2 would wrap, so it is answered with an
    // empty string.
    return m_Codecs.size() < 2 ? std::string() : m_Codecs.substr(1, m_Codecs.size() - 2);
}

// A new string or vector member has to be added here too, or its memory is left out of the sum.
uint64_t ContentInformationBox::HeldBytes() const
{
    uint64_t bytes = FullBox::HeldBytes() + held::Elements(m_Brands);
    for (const std::string* text : {&m_MimeSubtypeName, &m_ProfileLevelIdc, &m_Codecs, &m_Protection, &m_Languages,
                                    &m_ExpectedMimeSubtypeName})
        bytes += held::Text(*text);
    // The strings inside the entries are added one by one, on top of the vectors that hold the
    // entries.
    for (const std::vector<IdEntry>* entries : {&m_IdEntries, &m_DependentIdEntries}) {
        bytes += held::Elements(*entries);
        for (const IdEntry& entry : *entries)
            bytes += held::Text(entry.m_Namespace) + held::Text(entry.m_AssetId);
    }
    return bytes;
}

// False is returned only when the base header cannot be parsed. A wrong parent, version or flag is
// reported and reading goes on.
bool ContentInformationBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('m', 'o', 'o', 'v')))
        AddError(Error(COIN_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "[coin] box expects [moov] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    if (!VersionIsValid())
        AddError(Error(COIN_SOURCE, 2, SEVERITY_ERROR, ByteOffset(), "[coin] box version is %d, expected 1",
                       int(m_Version)));
    // The offset steps over the box header and the one version byte to reach the first of the
    // three flag bytes.
    if (m_Flags[0] != 0 || m_Flags[1] != 0 || m_Flags[2] != 0)
        AddError(Error(COIN_SOURCE, 3, SEVERITY_ERROR, ByteOffset() + HeaderSize() + 1, "flags found: %02X %02X %02X",
                       m_Flags[0], m_Flags[1], m_Flags[2]));

    FileProperties& registry = FileProperties::GlobalFileProperties();
    // The loop body runs once; it exists so that a break can leave at an unreadable field and
    // still reach the move to the box end below.
    do {
        const uint64_t mimeOffset = m_BitReader->BitPosition() / 8;
        if (!ReadBoxString(m_MimeSubtypeName, "mime_subtype_name"))
            break;
        SetProp(Property("mime_subtype_name", m_MimeSubtypeName));
        // Checked already in this pass because it needs nothing from other boxes. A mismatch does
        // not stop the reading.
        if (!ValidateMimeSubtypeName())
            AddError(Error(COIN_SOURCE, 4, SEVERITY_ERROR, mimeOffset, "mime_subtype_name is [%s], expected [%s]",
                           m_MimeSubtypeName.c_str(), m_ExpectedMimeSubtypeName.c_str()));

        if (!ReadBoxString(m_ProfileLevelIdc, "profile-level-idc"))
            break;
        SetProp(Property("profile-level-idc", m_ProfileLevelIdc));
        std::vector<std::string> profiles;
        split(m_ProfileLevelIdc, ',', profiles);
        for (const std::string& code : profiles) {
            // A code shorter than four characters is zero-filled; it then
            // names no media profile and pass 2 reports it.
            char c[4] = {0, 0, 0, 0};
            // Longer codes are cut to their first four characters, so "abcde" is published as
            // 'abcd'.
            std::memcpy(c, code.data(), std::min<size_t>(code.size(), 4));
            // Codes are appended to the shared list, and the first code of that whole list selects
            // the media profile below.
            registry.m_ContentProfiles.push_back(fourCC(c[0], c[1], c[2], c[3]));
        }
        // Without any code the profile stays what the other header boxes set.
        if (!registry.m_ContentProfiles.empty())
            registry.m_MediaProfile = FileProperties::EnumMediaProfile(registry.m_ContentProfiles.front());

        if (!ReadBoxString(m_Codecs, "codecs"))
            break;
        // The property shows the text without its quotes, while m_Codecs keeps them for
        // UnquotedCodecs() to remove again in pass 2.
        SetProp(Property("codecs", UnquotedCodecs()));
        split(m_Codecs, ',', registry.m_ContentCodecs);

        if (!ReadBoxString(m_Protection, "protection"))
            break;
        SetProp(Property("protection", m_Protection));
        if (!ReadBoxString(m_Languages, "languages"))
            break;
        SetProp(Property("languages", m_Languages));

        if (!HasBytesFor(1, "brand_entry_count"))
            break;
        m_BrandEntryCount = m_BitReader->ReadByte();
        std::vector<Property> brands;
        brands.emplace_back("brand_entry_count", m_BrandEntryCount, "%llu");
        // The whole table is checked at once, so the loop can read without further tests. The
        // count is one byte, which bounds the table at 255 x 8 = 2040 bytes. When it does not fit,
        // m_Brands stays empty although m_BrandEntryCount keeps the count read.
        if (!HasBytesFor(uint64_t(m_BrandEntryCount) * BRAND_ENTRY_SIZE, "the end of the brand entries"))
            break;
        m_Brands.reserve(m_BrandEntryCount);
        for (uint32_t i = 0; i < m_BrandEntryCount; ++i) {
            IsoBrand brand;
            brand.m_Brand = m_BitReader->ReadLong();
            brand.m_Version = m_BitReader->ReadLong();
            m_Brands.push_back(brand);
            brands.emplace_back(ListName("brand[", i).c_str(),
                                std::vector<Property>{Property("iso_brand", BoxTypeToString(brand.m_Brand)),
                                                      Property("version", brand.m_Version, "%llu")});
        }
        SetProp(Property("brands", std::move(brands)));

        if (!HasBytesFor(1, "id_entry_count"))
            break;
        m_IdEntryCount = m_BitReader->ReadByte();
        std::vector<Property> ids;
        ids.emplace_back("id_entry_count", m_IdEntryCount, "%llu");
        const bool idsRead = ParseEntries(m_IdEntryCount, m_IdEntries, ids);
        // Recorded before the result is tested, so that the entries read ahead of a cut are still
        // shown.
        SetProp(Property("id_entries", std::move(ids)));
        // The order matters: after a failed entry the size check is not made, which avoids a
        // second finding for the same cut.
        if (!idsRead || !HasBytesFor(1, "id_dependent_entry_count"))
            break;

        m_DependentIdEntryCount = m_BitReader->ReadByte();
        // Unlike the id entries, a count of zero leaves no property behind.
        if (m_DependentIdEntryCount != 0) {
            std::vector<Property> dependents;
            dependents.emplace_back("id_dependent_entry_count", m_DependentIdEntryCount, "%llu");
            // The result is not needed, as no field is read after these entries.
            ParseEntries(m_DependentIdEntryCount, m_DependentIdEntries, dependents);
            SetProp(Property("id_dependent_entries", std::move(dependents)));
        }
    } while (false);

    // Reached on every way out of the loop, so the reader stands at the end of the box however
    // much of it was read.
    MoveToByte(EndByteOffset());
    return true;
}

// Stops at the first string that cannot be read but keeps the partial entry. With a count of 3 and
// the second asset_id cut short, `entries` gains two items, the second with a namespace and an
// empty asset ID, and the result is false.
bool ContentInformationBox::ParseEntries(uint32_t count, std::vector<IdEntry>& entries, std::vector<Property>& list)
{
    for (uint32_t i = 0; i < count; ++i) {
        IdEntry entry;
        std::vector<Property> properties;
        bool read = false;
        if (ReadBoxString(entry.m_Namespace, "namespace")) {
            properties.emplace_back("namespace", entry.m_Namespace);
            if (ReadBoxString(entry.m_AssetId, "asset_id")) {
                properties.emplace_back("asset_id", entry.m_AssetId);
                read = true;
            }
        }
        entries.push_back(entry);
        list.emplace_back(ListName("idEntry[", i).c_str(), std::move(properties));
        if (!read)
            return false;
    }
    return true;
}

// Runs every check whatever the earlier ones gave, so one pass yields all findings. Their results
// are dropped and the base class decides the return value.
bool ContentInformationBox::ParsePass2()
{
    ValidateProfileLevelIDC();
    ValidateCodecs();
    ValidateProtectionSchemes();
    ValidateLanguages();
    ValidateBrands();
    ValidateIdEntries();
    return FullBox::ParsePass2();
}

// The comparison is exact, including case. The caller adds the finding, because it knows the
// offset of the string.
bool ContentInformationBox::ValidateMimeSubtypeName()
{
    return m_MimeSubtypeName == m_ExpectedMimeSubtypeName;
}

// Expects one code for each track, then looks up each code on its own; a wrong count does not
// prevent the lookup.
bool ContentInformationBox::ValidateProfileLevelIDC()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    bool clean = true;
    const size_t codes = CountItems(m_ProfileLevelIdc);
    if (codes != registry.m_TrackBoxes.size()) {
        AddError(Error(COIN_SOURCE, 5, SEVERITY_ERROR, ByteOffset(),
                       "Media Profile code count is (%d), track count is (%d)", int(codes),
                       int(registry.m_TrackBoxes.size())));
        clean = false;
    }
    // Goes through the registry's list, not this box's text, so the codes are judged in the
    // four-character form in which they were published.
    for (uint32_t profile : registry.m_ContentProfiles) {
        const std::string text = fourCC(profile);
        const std::vector<std::string>& known = FileProperties::mediaProfile4CCs;
        if (std::find(known.begin(), known.end(), text) == known.end()) {
            AddError(Error(CMPF_SOURCE, 29, SEVERITY_ERROR, m_BitReader->BitPosition() / 8,
                           "[coin] invalid 4CC contained in profile-level-idc is: '%s'", text.c_str()));
            clean = false;
        }
    }
    return clean;
}

// Gives the order in which list items are matched to tracks: with tracks 3, 1 and 2 in the file,
// the first item belongs to track 1 and the last to track 3. Only the local list is sorted.
std::vector<Box*> ContentInformationBox::TracksById()
{
    std::vector<Box*> tracks;
    FileProperties::GlobalFileProperties().GetTracks(tracks);
    // Stable: tracks whose IDs cannot be compared keep their file order.
    std::stable_sort(tracks.begin(), tracks.end(), FileProperties::CompareTrakBoxesByTrackId);
    return tracks;
}

bool ContentInformationBox::ValidateCodecs()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    bool clean = true;
    std::vector<std::string> codecs;
    split(UnquotedCodecs(), ',', codecs);
    std::vector<std::string> types;
    types.reserve(codecs.size());
    // Only the part before the first dot names the sample entry: "avc1.64001F" gives "avc1".
    // Without a dot, find() returns npos and the whole text is kept.
    for (const std::string& codec : codecs)
        types.push_back(codec.substr(0, codec.find('.')));
    if (types.size() != registry.m_TrackBoxes.size()) {
        AddError(Error(COIN_SOURCE, 6, SEVERITY_ERROR, ByteOffset(), "number of CODECS is (%d), track count is (%d)",
                       int(types.size()), int(registry.m_TrackBoxes.size())));
        clean = false;
    }

    const std::vector<Box*> tracks = TracksById();
    // Bounded by both lists, so after a wrong count the items that do have a track are still
    // compared.
    for (size_t i = 0; i < tracks.size() && i < types.size(); ++i) {
        // The unchecked cast relies on GetTracks() delivering nothing but TrackBox objects.
        const TrackBox* track = static_cast<const TrackBox*>(tracks[i]);
        // A track without a sample description ends the comparison, for the tracks after it as
        // well.
        const Box* description = track->FirstBoxInPath("mdia.minf.stbl.stsd");
        if (!description)
            break;
        const std::string& type = types[i];
        // Tracks with a handler other than subtitle, sound or video are passed over without a
        // finding.
        const uint32_t handler = track->m_HandlerType;
        if (handler == fourCC('s', 'u', 'b', 't')) {
            // For subtitles the sample description is not consulted; the codec only has to be one
            // of these two names.
            if (type != "cffi" && type != "cfft") {
                AddError(Error(COIN_SOURCE, 7, SEVERITY_ERROR, ByteOffset(),
                               "CODEC type [%s], expected [cffi] or [cfft]", type.c_str()));
                clean = false;
            }
        } else if (handler == fourCC('s', 'o', 'u', 'n') || handler == fourCC('v', 'i', 'd', 'e')) {
            std::string coding;
            // The sample entry of an encrypted track is named 'enca' or 'encv', so the coding to
            // compare with is taken from the original format box inside it.
            if (track->m_IsEncrypted) {
                const char* path = handler == fourCC('s', 'o', 'u', 'n') ? "enca.sinf.frma" : "encv.sinf.frma";
                const OriginalFormatBox* format =
                    dynamic_cast<const OriginalFormatBox*>(description->FirstBoxInPath(path));
                // A missing original format box gives a text that is no four-character type, so an
                // ordinary codec name is reported as a mismatch.
                coding = format ? BoxTypeToString(format->m_DataFormat) : "unknown";
            } else {
                // Looked up by the listed type itself, so with several sample entries it is enough
                // that one of them matches.
                const Box* entry = description->FirstBoxInPath(type.c_str());
                coding = entry ? BoxTypeToString(entry->Type()) : "not found";
            }
            if (type != coding) {
                AddError(Error(COIN_SOURCE, 7, SEVERITY_ERROR, ByteOffset(), "CODEC type [%s], track type [%s]",
                               type.c_str(), coding.c_str()));
                clean = false;
            }
        }
    }
    return clean;
}

// After the count, only unencrypted tracks are held to a value. If the second of two tracks is the
// encrypted one, "none,cenc" passes and "cenc,cenc" gives one finding, for the first.
bool ContentInformationBox::ValidateProtectionSchemes()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    bool clean = true;
    std::vector<std::string> schemes;
    split(m_Protection, ',', schemes);
    if (schemes.size() != registry.m_TrackBoxes.size()) {
        AddError(Error(COIN_SOURCE, 8, SEVERITY_ERROR, ByteOffset(),
                       "Protection scheme count is (%d), track count is (%d)", int(schemes.size()),
                       int(registry.m_TrackBoxes.size())));
        clean = false;
    }
    const std::vector<Box*> tracks = TracksById();
    for (size_t i = 0; i < tracks.size() && i < schemes.size(); ++i) {
        // The scheme of an encrypted track is not compared.
        if (static_cast<const TrackBox*>(tracks[i])->m_IsEncrypted || schemes[i] == "none")
            continue;
        AddError(
            Error(COIN_SOURCE, 9, SEVERITY_ERROR, ByteOffset(), "expected [none], found [%s]", schemes[i].c_str()));
        clean = false;
    }
    return clean;
}

// Only the number of items is compared; what each item says is not looked at.
bool ContentInformationBox::ValidateLanguages()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const size_t languages = CountItems(m_Languages);
    if (languages == registry.m_TrackBoxes.size())
        return true;
    AddError(Error(COIN_SOURCE, 10, SEVERITY_ERROR, ByteOffset(), "Language count is (%d), track count is (%d)",
                   int(languages), int(registry.m_TrackBoxes.size())));
    return false;
}

bool ContentInformationBox::ValidateBrands()
{
    bool clean = true;
    for (const IsoBrand& brand : m_Brands) {
        const std::string text = BoxTypeToString(brand.m_Brand);
        const BrandVersions* known = nullptr;
        for (const BrandVersions& row : BRAND_VERSIONS) {
            if (row.m_Brand == brand.m_Brand)
                known = &row;
        }
        // An unlisted brand is reported whatever its version, and the rest of the loop body is
        // skipped because it needs a table row.
        if (!known) {
            AddError(Error(COIN_SOURCE, 17, SEVERITY_ERROR, ByteOffset(), "Found brand [%s] with version %d",
                           text.c_str(), int(brand.m_Version)));
            clean = false;
            continue;
        }
        const uint32_t* versionsEnd = known->m_Versions + known->m_Count;
        // Any version within the counted slots passes, not just the one named in the finding:
        // 'cfd1' with 200 or 210 is accepted, while 100 is reported with 210 as the expected
        // version.
        if (std::find(known->m_Versions, versionsEnd, brand.m_Version) == versionsEnd) {
            AddError(Error(COIN_SOURCE, 16, SEVERITY_ERROR, ByteOffset(),
                           "Expected version %d for brand [%s], found %d", int(known->m_Expected), text.c_str(),
                           int(brand.m_Version)));
            clean = false;
        }
    }
    return clean;
}

// The three checks are independent, so one entry can produce up to three findings. An entry that
// pass 1 kept half read is checked like the others.
bool ContentInformationBox::ValidateIdEntries()
{
    const std::string& prefix = ConfigOptions::GlobalConfigOptions().m_UriPrefix;
    const std::string& expected = FileProperties::GlobalFileProperties().m_ExpectedAssetId;
    bool clean = true;
    for (const IdEntry& entry : m_IdEntries) {
        if (entry.m_Namespace != prefix) {
            AddError(Error(COIN_SOURCE, 11, SEVERITY_ERROR, ByteOffset(),
                           "Asset ID namespace is: %s, configured namespace is: %s", entry.m_Namespace.c_str(),
                           prefix.c_str()));
            clean = false;
        }
        // The namespace may stand anywhere in the asset ID; it need not be at the start.
        if (entry.m_AssetId.find(entry.m_Namespace) == std::string::npos) {
            AddError(Error(COIN_SOURCE, 12, SEVERITY_ERROR, ByteOffset(), nullptr));
            clean = false;
        }
        // While the registry has no expected asset ID there is nothing to compare with, and this
        // check is left out.
        if (!expected.empty() && entry.m_AssetId != expected) {
            AddError(Error(COIN_SOURCE, 13, SEVERITY_ERROR, ByteOffset(),
                           "Asset ID is: %s, MetadataMovie Track Asset ID is: %s", entry.m_AssetId.c_str(),
                           expected.c_str()));
            clean = false;
        }
    }
    return clean;
}
