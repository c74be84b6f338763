#pragma once

#include "sampledesc/BaseDescriptor.h"

// Base of the object content information descriptors (tags 0x40 to 0x5F).
class OCIDescriptor : public BaseDescriptor {
public:
    OCIDescriptor(BitReader* reader, const char* name, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                  const Box* holdingBox)
        : BaseDescriptor(reader, name, parent, ownerBox, channelCount, holdingBox)
    {
    }

    // The header, the tag range of the family and the untested-item warning.
    bool Parse() override;
};
