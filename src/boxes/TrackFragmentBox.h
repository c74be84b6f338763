#pragma once

#include "boxes/Box.h"

// 'traf': a container of other boxes.
class TrackFragmentBox : public Box {
public:
    TrackFragmentBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
