#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'stts': decoding times of the samples in the movie box, which should be
// empty since every sample is in a movie fragment. Entries are stepped over.
class DecodingTimeToSampleBox : public FullBox {
public:
    DecodingTimeToSampleBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;

    uint32_t m_EntryCount = 0;
};
