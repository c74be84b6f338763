#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'vmhd': the media header of a video track.
class VideoMediaHeaderBox : public FullBox {
public:
    VideoMediaHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;

    uint16_t m_GraphicsMode = 0;
    uint16_t m_OpColor[3] = {0, 0, 0};
};
