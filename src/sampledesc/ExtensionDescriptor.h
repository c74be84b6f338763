#pragma once

#include "sampledesc/BaseDescriptor.h"

// ExtensionDescriptor (tags 0x60 to 0xFE): its payload is stepped over.
class ExtensionDescriptor : public BaseDescriptor {
public:
    ExtensionDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                        const Box* holdingBox)
        : BaseDescriptor(reader, "ExtensionDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;
};
