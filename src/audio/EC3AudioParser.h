#pragma once

#include <cstdint>
#include <list>

#include "core/Error.h"

class BitReader;
class EC3SpecificBox;

// Checks E-AC-3 syncframes against the track's 'dec3'.
class EC3AudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit EC3AudioParser(BitReader* reader) : m_BitReader(reader) {}

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked.
    bool ParseEC3AudioData(int sampleSize, EC3SpecificBox* dec3, uint32_t trackId, std::list<Error>* errors);

private:
    BitReader* m_BitReader;
};
