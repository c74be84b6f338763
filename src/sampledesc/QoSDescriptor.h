#pragma once

#include <cstdint>

#include "sampledesc/BaseDescriptor.h"

// QoS_Descriptor (tag 0x0C): a predefined QoS, or a list of qualifiers.
class QoSDescriptor : public BaseDescriptor {
public:
    QoSDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                  const Box* holdingBox)
        : BaseDescriptor(reader, "QoSDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    uint8_t m_Predefined = 0;
};
