#pragma once

#include "boxes/Box.h"

// 'moov': the container of the file's header. Once its children are parsed it
// checks which of them it holds, how many and in what order, by file kind and
// brand.
class MovieBox : public Box {
public:
    MovieBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
    // The count and order checks of the children; always true.
    bool ValidateInnerBoxes();
};
