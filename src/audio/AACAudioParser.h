#pragma once

#include <cstdint>
#include <list>

#include "core/Error.h"

class BitReader;
class ESDBox;

// Checks raw AAC access units against the track's 'esds' and its sample entry.
class AACAudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit AACAudioParser(BitReader* reader) : m_BitReader(reader) {}

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked.
    bool ParseAACAudioData(uint32_t sampleSize, ESDBox* esds, uint32_t trackId, std::list<Error>* errors);

private:
    BitReader* m_BitReader;
};
