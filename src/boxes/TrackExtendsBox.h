#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'trex': the defaults of one track's fragments. The default duration and
// size are filed in the registry as soon as they are read, before any
// fragment of the file is parsed.
class TrackExtendsBox : public FullBox {
public:
    TrackExtendsBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;

    uint32_t TrackId() const { return m_TrackId; }

    uint32_t m_TrackId = 0;
    uint32_t m_DefaultSampleDescriptionIndex = 0;
    uint32_t m_DefaultSampleDuration = 0;
    uint32_t m_DefaultSampleSize = 0;
    uint32_t m_DefaultSampleFlags = 0;
};
