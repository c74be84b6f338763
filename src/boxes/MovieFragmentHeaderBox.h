#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'mfhd': the fragment's sequence number, which must grow from one fragment
// to the next.
class MovieFragmentHeaderBox : public FullBox {
public:
    MovieFragmentHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    // Takes the track ID of the fragment's first track fragment.
    bool ParsePass2() override;

    uint32_t m_SequenceNumber = 0;
    uint32_t m_TrackId = 0;  // pass 2
    // The box held its sequence_number; a truncated one leaves it at 0.
    bool m_HasSequenceNumber = false;
};
