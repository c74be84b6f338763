#pragma once

#include <cstdint>
#include <list>

#include "core/Error.h"

class BitReader;
class AudioSampleEntryBox;
class MLPSpecificBox;

// Checks MLP access units against the track's 'dmlp' and its sample entry.
class MLPAudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit MLPAudioParser(BitReader* reader) : m_BitReader(reader) {}

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked.
    bool ParseMLPAudioData(int sampleSize, MLPSpecificBox* dmlp, AudioSampleEntryBox* entry, uint32_t trackId,
                           std::list<Error>* errors, uint32_t sampleIndex);

private:
    BitReader* m_BitReader;
};
