#pragma once

#include "boxes/Box.h"

// 'moof': a container of other boxes.
class MovieFragmentBox : public Box {
public:
    MovieFragmentBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
