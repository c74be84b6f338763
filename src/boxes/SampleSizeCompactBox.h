#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'stz2': compact sample sizes in the movie box, which must be empty since
// every sample is in a movie fragment. Its findings share the 'stsz' rows.
class SampleSizeCompactBox : public FullBox {
public:
    SampleSizeCompactBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;

    uint32_t SampleCount() const { return m_SampleCount; }

    uint8_t m_Reserved[3] = {0, 0, 0};
    uint8_t m_FieldSize = 0;
    uint32_t m_SampleCount = 0;
};
