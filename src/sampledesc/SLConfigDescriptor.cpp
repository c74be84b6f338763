#include "sampledesc/SLConfigDescriptor.h"

#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

const uint32_t SLDS_SOURCE = fourCC('s', 'l', 'd', 's');

}  // namespace

SLConfigDescriptor::SLConfigDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                                       const Box* holdingBox)
    : BaseDescriptor(reader, "SLConfigDescrTag", parent, nullptr, channelCount, holdingBox)
{
    (void)ownerBox;  // the SL configuration writes nothing into the box
}

bool SLConfigDescriptor::Parse()
{
    BaseDescriptor::Parse();
    CheckTag(0x06, "expected 0x%x[SLConfigDescrTag]");

    m_Predefined = uint8_t(m_Fields.Read(8, "predefined"));
    SetProp(Property("predefined", m_Predefined, "%llu"));
    if (m_Predefined != 2)
        AddError(Error(SLDS_SOURCE, 1, SEVERITY_ERROR, NO_OFFSET, nullptr));

    auto read = [&](unsigned bits, const char* field, const char* property) {
        const uint64_t value = m_Fields.Read(bits, field);
        if (property)
            SetProp(Property(property, value, "%llu"));
        return value;
    };
    auto atMost = [&](uint64_t value, uint64_t limit, unsigned id) {
        if (value > limit)
            AddError(Error(SLDS_SOURCE, id, SEVERITY_ERROR, NO_OFFSET, nullptr));
    };

    if (m_Predefined == 1) {
        m_TimeStampResolution = 1000;
        m_TimeStampLength = 32;
        SetProp(Property("default_timestamp_resolution", m_TimeStampResolution, "%llu"));
        SetProp(Property("default_timestamp_length", m_TimeStampLength, "%llu"));
    } else if (m_Predefined == 2) {
        m_UseTimeStampsFlag = 1;
        SetProp(Property("default_use_timestamps_flag", m_UseTimeStampsFlag, "%llu"));
    } else if (m_Predefined == 0) {
        m_UseAccessUnitStartFlag = uint8_t(read(1, "useAccessUnitStartFlag", "use_access_unit_start_flag"));
        m_UseAccessUnitEndFlag = uint8_t(read(1, "useAccessUnitEndFlag", "use_access_unit_end_flag"));
        m_UseRandomAccessPointFlag = uint8_t(read(1, "useRandomAccessPointFlag", "random_access_point_flag"));
        m_HasRandomAccessUnitsOnlyFlag =
            uint8_t(read(1, "hasRandomAccessUnitsOnlyFlag", "has_random_access_units_only_flag"));
        m_UsePaddingFlag = uint8_t(read(1, "usePaddingFlag", "ruse_padding_flag"));
        m_UseTimeStampsFlag = uint8_t(read(1, "useTimeStampsFlag", "use_timestamps_flag"));
        m_UseIdleFlag = uint8_t(read(1, "useIdleFlag", nullptr));
        m_DurationFlag = uint8_t(read(1, "durationFlag", "duration_flag"));
        m_TimeStampResolution = uint32_t(read(32, "timeStampResolution", "timestamp_resolution"));
        m_OCRResolution = uint32_t(read(32, "OCRResolution", "ocr_resolution"));
        m_TimeStampLength = uint8_t(read(8, "timeStampLength", "timestamp_length"));
        atMost(m_TimeStampLength, 64, 2);
        m_OCRLength = uint8_t(read(8, "OCRLength", "OCR_length"));
        atMost(m_OCRLength, 64, 3);
        m_AU_Length = uint8_t(read(8, "AU_Length", "AU_length"));
        atMost(m_AU_Length, 32, 4);
        m_InstantBitrateLength = uint8_t(read(8, "instantBitrateLength", "instant_bitrate_length"));
        m_DegradationPriorityLength = uint8_t(read(4, "degradationPriorityLength", "degradation_priority_length"));
        m_AU_seqNumLength = uint8_t(read(5, "AU_seqNumLength", "AU_seq_num_length"));
        atMost(m_AU_seqNumLength, 16, 5);
        m_PacketSeqNumLength = uint8_t(read(5, "packetSeqNumLength", "packet_seq_num_length"));
        atMost(m_PacketSeqNumLength, 16, 6);
        m_Reserved = uint8_t(read(2, "reserved", "bits_reserved"));
        if (m_Reserved != 3)
            AddError(Error(SLDS_SOURCE, 7, SEVERITY_ERROR, NO_OFFSET, nullptr));
    }

    if (m_DurationFlag) {
        m_TimeScale = uint32_t(read(32, "timeScale", "timescale"));
        m_AccessUnitDuration = uint16_t(read(16, "accessUnitDuration", "access_unit_duration"));
        m_CompositionUnitDuration = uint16_t(read(16, "compositionUnitDuration", "composition_unit_duration"));
    }
    if (!m_UseTimeStampsFlag && m_TimeStampLength != 0) {
        // timeStampLength is an 8-bit field: a stamp may be wider than one
        // read of the bit reader, so it is read in pieces.
        m_StartDecodingTimeStamp = m_Fields.ReadWide(m_TimeStampLength, "startDecodingTimeStamp");
        SetProp(Property("start_decode_timestamp", m_StartDecodingTimeStamp, "%llu"));
        m_StartCompositionTimeStamp = m_Fields.ReadWide(m_TimeStampLength, "startCompositionTimeStamp");
        SetProp(Property("start_composition_timestamp", m_StartCompositionTimeStamp, "%llu"));
    }
    m_Fields.AlignByte();

    CheckContentEnd(SLDS_SOURCE, 8);
    return true;
}
