#pragma once

#include "boxes/Box.h"

// 'moov': a container of other boxes.
class MovieBox : public Box {
public:
    MovieBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
