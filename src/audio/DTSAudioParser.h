#pragma once

#include <cstdint>
#include <list>

#include "core/Error.h"

class BitReader;
class AudioSampleEntryBox;
class DTSSpecificBox;

// Checks DTS frames against the track's 'ddts' and its sample entry.
class DTSAudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit DTSAudioParser(BitReader* reader) : m_BitReader(reader) {}

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked.
    bool ParseDTSAudioData(int sampleSize, DTSSpecificBox* ddts, AudioSampleEntryBox* entry, uint32_t trackId,
                           std::list<Error>* errors);

private:
    BitReader* m_BitReader;
};
