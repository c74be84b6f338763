#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'smhd': the media header of a sound track.
class SoundMediaHeaderBox : public FullBox {
public:
    SoundMediaHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;

    uint16_t m_Balance = 0;
    uint16_t m_Reserved = 0;
};
