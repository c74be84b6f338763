#pragma once

#include "boxes/Box.h"

// 'hvcC': the HEVC decoder configuration record of a visual sample entry.
// The record is parsed in pass 1 and handed to the registry, which keeps the
// last one for the stream parser; pass 2 runs the registry's record's own
// second pass (the picture size of its sequence parameter sets).
class HEVCConfigurationBox : public Box {
public:
    HEVCConfigurationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
};
