#pragma once

#include "boxes/Box.h"

// 'stsl': the sample scale box, which a CFF visual sample entry should not
// carry; read only to be reported as ignored.
class SampleScaleBox : public FullBox {
public:
    SampleScaleBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
};
