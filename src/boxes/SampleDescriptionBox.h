#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'stsd': the sample entries of a track, each a box of its own, which must
// suit the track's handler type.
class SampleDescriptionBox : public FullBox {
public:
    SampleDescriptionBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;
    bool ParsePass2() override;

    // Handler type of the track, from the 'hdlr' of the nearest 'mdia'
    // ancestor; 0 when there is none.
    uint32_t FindHdlrType() const;

    uint32_t m_EntryCount = 0;

private:
    void ValidateEntriesForHandler();
};
