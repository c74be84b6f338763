/*
 * Declares the keyword descriptor, which keeps its language, flag and count as members; the
 * keywords themselves go to the properties alone.
 */
#pragma once

#include <cstdint>

#include "sampledesc/OCIDescriptor.h"

// KeyWordDescriptor (tag 0x41).
class KeyWordDescriptor : public OCIDescriptor {
public:
    KeyWordDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                      const Box* holdingBox)
        : OCIDescriptor(reader, "KeyWordDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    // Zero-filled, so it is an empty string until Parse() reads it.
    char m_LanguageCode[4] = {0, 0, 0, 0};
    // Nonzero: keyword lengths are in bytes; 0: in 16-bit units.
    uint8_t m_IsUTF8String = 0;
    uint8_t m_KeyWordCount = 0;
};
