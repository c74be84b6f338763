/*
 * Reads the brands of the file and judges them against the file kind and the delivery targets.
 * Parse copies the major brand, the minor version and the compatible brands into the global
 * registry and notes which known brands it meets; the rules on required brands run only once the
 * whole list has been read. The list is not stored in the box: ListTable reads it again from the
 * offset and count that Parse keeps.
 */
#include "boxes/FiletypeBox.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"

namespace {

const uint32_t FTYP_SOURCE = fourCC('f', 't', 'y', 'p');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');
const uint32_t BRAND_CCFF = fourCC('c', 'c', 'f', 'f');
const uint32_t BRAND_UVVU = fourCC('u', 'v', 'v', 'u');

bool IsCffMinorVersion(uint32_t minorVersion)
{
    return minorVersion == 200 || minorVersion == 210;
}

}  // namespace

bool FiletypeBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(0, "[ftyp] box expects (file) as parent, found [%s]");

    FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint16_t headerSize = HeaderSize();
    // What the box holds after its header, within the data that exists. A box
    // that declares less than its own header holds nothing (the caller reports
    // the header read past its end).
    const uint64_t end = std::min(EndByteOffset(), m_BitReader->BufferSize());
    const uint64_t position = m_BitReader->BytePosition();
    // Compared before subtracting, because the header may already have been read past the end and
    // the unsigned difference would wrap.
    const uint64_t payload = end > position ? end - position : 0;

    bool uvvuFound = false;
    if (payload < 8) {
        if (m_Size >= headerSize) {
            AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, ByteOffset(),
                           "[ftyp] box, found %llu bytes after the header, too few for major_brand and minor_version",
                           static_cast<unsigned long long>(payload)));
        }
        // The larger of the two, so the reader never steps back into a header that ran past the
        // declared end.
        MoveToByte(std::max(end, position));
    } else {
        m_MajorBrand = m_BitReader->ReadLong();
        registry.m_MajorBrand = m_MajorBrand;
        SetProp(Property("major_brand", BoxTypeToString(m_MajorBrand)));
        if (m_MajorBrand != BRAND_CCFF && m_MajorBrand != BRAND_UVVU) {
            AddError(Error(FTYP_SOURCE, 1, SEVERITY_ERROR, m_BitReader->BytePosition(), "Found \"%s\"",
                           BoxTypeToString(m_MajorBrand).c_str()));
        }

        m_MinorVersion = m_BitReader->ReadLong();
        registry.m_MinorVersion = m_MinorVersion;
        SetProp(Property("minor_version", m_MinorVersion, "%llu"));
        // A major brand 'uvvu' counts as the 'uvvu' brand only with minor version 200 or 210. With
        // another version the brand must still turn up in the compatible list, or finding 6
        // follows for the file kinds that need it.
        if (m_MajorBrand == BRAND_CCFF && !IsCffMinorVersion(m_MinorVersion)) {
            AddError(Error(FTYP_SOURCE, 2, SEVERITY_ERROR, m_BitReader->BytePosition(), "Found %u", m_MinorVersion));
        } else if (m_MajorBrand == BRAND_UVVU) {
            if (IsCffMinorVersion(m_MinorVersion))
                uvvuFound = true;
            else
                AddError(Error(FTYP_SOURCE, 3, SEVERITY_ERROR, m_BitReader->BytePosition(), "Found %u",
                               m_MinorVersion));
        }
    }

    // Whole brands only; a partial one at the end is left for the caller's
    // size check.
    const uint64_t brandCount = payload >= 8 ? (payload - 8) / 4 : 0;
    // A payload of 22 bytes gives (22 - 8) / 4 = 3 brands, with 2 bytes left unread. The count
    // includes repeated brands.
    SetProp(Property("num_compatible_brands", brandCount, "%llu"));
    m_BrandsOffset = m_BitReader->BytePosition();
    // brand[i]: four characters of the file, quotes and all.
    ListedEntries("brands", Property::ONE_LIST, brandCount, m_BrandsListed,
                  [&](uint64_t n) { return m_BrandsOffset + n * 4; });
    // Seeded with what the registry already holds, so a brand is added there once however often it
    // is listed, in the order of first appearance.
    std::unordered_set<std::string> known(registry.m_CompatibleBrands.begin(), registry.m_CompatibleBrands.end());
    bool cfd1 = false, cfd2 = false, cfd3 = false, cfd4 = false;
    for (uint64_t i = 0; i < brandCount; ++i) {
        const std::string brand = BoxTypeToString(m_BitReader->ReadLong());
        if (known.insert(brand).second)
            registry.m_CompatibleBrands.push_back(brand);
        uvvuFound = uvvuFound || brand == "uvvu";
        cfd1 = cfd1 || brand == FileProperties::MULTI_TRACK_DOWNLOAD_BRAND;
        cfd2 = cfd2 || brand == FileProperties::SINGLE_TRACK_DOWNLOAD_BRAND;
        cfd3 = cfd3 || brand == FileProperties::PRE_PACKAGED_BRAND;
        cfd4 = cfd4 || brand == FileProperties::STREAMING_BRAND;
    }
    SetTable("brands", Property::ONE_LIST, m_BrandsListed);

    // The findings below concern the list as a whole, so they share one offset, the position after
    // the last brand. A file kind that is neither multi-track nor single-track gets none of them.
    const uint64_t offset = m_BitReader->BytePosition();
    const uint32_t kind = registry.m_FileKind;
    const bool multiTrack = kind == FILE_KIND_UVU;
    const bool singleTrack = kind == FILE_KIND_UVA || kind == FILE_KIND_UVT || kind == FILE_KIND_UVV;
    if ((multiTrack || singleTrack) && !uvvuFound)
        AddError(Error(FTYP_SOURCE, 6, SEVERITY_ERROR, offset, "'uvvu' brand not found"));

    const std::string& targets = ConfigOptions::GlobalConfigOptions().m_DeliveryTargets;
    // A target counts as named when its characters occur anywhere in the option text: "cfd1,cfd3"
    // names both cfd1 and cfd3.
    const auto targeted = [&targets](const char* brand) { return targets.find(brand) != std::string::npos; };
    if (multiTrack) {
        if (!cfd1)
            AddError(Error(FTYP_SOURCE, 7, SEVERITY_ERROR, offset, "'cfd1' brand not found for multi-track DCC"));
        else if (!targeted("cfd1"))
            AddError(Error(FTYP_SOURCE, 7, SEVERITY_ERROR, offset, "'cfd1' found, but not specified as a delivery target"));
    } else if (singleTrack) {
        // A single-track file must neither carry 'cfd1' nor have it as a target. When both are the
        // case, only the brand found is reported.
        if (cfd1)
            AddError(Error(FTYP_SOURCE, 7, SEVERITY_ERROR, offset, "'cfd1' found on single track DCC"));
        else if (targeted("cfd1"))
            AddError(Error(FTYP_SOURCE, 7, SEVERITY_ERROR, offset,
                           "'cfd1' not found, but was specified as a delivery target"));
        CheckSingleTrackBrand("cfd2", 8, cfd2, targeted("cfd2"), offset);
        CheckSingleTrackBrand("cfd3", 9, cfd3, targeted("cfd3"), offset);
        CheckSingleTrackBrand("cfd4", 10, cfd4, targeted("cfd4"), offset);
    }
    return true;
}

void FiletypeBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    BoundedBitReader brands = BytesFrom(m_BrandsOffset);
    // The test on the bits left ends the list early when the data holds fewer whole brands than
    // were counted.
    for (uint64_t i = 0; i < m_BrandsListed && brands.BitsLeft() >= 32; ++i)
        entry(Property(("brand[" + std::to_string(i) + "]").c_str(), BoxTypeToString(uint32_t(brands.Read(32)))));
}

// With only cfd2 targeted and only cfd3 in the list, the calls report cfd2 as missing (id 8) and
// cfd3 as not specified (id 9), and stay silent on cfd4.
void FiletypeBox::CheckSingleTrackBrand(const char* brand, unsigned id, bool present, bool targeted, uint64_t offset)
{
    if (present && !targeted)
        AddError(Error(FTYP_SOURCE, id, SEVERITY_ERROR, offset, "'%s' found, but not specified as a delivery target",
                       brand));
    else if (!present && targeted)
        AddError(Error(FTYP_SOURCE, id, SEVERITY_ERROR, offset, "'%s' not found, but was specified as a delivery target",
                       brand));
}
