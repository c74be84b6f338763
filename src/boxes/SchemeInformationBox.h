#pragma once

#include "boxes/Box.h"

// 'schi': a container of other boxes.
class SchemeInformationBox : public Box {
public:
    SchemeInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
