// The buffer model of an AAC track and its one finding after the track.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "audio/AACParserContext.h"
#include "core/FileProperties.h"
#include "core/MediaProfiles.h"

namespace {

// The 1-based numbers of the access units that found the buffer short.
std::vector<unsigned> Violations(AACParserContext& context, const std::vector<uint32_t>& sizes)
{
    // m_Violations counts over the whole track, so its value before the call is needed to tell
    // whether this one unit added to it.
    std::vector<unsigned> units;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const uint32_t before = context.m_Violations;
        context.AccessUnit(sizes[i]);
        if (context.m_Violations != before)
            units.push_back(unsigned(i + 1));
    }
    return units;
}

TEST(AACParserContext, StereoBufferModel)
{
    FileProperties::GlobalFileProperties().Reset();
    AACParserContext probe(1, 48000, 2, 0);
    // An access unit is 1024 samples: 192000 * 1024 / 48000 gives 4096 bits of refill, and two
    // channels of 6144 bits give the buffer size.
    EXPECT_EQ(probe.m_RefillBits, 4096u);
    EXPECT_EQ(probe.m_BufferSize, 12288u);
    EXPECT_EQ(probe.m_MaxBitRate, 192000u);

    // Sizes are bytes, while the buffer counts bits and starts full. 513 bytes take 4104 bits and
    // lose 8 net per unit, so unit 1024 finds exactly 4104 and unit 1025 finds 4096. A short unit
    // leaves the buffer empty, which is why 1026 and 1027 fail too. 1536 bytes are exactly 12288
    // bits: enough once.
    const struct {
        const char* name;
        std::vector<uint32_t> sizes;
        std::vector<unsigned> violations;
    } cases[] = {
        {"512 bytes", std::vector<uint32_t>(3000, 512), {}},
        {"513 bytes", std::vector<uint32_t>(1027, 513), {1025, 1026, 1027}},
        {"768 bytes", std::vector<uint32_t>(6, 768), {5, 6}},
        {"1536 then 1536", {1536, 1536}, {2}},
        {"1537", {1537}, {1}},
        {"nothing", {0, 0, 6000, 0}, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AACParserContext context(1, 48000, 2, 0);
        EXPECT_EQ(Violations(context, c.sizes), c.violations);
        EXPECT_GE(context.m_BufferFullness, 0);
    }
}

TEST(AACParserContext, MultichannelRatesAndBuffers)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.Reset();
    registry.m_MediaProfile = MediaProfiles::SD_MEDIA_PROFILE;
    // The profile is taken from the global registry during construction, so it has to be set
    // first. The LFE channel adds nothing to the buffer, and 1440000 * 1024 / 48000 is 30720.
    const AACParserContext sd(1, 48000, 6, 1);
    EXPECT_EQ(sd.m_MaxBitRate, 1440000u);
    EXPECT_EQ(sd.m_BufferSize, 5u * 6144);
    EXPECT_EQ(sd.m_RefillBits, 30720u);
    registry.m_MediaProfile = MediaProfiles::HD_MEDIA_PROFILE;
    const AACParserContext hd(1, 48000, 6, 1);
    EXPECT_EQ(hd.m_MaxBitRate, 2016000u);
    EXPECT_EQ(hd.m_RefillBits, 43008u);
    registry.Reset();
}

TEST(AACParserContext, RateOfZeroAndTooFewChannels)
{
    FileProperties::GlobalFileProperties().Reset();
    // No rate, no access unit period: the model is not run.
    AACParserContext noRate(1, 0, 2, 0);
    EXPECT_EQ(noRate.m_RefillBits, 0u);
    EXPECT_EQ(Violations(noRate, {100000, 100000}), std::vector<unsigned>());
    // Fewer channels than LFE channels: the buffer of one channel.
    AACParserContext lfeOnly(1, 48000, 1, 2);
    EXPECT_EQ(lfeOnly.m_BufferSize, 6144u);
    // 768 bytes are exactly 6144 bits and fit; 769 need 8 bits more than a full buffer holds,
    // whatever the refill.
    EXPECT_EQ(Violations(lfeOnly, {768, 769}), std::vector<unsigned>{2});
}

TEST(AACParserContext, OneWarningForTheTrack)
{
    FileProperties::GlobalFileProperties().Reset();
    AACParserContext context(7, 48000, 2, 0);
    std::list<Error> errors;
    context.Validate(errors);
    EXPECT_TRUE(errors.empty());
    // 8000 bits per unit: the first two find 12288 and 8384, the third 4480, so units 3 to 10 are
    // the 8 violations in the text.
    Violations(context, std::vector<uint32_t>(10, 1000));
    context.Validate(errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().Id(), 17u);
    EXPECT_EQ(errors.front().GetSeverity(), SEVERITY_WARNING);
    EXPECT_EQ(errors.front().FileOffset(), NO_OFFSET);
    EXPECT_EQ(errors.front().AdditionalInfo(), "Track id=7; 8 AAC buffer model violations using max bitrate of 192000");
}

}  // namespace
