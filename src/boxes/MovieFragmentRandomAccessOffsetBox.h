#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'mfro': the last box of the 'mfra', holding the size of the 'mfra' so that
// a reader can find the index from the end of the file.
class MovieFragmentRandomAccessOffsetBox : public FullBox {
public:
    MovieFragmentRandomAccessOffsetBox(BitReader* reader, const char* name, Box* parent)
        : FullBox(reader, name, parent)
    {
    }

    bool Parse() override;

    uint32_t m_MfraSize = 0;
};
