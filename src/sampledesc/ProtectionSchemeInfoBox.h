#pragma once

#include "boxes/Box.h"

// 'sinf': the protection scheme information of an encrypted sample entry
// ('encv', 'enca'): the original format, the scheme type and the scheme
// information, each exactly once, and at most one IPMP information box.
class ProtectionSchemeInfoBox : public Box {
public:
    ProtectionSchemeInfoBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
