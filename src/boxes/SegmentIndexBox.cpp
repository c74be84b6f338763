/*
 * Parses a segment index into m_References, then checks it in a second pass against the rest of
 * the file. Parse touches only the box itself; ParsePass2 needs the track, brand and fragment data
 * held by the global FileProperties, so it must run after those are gathered. m_FieldsRead links
 * the passes. For streaming files with video, IsSyncSample decides from the fragments whether
 * VerifySyncSAP has a rule to apply.
 */
#include "boxes/SegmentIndexBox.h"

#include <string>

#include "boxes/MediaHeaderBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t SIDX = fourCC('s', 'i', 'd', 'x');
const uint32_t STRE = fourCC('S', 'T', 'R', 'E');

// Bit 0x00010000 of a sample's flags: sample_is_non_sync_sample.
const uint32_t NON_SYNC_SAMPLE = 0x00010000;

}  // namespace

bool SegmentIndexBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(0, "[sidx] box expects (file) as parent, found [%s]");
    CheckVersion("[sidx] box version is %d, expected 0 or 1");

    // Version 0 stores the earliest time and first offset in 32 bits each, other versions in 64.
    // The fixed part is thus 4+4+4+4+2+2 = 20 bytes, or 4+4+8+8+2+2 = 28.
    const bool longFields = m_Version != 0;
    if (!FixedFieldsFit(longFields ? 28 : 20))
        return true;
    m_ReferenceId = m_BitReader->ReadLong();
    SetProp(Property("reference_ID", m_ReferenceId, "%llu"));
    m_Timescale = m_BitReader->ReadLong();
    SetProp(Property("timescale", m_Timescale, "%llu"));
    const uint64_t earliestPresentationTime = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("earliestPresentationTime", earliestPresentationTime, "%llu"));
    const uint64_t firstOffset = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("firstOffset", firstOffset, "%llu"));
    SetProp(Property("Reserved", m_BitReader->ReadShort(), "%llu"));
    const uint64_t countOffset = m_BitReader->BytePosition();
    const uint16_t referenceCount = m_BitReader->ReadShort();
    SetProp(Property("referenceCount", referenceCount, "%llu"));
    // Set before the table is checked, so a box whose reference count does not fit is still
    // compared with the track in pass 2, with m_References empty.
    m_FieldsRead = true;

    // Twelve bytes per reference; a count the box cannot hold is reported and
    // nothing of it is read.
    if (!TableFits(referenceCount, 12, "reference_count", countOffset))
        return true;
    const uint64_t referencesOffset = m_BitReader->BytePosition();
    m_References.reserve(referenceCount);
    for (uint16_t i = 0; i < referenceCount; ++i) {
        SegmentIndexReference reference;
        // The top bit is the type and the lower 31 bits are the size: 0x80000010 is a reference of
        // type 1 to 16 bytes.
        const uint32_t typeAndSize = m_BitReader->ReadLong();
        reference.m_ReferenceType = uint8_t(typeAndSize >> 31);
        reference.m_ReferencedSize = typeAndSize & 0x7FFFFFFF;
        reference.m_SubsegmentDuration = m_BitReader->ReadLong();
        // One bit, three bits and 28 bits share this word: 0x90000000 means that the subsegment
        // starts with a SAP, of type 1, with a delta of 0.
        const uint32_t sap = m_BitReader->ReadLong();
        reference.m_StartsWithSap = (sap >> 31) != 0;
        reference.m_SapType = uint8_t((sap >> 28) & 7);
        reference.m_SapDeltaTime = sap & 0x0FFFFFFF;
        m_References.push_back(reference);
    }
    // ReferenceInfo[i]: the six fields of a reference.
    ListedEntries("References", Property::ONE_LIST, referenceCount, m_ReferencesListed,
                  [&](uint64_t n) { return referencesOffset + n * 12; });
    SetTable("References", Property::ONE_LIST, m_ReferencesListed);
    return true;
}

// Builds the entries from m_References on request, up to the number that Parse settled on. The
// second bound keeps the index inside the vector. Names count from 0, while the findings of pass 2
// number references from 1.
void SegmentIndexBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    for (size_t i = 0; i < m_ReferencesListed && i < m_References.size(); ++i) {
        const SegmentIndexReference& reference = m_References[i];
        const std::string name = "ReferenceInfo[" + std::to_string(i) + "]";
        entry(Property(name.c_str(), std::vector<Property>{
                                         Property("reference_type", reference.m_ReferenceType, "%llu"),
                                         Property("referenced_size", reference.m_ReferencedSize, "%llu"),
                                         Property("subsegment_duration", reference.m_SubsegmentDuration, "%llu"),
                                         Property("starts_with_SAP", reference.m_StartsWithSap, "%llu"),
                                         Property("SAP_type", reference.m_SapType, "%llu"),
                                         Property("SAPDelta", reference.m_SapDeltaTime, "%llu"),
                                     }));
    }
}

// The 4 bytes after the header are the version and flags; reference_ID is the first field behind
// them.
uint64_t SegmentIndexBox::ReferenceIdOffset()
{
    return ByteOffset() + HeaderSize() + 4;
}

