#include "audio/DTSParserContext.h"

#include <cmath>
#include <cstdint>

#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t DTSE = fourCC('D', 'T', 'S', 'E');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// bits / seconds, each sample taken as one frame of `frameSamples` samples,
// rounded up. The products are wide enough for any track: bytes times a
// 32-bit rate times 8 would pass 64 bits, frames times samples 32 bits.
uint32_t BitRate(uint32_t samplingFrequency, uint64_t bytes, uint64_t frames, uint32_t frameSamples)
{
    const unsigned __int128 bits = static_cast<unsigned __int128>(samplingFrequency) * bytes * 8;
    const double rate = std::ceil(double(bits) / double(uint64_t(frameSamples) * frames));
    return rate < 4294967295.0 ? uint32_t(rate) : UINT32_MAX;
}

}  // namespace

void DTSParserContext::Validate(std::list<Error>& errors)
{
    if (!FileProperties::GlobalFileProperties().m_CheckDtsBitrates)
        return;
    if (m_SampleCount == 0 || m_FrameDuration == 0) {
        errors.push_back(Error(FILE_SOURCE, 40, SEVERITY_WARNING, NO_OFFSET,
                               "DTS Audio Parser unable to calculate avg/max bitrates: numFrames=%u, frameDuration=%u",
                               m_SampleCount, m_FrameDuration));
        return;
    }
    const uint32_t average = BitRate(m_SamplingFrequency, m_TotalBytes, m_SampleCount, m_FrameDuration);
    if (average != m_AvgBitrate)
        errors.push_back(Error(DTSE, 23, SEVERITY_WARNING, NO_OFFSET, "[ddts].avgBitrate:%u, calculated:%u",
                               m_AvgBitrate, average));
    const uint32_t maximum = BitRate(m_SamplingFrequency, m_MaxSampleSize, 1, m_FrameDuration);
    if (maximum != m_MaxBitrate)
        errors.push_back(Error(DTSE, 24, SEVERITY_WARNING, NO_OFFSET, "[ddts].maxBitrate:%u, calculated:%u",
                               m_MaxBitrate, maximum));
}
