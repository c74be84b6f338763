#pragma once

#include "boxes/Box.h"

// 'moof': one movie fragment, with one fragment header and one track fragment.
class MovieFragmentBox : public Box {
public:
    MovieFragmentBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
