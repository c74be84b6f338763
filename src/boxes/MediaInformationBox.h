#pragma once

#include "boxes/Box.h"

// 'minf': a container of other boxes.
class MediaInformationBox : public Box {
public:
    MediaInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
