#pragma once

#include "boxes/Box.h"

// 'minf': the media information of a track: the media header of its handler
// type, one data information box and one sample table.
class MediaInformationBox : public Box {
public:
    MediaInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
};
