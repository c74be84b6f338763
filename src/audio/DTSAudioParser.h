#pragma once

#include <cstdint>
#include <list>

#include "audio/DTSExtSubstreamInfoType.h"
#include "core/BoundedBitReader.h"
#include "core/Error.h"

class BitReader;
class AudioSampleEntryBox;
class DTSSpecificBox;

// Checks that a DTS sample is one audio frame (a core frame, extension
// substreams, or both) and compares what its core frame header and extension
// substream headers say with the track's 'ddts' and sample entry. The track's
// DTSParserContext follows the core bit rate and the sample sizes. Built on
// the stack for every sample.
class DTSAudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit DTSAudioParser(BitReader* reader) : m_BitReader(reader) {}
    virtual ~DTSAudioParser() = default;

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked (no
    // findings list, no 'ddts', no sample entry).
    bool ParseDTSAudioData(int32_t sampleSize, DTSSpecificBox* ddts, AudioSampleEntryBox* entry, uint32_t trackId,
                           std::list<Error>* errors);

    // The core frame header, after its sync word.
    bool ParseCoreFrameHeader();
    // An extension substream header, after its sync word, with its assets.
    bool ParseExtSubstream(DTSExtSubstreamInfoType& substream);
    bool ParseAssetDescriptor(const DTSExtSubstreamInfoType& substream, DTSAssetDescrInfoType& asset);
    bool ValidateStreamParams();
    bool UpdateContext();
    // The StreamConstruction value of the elements found; 0 (and DTSE 14)
    // when none fits.
    uint8_t StreamConstruction();
    void Reset();

    // Speakers named by a speaker mask (pairs count two).
    static uint8_t NumSpkrTableLookUp(uint32_t mask);
    static uint32_t CountBitsSet(uint32_t value);

private:
    BitReader* m_BitReader = nullptr;
    std::list<Error>* m_Errors = nullptr;
    uint32_t m_SampleSize = 0;
    uint32_t m_TrackId = 0;
    uint64_t m_UnitStart = 0;
    uint64_t m_SampleStart = 0;
    bool m_HasCore = false;
    uint64_t m_CoreStart = 0;
    uint16_t FSIZE = 0;
    uint8_t AMODE = 0;
    uint8_t SFREQ = 0;
    uint32_t m_CoreSampleRate = 0;
    uint8_t RATE = 0;
    uint8_t NBLKS = 0;
    uint8_t EXT_AUDIO = 0;
    uint8_t EXT_AUDIO_ID = 0;
    uint8_t LFF = 0;
    bool m_CoreXCH = false;
    bool m_CoreXXCH = false;
    bool m_CoreX96 = false;
    bool m_HasExtSubstream = false;
    bool m_ExtXXCH = false;
    bool m_ExtX96 = false;
    bool m_ExtXBR = false;
    bool m_ExtXLL = false;
    bool m_ExtLBR = false;
    // Of the sample's extension substreams only the first is compared with
    // the boxes; the others are counted and the second's start is kept for
    // the finding that says there are more.
    DTSExtSubstreamInfoType m_FirstExtSubstream;
    uint32_t m_ExtSubstreamCount = 0;
    uint64_t m_SecondExtSubstreamStart = 0;
    DTSSpecificBox* m_SpecificBox = nullptr;
    AudioSampleEntryBox* m_SampleEntry = nullptr;

    BoundedBitReader m_Bits;
    // Where the walk over the sample's units stands, in the track file; a
    // unit's size may point past the sample.
    uint64_t m_Position = 0;
    // A unit header ran past the sample's end: its fields are not all there.
    bool m_Cut = false;
    // The core header was read whole, so its RATE is the stream's.
    bool m_CoreRateRead = false;
};
