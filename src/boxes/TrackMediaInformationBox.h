#pragma once

#include "boxes/Box.h"

// 'mdia': the media of a track: exactly one media header, one handler and one
// media information box.
class TrackMediaInformationBox : public Box {
public:
    TrackMediaInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    void ValidateInnerBoxes();
};
