#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'frma': the coding a protected sample entry had before protection. The
// coding must be one that the protected entry's kind of media allows.
class OriginalFormatBox : public Box {
public:
    OriginalFormatBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;

    // FourCC of the sample entry before protection; 0 until read.
    uint32_t m_DataFormat = 0;

private:
    void CheckDataFormat(uint64_t fieldOffset);
};
