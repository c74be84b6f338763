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
    uint64_t LaterValuesText(int depth) const override;

private:
    // Its children of each kind that pass 2 counts.
    struct Counts {
        int vmhd = 0, smhd = 0, sthd = 0, dinf = 0, stbl = 0;
    };
    Counts CountChildren() const;
};
