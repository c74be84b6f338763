#pragma once

#include "boxes/Box.h"

// 'mvex': announces a fragmented file and holds, per track, the defaults that
// the track fragments fall back on.
class MovieExtendsBox : public Box {
public:
    MovieExtendsBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
    // Exactly one 'mehd', and one 'trex' per track of the file.
    bool ParsePass2() override;
    // The count of its movie extends header boxes.
    MapListing::Entry ValuesAddedLater() const override
    {
        return MapListing::Entry().Value(14, MapListing::DIGITS_32);
    }
};