bool SegmentIndexBox::ParsePass2()
{
    if (m_FieldsRead) {
        const uint64_t offset = ReferenceIdOffset();
        FileProperties& registry = FileProperties::GlobalFileProperties();
        // Holds one message at most. If both the track header and the media branch are incomplete,
        // the later assignment wins and only the media part is reported.
        const char* missing = nullptr;
        const TrackBox* trak = registry.GetFirstTrack();
        if (!trak) {
            missing = "; unable to find [trak] box";
        } else {
            // The cast also gives null when the child is of another class, which is then reported
            // like an absent box.
            const TrackHeaderBox* tkhd =
                dynamic_cast<const TrackHeaderBox*>(trak->FirstChildOfType(fourCC('t', 'k', 'h', 'd')));
            if (!tkhd)
                missing = "; unable to find [tkhd] box";
            const Box* mdia = trak->FirstChildOfType(fourCC('m', 'd', 'i', 'a'));
            const MediaHeaderBox* mdhd =
                mdia ? dynamic_cast<const MediaHeaderBox*>(mdia->FirstChildOfType(fourCC('m', 'd', 'h', 'd')))
                     : nullptr;
            if (!mdia)
                missing = "; unable to find [mdia] box";
            else if (!mdhd)
                missing = "; unable to find [mdhd] box";
            // Both boxes are needed even though each comparison uses just one. Whenever either is
            // null, missing is already set, so the skipped comparisons still leave a finding.
            if (tkhd && mdhd) {
                if (m_Timescale != mdhd->m_Timescale)
                    AddError(Error(SIDX, 2, SEVERITY_ERROR, offset, "[sidx].timescale=%u, [mdhd].timescale=%u",
                                   m_Timescale, mdhd->m_Timescale));
                if (m_ReferenceId != tkhd->m_TrackId)
                    AddError(Error(SIDX, 3, SEVERITY_ERROR, offset, "[sidx].referenceId=%u, [tkhd].trackId=%u",
                                   m_ReferenceId, tkhd->m_TrackId));
            }
        }
        if (missing)
            AddError(Error(SIDX, 1, SEVERITY_ERROR, offset, "%s", missing));

        // Independent of the track lookup above: these rules are applied even when a box was
        // reported as missing.
        if (registry.HasCompatibleBrand(FileProperties::STREAMING_BRAND) && registry.m_VideoTrackBox) {
            // Covers references to other indexes too, unlike VerifySyncSAP, which looks at media
            // references only. A media reference without a suitable SAP can therefore raise both
            // findings.
            for (size_t i = 0; i < m_References.size(); ++i) {
                const SegmentIndexReference& reference = m_References[i];
                if (!reference.m_StartsWithSap || (reference.m_SapType != 1 && reference.m_SapType != 2))
                    AddError(Error(STRE, 3, SEVERITY_ERROR, offset,
                                   "[sidx].starts_with_SAP=%d, [sidx].SAP_type=%d for reference #%d",
                                   int(reference.m_StartsWithSap), int(reference.m_SapType), int(i + 1)));
            }
            if (IsSyncSample())
                VerifySyncSAP();
        }
    }
    return FullBox::ParsePass2();
}

// Finds the first numbered fragment of the track and tests the flags of its first sample. False
// covers three cases: no fragment or run, which is reported; no first_sample_flags, which is not;
// and a first sample marked as non-sync. Flags of 0x00010000 give false, flags of 0 give true if
// they are present.
bool SegmentIndexBox::IsSyncSample()
{
    const uint64_t offset = ReferenceIdOffset();
    // The lookup goes by reference_ID as read from this box, which need not be the ID of the first
    // track.
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // The track's first fragment whose header holds a sequence number.
    const uint32_t position = registry.MovieFragmentsByTrack().Facts(m_ReferenceId).m_FirstNumbered;
    if (position == MovieFragmentIndex::NONE) {
        AddError(Error(SIDX, 1, SEVERITY_ERROR, offset, "; unable to find [moof] box"));
        return false;
    }
    const MovieFragmentRecord first = registry.MovieFragment(position);
    if (!first.Has(MovieFragmentRecord::FIRST_RUN)) {
        AddError(Error(SIDX, 1, SEVERITY_ERROR, offset, "; unable to find [trun] box"));
        return false;
    }
    // Without first_sample_flags the run says nothing about its first sample.
    return first.Has(MovieFragmentRecord::FIRST_SAMPLE_FLAGS) && (first.m_FirstSampleFlags & NON_SYNC_SAMPLE) == 0;
}

void SegmentIndexBox::VerifySyncSAP()
{
    // A subsegment that starts with a sync sample starts with a SAP of type 1
    // (presentation order equals decoding order from there) or type 2 (it
    // does not); both are what a player needs to start decoding there.
    const uint64_t offset = ReferenceIdOffset();
    // Has no test of its own for the sync sample, so callers must ask IsSyncSample first.
    for (const SegmentIndexReference& reference : m_References) {
        if (reference.m_ReferenceType != 0)
            continue;
        // Both fields must agree with the rule: type 1 with the start bit clear fails, and so does
        // type 3 with the bit set.
        if (!reference.m_StartsWithSap || (reference.m_SapType != 1 && reference.m_SapType != 2))
            AddError(Error(STRE, 41, SEVERITY_ERROR, offset, "SAP type = %d, starts_with_SAP = %d",
                           int(reference.m_SapType), int(reference.m_StartsWithSap)));
    }
}
