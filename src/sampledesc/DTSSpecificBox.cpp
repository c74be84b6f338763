/*
 * Reads the fixed 20-byte payload of the 'ddts' box into members and properties, in stream order.
 * Checks on a single field follow its read, while those that need several fields wait until the
 * last one is read. A bad value or an unexpected parent raises a finding and does not stop the
 * parse; it fails only when the base box does.
 */
#include "sampledesc/DTSSpecificBox.h"

#include "core/BitReader.h"

namespace {

const uint32_t DDTS = fourCC('d', 'd', 't', 's');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// The payload after the box header: three 32-bit words and 64 bits of fields.
const uint64_t PAYLOAD_BYTES = 20;

// The four DTS sample entry types, and 'enca' for an encrypted track.
bool IsDTSParent(uint32_t type)
{
    return type == fourCC('d', 't', 's', 'c') || type == fourCC('d', 't', 's', 'e') ||
           type == fourCC('d', 't', 's', 'h') || type == fourCC('d', 't', 's', 'l') ||
           type == fourCC('e', 'n', 'c', 'a');
}

}  // namespace

bool DTSSpecificBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsDTSParent(ParentType()))
        AddError(Error(FILE_SOURCE, 10, SEVERITY_ERROR, ByteOffset(),
                       "[ddts] box expects [dtsc], [dtse], [dtsh], [dtsl] or [enca] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));

    // 12 bytes of words, 1 of sample depth, 4 of packed bits, 2 of channel layout and 1 reserved
    // make 20. If they do not fit, no field is read, the members stay 0 and none of the checks
    // below run.
    if (!FixedFieldsFit(PAYLOAD_BYTES))
        return true;

    // The findings name the reader's position, the end of the field just read.
    m_DTSSamplingFrequency = m_BitReader->ReadLong();
    SetProp(Property("sample_frequence", m_DTSSamplingFrequency, "%llu"));
    m_MaxBitrate = m_BitReader->ReadLong();
    SetProp(Property("max_bitrate", m_MaxBitrate, "%llu"));
    m_AvgBitrate = m_BitReader->ReadLong();
    SetProp(Property("avg_bitrate", m_AvgBitrate, "%llu"));
    m_PcmSampleDepth = m_BitReader->ReadByte();
    SetProp(Property("pcm_sample_depth", m_PcmSampleDepth, "%llu"));
    if (m_PcmSampleDepth != 16 && m_PcmSampleDepth != 24)
        AddError(Error(DDTS, 1, SEVERITY_ERROR, m_BitReader->BytePosition(), "found %u", unsigned(m_PcmSampleDepth)));

    // From here to the representation type the widths are 2 + 5 + 1 + 6 + 14 + 1 + 3 = 32 bits, so
    // the channel layout starts on a byte boundary again. Changing one width shifts each later
    // field.
    m_FrameDuration = m_BitReader->ReadPartialByte(2);
    SetProp(Property("frame_duration", m_FrameDuration, "%llu"));
    m_StreamConstruction = m_BitReader->ReadPartialByte(5);
    SetProp(Property("stream_construction", m_StreamConstruction, "%llu"));
    m_CoreLFEPresent = m_BitReader->ReadPartialByte(1);
    SetProp(Property("core_lfe_present", m_CoreLFEPresent, "%llu"));
    m_CoreLayout = m_BitReader->ReadPartialByte(6);
    SetProp(Property("corelayout", m_CoreLayout, "%llu"));
    m_CoreSize = m_BitReader->ReadPartialShort(14);
    SetProp(Property("core_size", m_CoreSize, "%llu"));
    // 4064 itself still passes, though 14 bits can hold up to 16383.
    if (m_CoreSize > 4064)
        AddError(Error(DDTS, 3, SEVERITY_ERROR, m_BitReader->BytePosition(), "found %u", unsigned(m_CoreSize)));

    m_StereoDownmix = m_BitReader->ReadPartialByte(1);
    SetProp(Property("stereo_downmix", m_StereoDownmix, "%llu"));
    m_RepresentationType = m_BitReader->ReadPartialByte(3);
    SetProp(Property("representative_type", m_RepresentationType, "%llu"));
    m_ChannelLayout = m_BitReader->ReadShort();
    SetProp(Property("channel_layout", m_ChannelLayout, "%llu"));
    m_Reserved = m_BitReader->ReadByte();
    SetProp(Property("dts_reserved", m_Reserved, "%llu"));

    // The remaining findings share this position, the end of the payload. Representation type 5
    // with channel layout 0 raises finding 4, but with a non-zero layout it does not; core layout
    // 1 raises finding 2 only if the core size is not 0.
    const uint64_t end = m_BitReader->BytePosition();
    if (m_Reserved != 0)
        AddError(Error(DDTS, 5, SEVERITY_ERROR, end, "reserved=%u", unsigned(m_Reserved)));
    // A channel layout describes the channels itself; only without one must
    // the representation type be one of the known ones.
    if (m_RepresentationType >= 5 && m_ChannelLayout == 0)
        AddError(Error(DDTS, 4, SEVERITY_ERROR, end, "found %u", unsigned(m_RepresentationType)));
    // Without a core there is no core layout to check.
    if (m_CoreSize != 0 && (m_CoreLayout == 1 || m_CoreLayout > 9))
        AddError(Error(DDTS, 2, SEVERITY_ERROR, end, "found %u", unsigned(m_CoreLayout)));
    return true;
}
