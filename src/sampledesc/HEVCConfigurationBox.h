#pragma once

#include "boxes/Box.h"

// 'hvcC': the HEVC decoder configuration record of a visual sample entry.
// The record itself is read by the HEVC stream verification; until that
// exists the box checks its parent and steps over its payload, and the
// registry holds no HEVC record.
class HEVCConfigurationBox : public Box {
public:
    HEVCConfigurationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
};
