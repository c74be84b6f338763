/*
 * Declares the descriptor that keeps the classification entity, table and text as members once
 * Parse has run.
 */
#pragma once

#include <cstdint>
#include <string>

#include "sampledesc/OCIDescriptor.h"

// ContentClassificationDescriptor (tag 0x40).
class ContentClassificationDescriptor : public OCIDescriptor {
public:
    // `ownerBox` is accepted but not passed on: the base gets a null owner, as Parse writes
    // nothing into a box.
    ContentClassificationDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                                    const Box* holdingBox)
        : OCIDescriptor(reader, "ContentClassificationDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    uint32_t m_ClassificationEntity = 0;
    uint16_t m_ClassificationTable = 0;
    std::string m_ContentClassificationData;
};
