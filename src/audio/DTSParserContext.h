#pragma once

#include <cstdint>
#include <list>

#include "audio/ParserContext.h"

// What a DTS track needs beyond one sample: the core bit rate code it keeps,
// and the sample sizes from which the average and largest bit rates are
// compared with the 'ddts' after the track (with option -t).
class DTSParserContext : public ParserContext {
public:
    void Validate(std::list<Error>& errors) override;

    uint8_t m_Rate = 0;
    uint32_t m_MaxBitrate = 0;
    uint32_t m_AvgBitrate = 0;
    uint32_t m_FrameDuration = 0;  // samples per frame
    uint32_t m_SamplingFrequency = 0;
    uint64_t m_TotalBytes = 0;
    uint32_t m_SampleCount = 0;
    uint32_t m_MaxSampleSize = 0;
};
