#pragma once

#include <cstdint>
#include <list>

#include "audio/AACAudioParser.h"
#include "audio/ParserContext.h"

// What one AAC track carries from sample to sample: the buffer model of the
// track at its maximum bit rate, and the SBR and parametric stereo headers
// that samples without headers of their own go on using. After the last
// track, Validate reports the model's violations once for the track.
class AACParserContext : public ParserContext {
public:
    // `sampleRate` in Hz; the channels of the stream's configuration,
    // `channelCount` with `lfeCount` LFE channels among them, size the model.
    AACParserContext(uint32_t trackId, uint32_t sampleRate, uint32_t channelCount, uint32_t lfeCount);

    void Validate(std::list<Error>& errors) override;

    // One access unit of `sampleSize` bytes leaves the buffer, then the
    // bits of one access unit period arrive.
    void AccessUnit(uint32_t sampleSize);

    uint32_t m_SampleRate = 0;
    uint32_t m_TrackId = 0;
    // Bits in the model buffer; never below 0 after an update.
    int32_t m_BufferFullness = 0;
    // Bits that arrive per access unit; 0 when the sample rate is 0, which
    // leaves the model without a period: it is then not run.
    uint32_t m_RefillBits = 0;
    uint32_t m_BufferSize = 0;
    uint32_t m_Violations = 0;
    uint32_t m_MaxBitRate = 0;
    AACAudioParser::SbrHeaderList m_SbrHeaders;
    AACAudioParser::PsHeaderList m_PsHeaders;
};
