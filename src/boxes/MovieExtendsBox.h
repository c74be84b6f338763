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
    uint64_t LaterValuesText(int depth) const override;

private:
    int MehdCount() const;
};
