#pragma once

#include "boxes/Box.h"

// 'dinf': a container of other boxes.
class DataInformationBox : public Box {
public:
    DataInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
