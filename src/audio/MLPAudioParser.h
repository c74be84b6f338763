#pragma once

#include <cstdint>
#include <list>

#include "audio/MLPParserContext.h"
#include "core/BoundedBitReader.h"
#include "core/Error.h"

class BitReader;
class AudioSampleEntryBox;
class MLPSpecificBox;

// Checks that an MLP sample is one access unit, that its major sync agrees
// with the track's 'dmlp' and sample entry and keeps its parameters over the
// track, that the first sample of each movie fragment has a major sync, and
// follows the data rate of the access units in the track's MLPParserContext.
// Built on the stack for every sample.
class MLPAudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit MLPAudioParser(BitReader* reader) : m_BitReader(reader) {}
    virtual ~MLPAudioParser() = default;

    // Parses one sample of `sampleSize` bytes, the `sampleIndex`-th of its
    // movie fragment, from the reader's position and appends its findings to
    // `errors`. False when nothing was checked (no findings list, no 'dmlp',
    // no sample entry).
    bool ParseMLPAudioData(int32_t sampleSize, MLPSpecificBox* dmlp, AudioSampleEntryBox* entry, uint32_t trackId,
                           std::list<Error>* errors, uint32_t sampleIndex);
    void Reset();

private:
    // The access unit; false when it is not read whole (the track aborted,
    // or the unit ends inside its headers), so that nothing is checked.
    bool ParseMLPFrame();
    void ParseMajorSync();
    // The data rate, and the major sync's parameters against the track's.
    void UpdateContext();
    // Each substream's channel range against the track's.
    void UpdateContext2();
    void ValidateStreamParams();
    // An access unit that cannot be one: the track is aborted.
    void Abort();

    struct DirectoryEntry {
        uint8_t flags = 0;
        uint16_t endPointer = 0;
        uint16_t extraWord = 0;
    };
    struct RestartHeader {
        bool present = false;
        uint16_t restart_sync_word = 0;
        uint8_t min_chan = 0;
        uint8_t max_chan = 0;
    };

    BitReader* m_BitReader = nullptr;
    std::list<Error>* m_Errors = nullptr;
    int32_t m_SampleSize = 0;
    uint32_t m_SampleIndex = 0;
    uint32_t m_TrackId = 0;
    MLPSpecificBox* m_DmlpBox = nullptr;
    AudioSampleEntryBox* m_SampleEntry = nullptr;
    uint8_t m_CheckNibble = 0;
    uint16_t m_AccessUnitLength = 0;
    uint16_t m_InputTiming = 0;
    bool m_HasMajorSync = false;
    uint32_t m_FormatSync = 0;
    uint32_t m_FormatInfo = 0;
    uint32_t m_SamplingFrequency = 0;
    uint16_t m_Signature = 0;
    uint8_t m_VariableRate = 0;
    uint16_t m_PeakDataRate = 0;
    uint8_t m_Substreams = 0;
    uint8_t m_SubstreamInfo = 0;
    uint8_t m_6chSourceFormat = 0;
    uint8_t m_8chSourceFormat = 0;
    DirectoryEntry m_SubstreamDirectory[MLPParserContext::MAX_SUBSTREAMS];
    RestartHeader m_RestartHeaders[MLPParserContext::MAX_SUBSTREAMS];
    uint64_t m_FrameStart = 0;
    MLPParserContext* m_Context = nullptr;
    BoundedBitReader m_Bits;
};
