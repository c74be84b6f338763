#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'dref': the data references of a track; a CFF file holds one, a
// self-contained 'url ' entry.
class DataReferenceBox : public FullBox {
public:
    DataReferenceBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;

    uint32_t m_EntryCount = 0;
};
