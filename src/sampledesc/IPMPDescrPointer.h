/*
 * Declares a descriptor with a single 8-bit field, which Parse() fills from the bit stream.
 */
#pragma once

#include <cstdint>

#include "sampledesc/BaseDescriptor.h"

// IPMP_DescriptorPointer (tag 0x0A).
class IPMPDescrPointer : public BaseDescriptor {
public:
    // The base is given a null owner box; the ownerBox argument has no effect.
    IPMPDescrPointer(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                     const Box* holdingBox)
        : BaseDescriptor(reader, "IPMPDescrPointerTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    uint8_t m_IPMP_DescriptorID = 0;
};
