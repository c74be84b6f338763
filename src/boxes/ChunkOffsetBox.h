#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'stco': chunk offsets in the movie box, which must be empty since every
// sample is in a movie fragment. Offsets are stepped over.
class ChunkOffsetBox : public FullBox {
public:
    ChunkOffsetBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;

    uint32_t m_EntryCount = 0;
};
