#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'pasp': the pixel aspect ratio of a visual sample entry, recorded as read.
class PixelAspectRatioBox : public Box {
public:
    PixelAspectRatioBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;

    uint32_t m_HSpacing = 0;
    uint32_t m_VSpacing = 0;
};
