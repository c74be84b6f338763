#include "boxes/TrackExtendsBox.h"

#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

// track_ID, default_sample_description_index, default_sample_duration,
// default_sample_size, default_sample_flags.
const uint64_t FIELD_BYTES = 5 * 4;

}  // namespace

bool TrackExtendsBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'v', 'e', 'x'), "[trex] box expects [mvex] as parent, found [%s]");
    CheckVersion("[trex] box version is %d, expected 0");

    // A box cut short files no defaults: half-read values would pass for the
    // track's own.
    if (!FixedFieldsFit(FIELD_BYTES))
        return true;
    m_TrackId = m_BitReader->ReadLong();
    SetProp(Property("track_ID", m_TrackId, "%llu"));
    m_DefaultSampleDescriptionIndex = m_BitReader->ReadLong();
    SetProp(Property("default_sample_description_index", m_DefaultSampleDescriptionIndex, "%llu"));
    m_DefaultSampleDuration = m_BitReader->ReadLong();
    SetProp(Property("default_sample_duration", m_DefaultSampleDuration, "%llu"));
    m_DefaultSampleSize = m_BitReader->ReadLong();
    SetProp(Property("default_sample_size", m_DefaultSampleSize, "%llu"));
    m_DefaultSampleFlags = m_BitReader->ReadLong();
    SetProp(Property("default_sample_flags", m_DefaultSampleFlags, "%llu"));

    // A later 'trex' for the same track replaces the defaults of an earlier one.
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_TrexDefaultDurations[m_TrackId] = m_DefaultSampleDuration;
    registry.m_TrexDefaultSizes[m_TrackId] = m_DefaultSampleSize;
    return true;
}
