#pragma once

#include "boxes/Box.h"

// 'mfra': the random access index at the end of a fragmented file: one
// 'tfra' per track and, last, the 'mfro' that lets a reader find the index
// from the end of the file.
class MovieFragmentRandomAccessBox : public Box {
public:
    MovieFragmentRandomAccessBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    // Counts the 'mfro' and 'tfra' children; always true.
    bool ValidateInnerBoxes();
};
