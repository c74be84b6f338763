#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'clap': the clean aperture of a visual sample entry, recorded as read.
class CleanApertureBox : public Box {
public:
    CleanApertureBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;

    uint32_t m_CleanApertureWidthN = 0;
    uint32_t m_CleanApertureWidthD = 0;
    uint32_t m_CleanApertureHeightN = 0;
    uint32_t m_CleanApertureHeightD = 0;
    uint32_t m_HorizOffN = 0;
    uint32_t m_HorizOffD = 0;
    uint32_t m_VertOffN = 0;
    uint32_t m_VertOffD = 0;
};
