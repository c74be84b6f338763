#pragma once

#include "boxes/Box.h"

// 'sthd': the media header of a subtitle track; it has no fields.
class SubtitleMediaHeaderBox : public FullBox {
public:
    SubtitleMediaHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
};
