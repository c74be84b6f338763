#pragma once

#include <cstdint>
#include <list>

#include "audio/ParserContext.h"

// What an MLP track needs beyond one access unit: the stream parameters of
// its first major sync, which must not change, the previous access unit's
// length and input timing for the data rate, and the largest data rate seen,
// checked once after the track.
class MLPParserContext : public ParserContext {
public:
    // Substreams is a 4-bit field.
    static constexpr unsigned MAX_SUBSTREAMS = 16;

    void Validate(std::list<Error>& errors) override;

    bool m_Initialized = false;
    uint8_t m_Substreams = 0;
    uint32_t m_SamplingFrequency = 0;
    uint32_t m_MaxDataRate = 0;
    uint16_t m_PrevAccessUnitLength = 0;
    uint16_t m_PrevInputTiming = 0;
    uint8_t m_SubstreamInfo = 0;
    uint8_t m_6chSourceFormat = 0;
    uint8_t m_8chSourceFormat = 0;
    struct ChannelRange {
        bool seen = false;
        uint8_t min_chan = 0;
        uint8_t max_chan = 0;
    };
    ChannelRange m_ChannelRanges[MAX_SUBSTREAMS];
};
