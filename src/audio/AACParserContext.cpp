#include "audio/AACParserContext.h"

#include <cmath>

#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

// Bits of decoder input buffer per channel, and samples per access unit.
constexpr uint32_t BUFFER_BITS_PER_CHANNEL = 6144;
constexpr uint32_t SAMPLES_PER_ACCESS_UNIT = 1024;

}  // namespace

AACParserContext::AACParserContext(uint32_t trackId, uint32_t sampleRate, uint32_t channelCount, uint32_t lfeCount)
    : m_SampleRate(sampleRate), m_TrackId(trackId)
{
    if (channelCount <= 2)
        m_MaxBitRate = 192000;
    else if (FileProperties::GlobalFileProperties().isProfileType(MediaProfiles::SD_MEDIA_PROFILE))
        m_MaxBitRate = 1440000;
    else
        m_MaxBitRate = 2016000;
    // The LFE channels have no buffer of their own; a count of no more
    // channels than the LFE channels still has the buffer of one.
    const uint32_t channels = channelCount > lfeCount ? channelCount - lfeCount : 1;
    m_BufferSize = channels * BUFFER_BITS_PER_CHANNEL;
    m_BufferFullness = int32_t(m_BufferSize);
    if (m_SampleRate != 0)
        m_RefillBits = uint32_t(std::ceil(double(m_MaxBitRate) * SAMPLES_PER_ACCESS_UNIT / m_SampleRate));
}

void AACParserContext::AccessUnit(uint32_t sampleSize)
{
    if (m_RefillBits == 0)
        return;
    int64_t fullness = int64_t(m_BufferFullness) - 8 * int64_t(sampleSize);
    if (fullness < 0) {
        ++m_Violations;
        fullness = 0;
    }
    fullness += m_RefillBits;
    m_BufferFullness = int32_t(fullness > int64_t(m_BufferSize) ? int64_t(m_BufferSize) : fullness);
}

void AACParserContext::Validate(std::list<Error>& errors)
{
    if (m_Violations != 0)
        errors.push_back(Error(fourCC('A', 'A', 'C', 'E'), 17, SEVERITY_WARNING, NO_OFFSET,
                               "Track id=%u; %u AAC buffer model violations using max bitrate of %u", m_TrackId,
                               m_Violations, m_MaxBitRate));
}
