#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'btrt': the buffer size and bit rates a sample entry declares, recorded as read.
class Mpeg4BitRateBox : public Box {
public:
    Mpeg4BitRateBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;

    uint32_t m_BufferSizeDB = 0;
    uint32_t m_MaxBitrate = 0;
    uint32_t m_AvgBitrate = 0;
};
