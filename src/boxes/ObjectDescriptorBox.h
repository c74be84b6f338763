#pragma once

#include "boxes/Box.h"

// 'iods': accepted and skipped by its declared size; nothing in it is read.
class ObjectDescriptorBox : public FullBox {
public:
    ObjectDescriptorBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;
};
