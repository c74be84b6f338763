#pragma once

#include "boxes/Box.h"

// 'schi': the scheme information of a protection scheme; for common
// encryption it holds exactly one track encryption box.
class SchemeInformationBox : public Box {
public:
    SchemeInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
