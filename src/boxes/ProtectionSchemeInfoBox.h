#pragma once

#include "boxes/Box.h"

// 'sinf': a container of other boxes.
class ProtectionSchemeInfoBox : public Box {
public:
    ProtectionSchemeInfoBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
