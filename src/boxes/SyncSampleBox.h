#pragma once

#include "boxes/Box.h"

// 'stss': sync samples in the movie box. Not read beyond its header; the
// sample table reports its presence.
class SyncSampleBox : public FullBox {
public:
    SyncSampleBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;
};
