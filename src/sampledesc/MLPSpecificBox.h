#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'dmlp': the decoder configuration of an MLP audio track, compared by the
// MLP stream checks with every access unit.
class MLPSpecificBox : public Box {
public:
    MLPSpecificBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;

    uint32_t m_FormatInfo = 0;
    uint16_t m_PeakDataRate = 0;  // 15 bits
    uint8_t m_Reserved1 = 0;      // 1 bit
    uint32_t m_Reserved32 = 0;
};
