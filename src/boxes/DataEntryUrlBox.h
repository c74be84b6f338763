#pragma once

#include "boxes/Box.h"

// 'url ': the one data entry of a track; it must say that the media data is
// in this file, and then carries no location.
class DataEntryUrlBox : public FullBox {
public:
    DataEntryUrlBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
};
