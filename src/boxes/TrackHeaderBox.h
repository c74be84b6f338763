#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'tkhd': the track header; its track ID keys every per-track table.
class TrackHeaderBox : public FullBox {
public:
    TrackHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    uint32_t m_TrackId = 0;
};
