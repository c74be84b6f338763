#pragma once

#include "boxes/Box.h"

// 'trak': a container of other boxes.
class TrackBox : public Box {
public:
    TrackBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
