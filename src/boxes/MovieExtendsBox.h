#pragma once

#include "boxes/Box.h"

// 'mvex': a container of other boxes.
class MovieExtendsBox : public Box {
public:
    MovieExtendsBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
