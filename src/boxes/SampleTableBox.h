#pragma once

#include "boxes/Box.h"

// 'stbl': a container of other boxes.
class SampleTableBox : public Box {
public:
    SampleTableBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
