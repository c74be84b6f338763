#pragma once

#include "boxes/Box.h"

// 'mdia': a container of other boxes.
class TrackMediaInformationBox : public Box {
public:
    TrackMediaInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
