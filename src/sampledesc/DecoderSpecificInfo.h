#pragma once

#include "sampledesc/BaseDescriptor.h"

// DecoderSpecificInfo (tag 0x05): in an AAC track, the AudioSpecificConfig.
class DecoderSpecificInfo : public BaseDescriptor {
public:
    DecoderSpecificInfo(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                        const Box* holdingBox);

    bool Parse() override;
};
