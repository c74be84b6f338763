#pragma once

#include "boxes/Box.h"

// 'm4ds': MPEG-4 descriptors of an AVC visual sample entry. Its first
// descriptor is read and recorded; the box keeps nothing else.
class Mpeg4ExtensionDescriptorsBox : public Box {
public:
    Mpeg4ExtensionDescriptorsBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) { }

    bool Parse() override;
};
