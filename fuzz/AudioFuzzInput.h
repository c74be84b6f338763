#pragma once

// The input layout of the audio frame parser fuzz targets, read by the
// targets and written by their seed writers:
//
//   configuration bytes (a count fixed per codec: the fields of the track's
//   configuration box and sample entry), one flag byte, then the samples of
//   one track, each a 16-bit big-endian length and its bytes (the last one
//   takes whatever is left when its length says more).
//
// Each sample is copied into a buffer of exactly its size, which is the whole
// track file the parser sees, so a read past the sample's end is a sanitizer
// error. The flag byte asks for the DTS bit rate checks (bit 0), for a sample
// size that says more than the file holds (bit 1, the last sample cut by the
// end of its track file) and gives the first sample's index in its fragment
// (bits 2-3).

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "audio/ParserContext.h"
#include "core/BitReader.h"
#include "core/Error.h"
#include "core/FileProperties.h"

namespace fuzz {

constexpr uint32_t TRACK_ID = 1;

struct AudioInput {
    const uint8_t* config = nullptr;  // the codec's configuration bytes
    uint8_t flags = 0;
    std::vector<std::vector<uint8_t>> samples;

    bool CheckBitRates() const { return flags & 1; }
    bool LastSampleCut() const { return flags & 2; }
    uint32_t FirstSampleIndex() const { return (flags >> 2) & 3; }
};

// False when the input is shorter than the configuration and the flags.
inline bool ReadAudioInput(const uint8_t* data, size_t size, size_t configBytes, AudioInput& input)
{
    if (size < configBytes + 1)
        return false;
    input.config = data;
    input.flags = data[configBytes];
    size_t at = configBytes + 1;
    // At most 64 samples: enough for every context rule, bounded work.
    while (at < size && input.samples.size() < 64) {
        size_t length = at + 2 <= size ? (size_t(data[at]) << 8 | data[at + 1]) : 0;
        at = at + 2 <= size ? at + 2 : size;
        if (length > size - at)
            length = size - at;
        input.samples.emplace_back(data + at, data + at + length);
        at += length;
    }
    return true;
}

inline uint32_t Field32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint16_t Field16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// Hands each sample, alone in its track file, to `parse` (reader, declared
// size, index in the fragment) the way the demultiplexing walk does: no
// sample after the track is abandoned; then validates and deletes the
// track's context.
template <class Parse>
void RunTrack(const AudioInput& input, Parse parse)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_CheckDtsBitrates = input.CheckBitRates();
    uint32_t index = input.FirstSampleIndex();
    for (size_t n = 0; n < input.samples.size() && registry.m_AbortedAudioTrackIds.empty(); ++n) {
        const std::vector<uint8_t>& sample = input.samples[n];
        std::unique_ptr<uint8_t[]> file(new uint8_t[sample.size()]);
        std::copy(sample.begin(), sample.end(), file.get());
        BitReader reader(file.get(), sample.size());
        const bool cut = input.LastSampleCut() && n + 1 == input.samples.size();
        std::list<Error> errors;
        parse(&reader, int32_t(sample.size() + (cut ? 100 : 0)), index++, errors);
    }
    std::list<Error> errors;
    for (auto& entry : registry.m_ParserContexts) {
        if (entry.second)
            entry.second->Validate(errors);
        delete entry.second;
    }
    registry.m_ParserContexts.clear();
}

// The seeds' side: the configuration bytes, the flags and the samples.
inline std::vector<uint8_t> WriteAudioInput(const std::vector<uint8_t>& config, uint8_t flags,
                                            const std::vector<std::vector<uint8_t>>& samples)
{
    std::vector<uint8_t> bytes = config;
    bytes.push_back(flags);
    for (const auto& s : samples) {
        bytes.push_back(uint8_t(s.size() >> 8));
        bytes.push_back(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    return bytes;
}

}  // namespace fuzz
