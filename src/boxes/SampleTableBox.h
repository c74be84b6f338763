#pragma once

#include "boxes/Box.h"

// 'stbl': the sample tables of a track. Every sample of a CFF file lives in
// a movie fragment, so each table must be present exactly once and empty.
class SampleTableBox : public Box {
public:
    SampleTableBox(BitReader* reader, const char* name, Box* parent) : Box(reader, name, parent) {}
    bool Parse() override;
};
