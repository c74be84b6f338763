#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'stts': decoding times of the samples in the movie box, which should be
// empty since every sample is in a movie fragment. Entries are not kept; only
// the duration they add up to, which the edit list is checked against.
class DecodingTimeToSampleBox : public FullBox {
public:
    DecodingTimeToSampleBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;

    uint32_t m_EntryCount = 0;
    // Sum of sample_count x sample_delta over the entries; UINT64_MAX when
    // that does not fit in 64 bits, 0 when the table is empty or cut short.
    uint64_t m_TotalDuration = 0;
};
