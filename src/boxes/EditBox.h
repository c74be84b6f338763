#pragma once

#include "boxes/Box.h"

// 'edts': the edit box of a track, holding at most one edit list.
class EditBox : public Box {
public:
    EditBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;

    void ValidateInnerBoxes();
};
