#pragma once

#include <cstdint>
#include <list>

#include "core/BoundedBitReader.h"
#include "core/Error.h"

class BitReader;
class AC3SpecificBox;
struct AC3InfoType;

// Checks that an AC-3 sample is one syncframe at 48 kHz between 64 and
// 640 kbit/s whose stream values agree with the track's 'dac3'. Only
// syncinfo() and bsi() up to lfeon are read. Built on the stack for every
// sample; nothing outlives the sample except the abort of a track whose
// sample does not start with a sync word.
class AC3AudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit AC3AudioParser(BitReader* reader) : m_BitReader(reader) {}
    virtual ~AC3AudioParser() = default;

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked (no
    // findings list, no 'dac3'); true otherwise, a wrong sync word included.
    bool ParseAC3AudioData(int32_t sampleSize, AC3SpecificBox* dac3, uint32_t trackId, std::list<Error>* errors);

    // syncinfo(); false only for a wrong sync word, which aborts the track.
    bool ParseSynchInfo();
    // bsi() up to lfeon.
    bool ParseBsi();
    // The stream values against the 'dac3' and the CFF limits.
    bool ValidateStreamParams(const AC3InfoType* info, std::list<Error>* errors);
    // The sample against the frame size that frmsizecod and fscod give.
    bool ValidateSampleSize(std::list<Error>* errors);
    void Reset();

private:
    // The track-file offset of the byte before the one that holds the cursor:
    // where the stream findings point.
    uint64_t FindingOffset() const;
    uint64_t Dac3Offset() const;

    BitReader* m_BitReader = nullptr;
    std::list<Error>* m_Errors = nullptr;
    int64_t m_SampleSize = 0;
    uint32_t m_TrackId = 0;
    uint16_t syncword = 0;
    uint8_t fscod = 0;
    uint8_t frmsizecod = 0;
    uint8_t bsid = 0;
    uint8_t bsmod = 0;
    uint8_t acmod = 0;
    uint8_t lfeon = 0;
    AC3SpecificBox* m_SpecificBox = nullptr;
    // The sample's bytes; every field is read through it.
    BoundedBitReader m_Bits;
};
