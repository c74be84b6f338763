#pragma once

#include "boxes/Box.h"

// 'free': unused space. A multi-track file keeps exactly one, as the last box
// of its movie box; anywhere else it is reported.
class FreeSpaceBox : public Box {
public:
    FreeSpaceBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
