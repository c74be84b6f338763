#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'frma': the coding a protected sample entry had before protection.
class OriginalFormatBox : public Box {
public:
    OriginalFormatBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    uint32_t m_DataFormat = 0;
};
