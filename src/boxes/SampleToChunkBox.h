#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'stsc': samples to chunks in the movie box, which must be empty since every
// sample is in a movie fragment. Entries are stepped over.
class SampleToChunkBox : public FullBox {
public:
    SampleToChunkBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;

    uint32_t m_EntryCount = 0;
};
