#pragma once

#include <cstdint>
#include <string>

#include "boxes/Box.h"

// 'schm': the protection scheme of an encrypted sample entry, which must be
// common encryption ('cenc') version 1.0; an optional URI names it further.
class SchemeTypeBox : public FullBox {
public:
    SchemeTypeBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;

    uint32_t m_SchemeType = 0;
    uint32_t m_SchemeVersion = 0;
};
