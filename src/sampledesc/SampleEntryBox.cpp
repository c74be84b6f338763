/*
 * Reads the eight bytes that start every sample entry, then registers the entry under its track ID
 * in the global file properties. Derived entries run this Parse first and continue from where it
 * leaves the reader. The registry keeps a plain pointer, so an entry must outlive its lookups
 * there.
 */
#include "sampledesc/SampleEntryBox.h"

#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "sampledesc/OriginalFormatBox.h"

namespace {

const uint32_t VSEB = fourCC('V', 'S', 'E', 'B');
const uint64_t SHARED_FIELD_BYTES = 8;

}  // namespace

SampleEntryBox::SampleEntryBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

bool SampleEntryBox::Parse()
{
    if (!Box::Parse())
        return false;
    m_BitReader->SetBitPosition(m_StartBitPosition + uint64_t(HeaderSize()) * 8);

    // Six reserved bytes plus the 16-bit index make the 8. A shorter entry still returns true and
    // is still registered below, so success alone does not mean the fields were read.
    if (FixedFieldsFit(SHARED_FIELD_BYTES)) {
        char name[24];  // room for any int
        for (int i = 0; i < 6; ++i) {
            const uint64_t offset = m_BitReader->BytePosition();
            m_Reserved[i] = m_BitReader->ReadByte();
            std::snprintf(name, sizeof name, "reserved_%d", i);
            SetProp(Property(name, m_Reserved[i], "%llu"));
            // Every kind of entry reports these bytes under the visual entry's source.
            if (m_Reserved[i] != 0)
                AddError(Error(VSEB, 2, SEVERITY_ERROR, offset, "Expected 0, got %d", int(m_Reserved[i])));
        }
        m_DataReferenceIndex = m_BitReader->ReadShort();
        SetProp(Property("data_ref_index", m_DataReferenceIndex, "%llu"));
        m_SampleEntryFieldsRead = true;
    }

    // The last entry of a track is the one the rest of the system uses.
    const Box* mdia = FirstAncestorOfType(fourCC('m', 'd', 'i', 'a'));
    const TrackHeaderBox* tkhd =
        mdia ? dynamic_cast<const TrackHeaderBox*>(mdia->FirstSiblingOfType(fourCC('t', 'k', 'h', 'd'))) : nullptr;
    // Needs the track header's ID to have been read before this entry; without that header the
    // entry stays unregistered.
    if (tkhd)
        FileProperties::GlobalFileProperties().m_SampleEntries[tkhd->m_TrackId] = this;
    return true;
}

void SampleEntryBox::StreamParsingPreprocess(OutputFile& /*trackFile*/) {}

uint32_t SampleEntryBox::ProtectedFormat() const
{
    // Searches this entry's child boxes, so it gives 0 until they have been parsed.
    const OriginalFormatBox* original = dynamic_cast<const OriginalFormatBox*>(FirstBoxInPath("sinf.frma"));
    return original ? original->m_DataFormat : 0;
}
