#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'tfdt': the decode time of a track fragment's first sample, which must equal
// the summed durations of the track's earlier fragments.
class TrackFragmentBaseMediaDecodeTimeBox : public FullBox {
public:
    TrackFragmentBaseMediaDecodeTimeBox(BitReader* reader, const char* name, Box* parent)
        : FullBox(reader, name, parent)
    {
    }

    bool Parse() override;
    // Compares the decode time with the running sum of the track's fragments.
    bool ParsePass2() override;
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    uint64_t m_BaseMediaDecodeTime = 0;

private:
    // False for a box too short for its field: there is nothing to compare.
    bool m_FieldRead = false;
};
