#pragma once

#include <cstdint>

#include "sampledesc/BaseDescriptor.h"

// DecoderConfigDescriptor (tag 0x04): the stream's coding; for a CFF audio
// track MPEG-4 audio, with one decoder specific information inside.
class DecoderConfigDescriptor : public BaseDescriptor {
public:
    DecoderConfigDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                            const Box* holdingBox);

    bool Parse() override;

    uint8_t m_ObjectTypeIndication = 0;
    uint8_t m_StreamType = 0;
    uint8_t m_UpStream = 0;
    uint8_t m_Reserved = 0;
    uint32_t m_BufferSizeDB = 0;
    uint32_t m_MaxBitrate = 0;
    uint32_t m_AvgBitrate = 0;
};
