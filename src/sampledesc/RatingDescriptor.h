#pragma once

#include <cstdint>
#include <string>

#include "sampledesc/OCIDescriptor.h"

// RatingDescriptor (tag 0x42).
class RatingDescriptor : public OCIDescriptor {
public:
    RatingDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                     const Box* holdingBox)
        : OCIDescriptor(reader, "RatingDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    uint32_t m_RatingEntity = 0;
    uint16_t m_RatingCriteria = 0;
    std::string m_RatingInfo;
};
