#pragma once

#include "sampledesc/BaseDescriptor.h"

// Base of the content identification descriptors (tags 0x07 and 0x08).
class IPIdentificationDataSet : public BaseDescriptor {
public:
    IPIdentificationDataSet(BitReader* reader, const char* name, BaseDescriptor* parent, Box* ownerBox,
                            uint32_t channelCount, const Box* holdingBox)
        : BaseDescriptor(reader, name, parent, ownerBox, channelCount, holdingBox)
    {
    }

    // The header, the tag range of the family and the untested-item warning.
    bool Parse() override;
};
