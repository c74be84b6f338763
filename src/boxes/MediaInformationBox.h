#pragma once

#include "boxes/Box.h"

// 'minf': the media information of a track: the media header of its handler
// type, one data information box and one sample table.
class MediaInformationBox : public Box {
public:
    MediaInformationBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}

    bool Parse() override;
    bool ParsePass2() override;
    // The counts of its header, data information and sample table boxes,
    // and the handler found.
    MapListing::Entry ValuesAddedLater() const override
    {
        MapListing::Entry values;
        for (int i = 0; i < 5; ++i)
            values.Value(10, MapListing::DIGITS_32);
        return values.Value(15, MapListing::Escaped(4));
    }
};
