#pragma once

#include "boxes/Box.h"

// 'moof': one movie fragment, with one fragment header and one track fragment.
// Once its tree is read, it files in the registry the record that the checks
// over the whole file read of it, which outlives the tree.
class MovieFragmentBox : public Box {
public:
    MovieFragmentBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;

private:
    bool ParseFragment();
};
