/*
 * Declares a descriptor that holds one language code, read by Parse().
 */
#pragma once

#include "sampledesc/OCIDescriptor.h"

// LanguageDescriptor (tag 0x43).
class LanguageDescriptor : public OCIDescriptor {
public:
    // The owner box stops here: the base receives null in its place.
    LanguageDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                       const Box* holdingBox)
        : OCIDescriptor(reader, "LanguageDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    // Four zero bytes form an empty string until the code is read.
    char m_LanguageCode[4] = {0, 0, 0, 0};
};
