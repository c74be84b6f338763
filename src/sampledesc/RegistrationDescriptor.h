#pragma once

#include <cstdint>

#include "sampledesc/BaseDescriptor.h"

// RegistrationDescriptor (tag 0x0D).
class RegistrationDescriptor : public BaseDescriptor {
public:
    RegistrationDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                           const Box* holdingBox)
        : BaseDescriptor(reader, "RegistrationDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    uint32_t m_FormatIdentifier = 0;
};
