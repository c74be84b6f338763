#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'stsz': sample sizes in the movie box, which must be empty since every
// sample is in a movie fragment. A table of sizes is stepped over.
class SampleSizeBox : public FullBox {
public:
    SampleSizeBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;

    uint32_t m_SampleSize = 0;
    uint32_t m_SampleCount = 0;
};
