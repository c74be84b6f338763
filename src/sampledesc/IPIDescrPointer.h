/*
 * Declares a descriptor with a single 16-bit field, which Parse() fills from the bit stream.
 */
#pragma once

#include <cstdint>

#include "sampledesc/BaseDescriptor.h"

// IPI_DescrPointer (tag 0x09).
class IPIDescrPointer : public BaseDescriptor {
public:
    // ownerBox is accepted but dropped: the base gets a null owner box whatever the caller passes.
    IPIDescrPointer(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                    const Box* holdingBox)
        : BaseDescriptor(reader, "IPIDescrPointerTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    uint16_t m_IPI_ES_Id = 0;
};
