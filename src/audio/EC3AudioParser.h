#pragma once

#include <cstdint>
#include <initializer_list>
#include <list>

#include "audio/EC3ElementStreamInfoType.h"
#include "core/BoundedBitReader.h"
#include "core/Error.h"

class BitReader;
class EC3ParserContext;
class EC3SpecificBox;
struct EC3SubstreamInfoType;

// Checks the syncframes of an E-AC-3 sample: independent substream 0 (and
// an optional dependent substream 0) making 6 blocks at 48 kHz, values that
// agree with the track's 'dec3' and that stay those of the track's first
// sample (kept in its EC3ParserContext). syncinfo() and bsi() are read of
// every syncframe; nothing after bsi().
//
// The syncframes are walked twice and no list of them is kept, so a sample
// costs no allocation however many syncframes it holds: the first walk finds
// where the walk ends (the position every sample-level finding names), the
// second checks each syncframe as it comes.
class EC3AudioParser {
public:
    // A parser over a demultiplexed track file, positioned at the sample.
    explicit EC3AudioParser(BitReader* reader) : m_BitReader(reader) {}
    virtual ~EC3AudioParser() = default;

    // Parses one sample of `sampleSize` bytes from the reader's position and
    // appends its findings to `errors`. False when nothing was checked (no
    // findings list, no 'dec3', no reader); true otherwise, a wrong sync word
    // included.
    bool ParseEC3AudioData(int32_t sampleSize, EC3SpecificBox* dec3, uint32_t trackId, std::list<Error>* errors);

    // syncinfo(); false only for a wrong sync word, which aborts the track.
    bool ParseSynchInfo(EC3ElementStreamInfoType& frame);
    // bsi(), element by element.
    bool ParseBsi(EC3ElementStreamInfoType& frame);
    // Puts the cursor on the next syncframe of the sample; false at the end.
    bool FindNextSyncFrame(const EC3ElementStreamInfoType& frame);
    void NoteCutFrame(const EC3ElementStreamInfoType& frame, uint64_t frameEnd);
    // The checks of one syncframe (`index` in stream order) against the
    // 'dec3' and the CFF limits.
    bool ValidateStreamParams(EC3ElementStreamInfoType& frame, int32_t index);
    // The track's values against this syncframe: fills a context created by
    // this sample, compares with one made by an earlier sample.
    bool UpdateContext(EC3ElementStreamInfoType& frame);
    bool ValidateSampleSize(std::list<Error>* errors);
    bool ValidateChanMap(uint16_t chanmap);
    bool ValidateIndependentStreamContext(const EC3ElementStreamInfoType* frame, EC3ParserContext* context);
    bool ValidateDependentStreamContext(const EC3ElementStreamInfoType* frame, EC3ParserContext* context);
    void Reset();

private:
    // Walks the sample's syncframes from its first byte and hands each whose
    // header is whole to `visit` with its index; false when the first sync
    // word is wrong. A syncframe whose bsi() runs past the sample's end ends
    // the walk before it: its fields are not in the sample.
    template <class Visit>
    bool WalkSyncFrames(Visit&& visit);
    // The findings after the walk: sample-level rules and the track context.
    void ValidateSample();
    // One value of a syncframe and the track's value of it.
    struct TrackValue {
        const char* name;
        uint16_t found;
        uint16_t previous;
    };
    // A finding of `id` for each value that the syncframe changed.
    void ReportChangedValues(uint32_t id, std::initializer_list<TrackValue> values);
    uint64_t FindingOffset() const;
    unsigned long long Dec3Offset() const;
    // The 'dec3' record of independent substream 0 (zeros when the box ends
    // before it).
    const EC3SubstreamInfoType& Dec3Substream() const;

    BitReader* m_BitReader = nullptr;
    std::list<Error>* m_Errors = nullptr;
    int64_t m_SampleSize = 0;
    uint32_t m_TrackId = 0;
    uint64_t m_SampleStart = 0;
    int32_t m_IndependentBlocks = 0;
    int32_t m_DependentBlocks = 0;
    EC3SpecificBox* m_SpecificBox = nullptr;
    BoundedBitReader m_Bits;

    // Where the walk ended: the offset of every finding after it.
    uint64_t m_EndOffset = 0;
    int32_t m_SyncFrameCount = 0;
    // The first syncframe's convsync and the last syncframe of fewer than 6
    // blocks (index -1 when none).
    uint8_t m_FirstConvsync = 0;
    int32_t m_ShortFrameIndex = -1;
    uint8_t m_ShortFrameBlocks = 0;
    // A syncframe after the first whose header the sample's end cuts, or any
    // syncframe whose declared size runs past it: the sample does not hold
    // the blocks it claims. m_CutFrameEnd is where the syncframe would end
    // (0 for a cut header).
    bool m_CutFrame = false;
    bool m_CutFrameDependent = false;
    uint64_t m_CutFrameStart = 0;
    uint64_t m_CutFrameEnd = 0;
    // The track's context; null when another codec's parser holds the track
    // ID. m_ContextCreated: this sample made it, so its first substreams fill it.
    EC3ParserContext* m_Context = nullptr;
    bool m_ContextCreated = false;
    bool m_IndependentTaken = false;
    bool m_DependentTaken = false;
    bool m_DependentSeen = false;
    // Context findings wait for the sample-level ones, which come first.
    std::list<Error> m_ContextFindings;
};
