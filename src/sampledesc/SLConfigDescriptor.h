#pragma once

#include <cstdint>

#include "sampledesc/BaseDescriptor.h"

// SLConfigDescriptor (tag 0x06): the sync layer configuration; a CFF audio
// track uses the predefined configuration 2 (MP4 files).
class SLConfigDescriptor : public BaseDescriptor {
public:
    SLConfigDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                       const Box* holdingBox);

    bool Parse() override;

    uint8_t m_Predefined = 0;
    uint8_t m_UseAccessUnitStartFlag = 0;
    uint8_t m_UseAccessUnitEndFlag = 0;
    uint8_t m_UseRandomAccessPointFlag = 0;
    uint8_t m_HasRandomAccessUnitsOnlyFlag = 0;
    uint8_t m_UsePaddingFlag = 0;
    uint8_t m_UseTimeStampsFlag = 0;
    uint8_t m_UseIdleFlag = 0;
    uint8_t m_DurationFlag = 0;
    uint32_t m_TimeStampResolution = 0;
    uint32_t m_OCRResolution = 0;
    uint8_t m_TimeStampLength = 0;
    uint8_t m_OCRLength = 0;
    uint8_t m_AU_Length = 0;
    uint8_t m_InstantBitrateLength = 0;
    uint8_t m_DegradationPriorityLength = 0;
    uint8_t m_AU_seqNumLength = 0;
    uint8_t m_PacketSeqNumLength = 0;
    uint8_t m_Reserved = 0;
    uint32_t m_TimeScale = 0;
    uint16_t m_AccessUnitDuration = 0;
    uint16_t m_CompositionUnitDuration = 0;
    // Time stamps may be up to 255 bits long; their low 64 bits are kept.
    uint64_t m_StartDecodingTimeStamp = 0;
    uint64_t m_StartCompositionTimeStamp = 0;
};
