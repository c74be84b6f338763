#pragma once

#include "boxes/Box.h"

// 'mfra': a container of other boxes.
class MovieFragmentRandomAccessBox : public Box {
public:
    MovieFragmentRandomAccessBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
