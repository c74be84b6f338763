/*
 * Reads the track ID of a fragment header and then the optional fields that the box's flags
 * announce. The fields have no markers of their own, so they must be read in box order, each one
 * present moving the reader on to the next. A box that ends early keeps the values read so far and
 * still parses.
 */
#include "boxes/TrackFragmentHeaderBox.h"

#include "core/BitReader.h"

namespace {

const uint32_t TFHD_SOURCE = fourCC('t', 'f', 'h', 'd');

}  // namespace

bool TrackFragmentHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'f'), "[tfhd] box expects [traf] as parent, found [%s]");
    CheckVersion("[tfhd] box version is %d, expected 0");

    const uint32_t flags = Flags();
    if (!FixedFieldsFit(4))
        return true;
    m_TrackId = m_BitReader->ReadLong();
    // Tells a track ID that was read from the member's initial value when the box was too short.
    m_HasTrackId = true;
    SetProp(Property("track_id", m_TrackId, "%llu"));

    if (flags & BASE_DATA_OFFSET_PRESENT) {
        // At the flags field, which is what the rule is about.
        AddError(Error(TFHD_SOURCE, 2, SEVERITY_ERROR, ByteOffset() + 8, nullptr));
        if (!FieldFits(8, "base_data_offset"))
            return true;
        m_BaseDataOffset = m_BitReader->ReadLongLong();
        SetProp(Property("base_data_offset", m_BaseDataOffset, "%llu"));
    }
    // The 32-bit optional fields in their order in the box.
    const struct {
        uint32_t flag;
        const char* name;
        uint32_t TrackFragmentHeaderBox::*member;
    } fields[] = {
        {SAMPLE_DESCRIPTION_INDEX_PRESENT, "sample_description_index",
         &TrackFragmentHeaderBox::m_SampleDescriptionIndex},
        {DEFAULT_SAMPLE_DURATION_PRESENT, "default_sample_duration", &TrackFragmentHeaderBox::m_DefaultSampleDuration},
        {DEFAULT_SAMPLE_SIZE_PRESENT, "default_sample_size", &TrackFragmentHeaderBox::m_DefaultSampleSize},
        {DEFAULT_SAMPLE_FLAGS_PRESENT, "default_sample_flags", &TrackFragmentHeaderBox::m_DefaultSampleFlags},
    };
    for (const auto& field : fields) {
        // An absent field takes no bytes: with only the duration and size flags set, the size
        // starts four bytes after the duration.
        if (!(flags & field.flag))
            continue;
        if (!FieldFits(4, field.name))
            return true;
        // The table names the member to fill, so its order must stay that of the box, not that of
        // the class.
        this->*field.member = m_BitReader->ReadLong();
        SetProp(Property(field.name, this->*field.member, "%llu"));
    }
    return true;
}
