#pragma once

#include "boxes/Box.h"

// 'dinf': holds the one data reference box of a track or a metadata box.
class DataInformationBox : public Box {
public:
    DataInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    void ValidateInnerBoxes();
};
