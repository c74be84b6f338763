#pragma once

#include "boxes/Box.h"

// 'edts': a container of other boxes.
class EditBox : public Box {
public:
    EditBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
