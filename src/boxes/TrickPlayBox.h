#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'trik': the picture type and dependency level of every video sample of a
// fragment, one byte each. The entries are kept only as properties
// ("sample[i]"), where the video stream checks read the picture types.
class TrickPlayBox : public FullBox {
public:
    TrickPlayBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;

    uint32_t GetSampleCount() const { return m_SampleCount; }

    uint32_t m_SampleCount = 0;
};
