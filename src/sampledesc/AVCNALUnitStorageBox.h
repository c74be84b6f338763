#pragma once

#include "boxes/Box.h"

// 'avcn': an AVC decoder configuration record carried in a track fragment.
// Its record is parsed and checked for its findings and properties, then
// dropped: the stream parser uses the record of the 'avcC'.
class AVCNALUnitStorageBox : public Box {
public:
    AVCNALUnitStorageBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
};
