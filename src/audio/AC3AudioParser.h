#pragma once

#include <cstdint>
#include <list>

#include "core/Error.h"

class BitReader;
class AC3SpecificBox;

// Checks AC-3 syncframes against the track's 'dac3'.
class AC3AudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit AC3AudioParser(BitReader* reader) : m_BitReader(reader) {}

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked.
    bool ParseAC3AudioData(int sampleSize, AC3SpecificBox* dac3, uint32_t trackId, std::list<Error>* errors);

private:
    BitReader* m_BitReader;
};
