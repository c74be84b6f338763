#pragma once

// What the AVC and HEVC tests share: a finding sink, the findings as texts,
// and the registry and settings of a test, put back when it ends.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Parsable.h"

namespace test {

using Texts = std::vector<std::string>;

// Collects what a parser raises.
struct FindingSink : Parsable {
    FindingSink() : Parsable(nullptr, "findings", nullptr) {}
    bool Parse() override { return true; }
};

// The message of a video stream finding (the text after "  Message: ",
// without its line end), or the whole detail of any other.
inline std::string MessageOf(const Error& e)
{
    const std::string detail = e.AdditionalInfo();
    const std::string marker = "  Message: ";
    const size_t at = detail.find(marker);
    if (at == std::string::npos)
        return detail;
    std::string message = detail.substr(at + marker.size());
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

// "source.id: message" of each finding, in order.
inline Texts FindingTexts(const std::vector<Error>& errors)
{
    Texts texts;
    for (const Error& e : errors)
        texts.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + ": " + MessageOf(e));
    return texts;
}

inline Texts FindingCodes(const std::vector<Error>& errors)
{
    Texts codes;
    for (const Error& e : errors)
        codes.push_back(e.SourceToStr() + "." + std::to_string(e.Id()));
    return codes;
}

// The registry and settings the video code reads, put back when the test
// ends.
class VideoSettings {
public:
    VideoSettings(uint32_t mediaProfile, uint32_t entryType)
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.Reset();
        registry.m_MediaProfile = mediaProfile;
        registry.m_VideoSampleEntryType = entryType;
    }
    ~VideoSettings()
    {
        ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
        options.m_InitialCpbRemovalDelay = m_Delay;
        options.m_InitialCpbRemovalDelayOffset = m_Offset;
        options.m_CbrMode = m_Cbr;
        FileProperties::GlobalFileProperties().Reset();
    }
    // Option -e: delay, offset and CBR mode.
    void SetHrdFallback(uint32_t delay, uint32_t offset, bool cbr = false)
    {
        ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
        options.m_InitialCpbRemovalDelay = delay;
        options.m_InitialCpbRemovalDelayOffset = offset;
        options.m_CbrMode = cbr;
    }

private:
    uint32_t m_Delay = ConfigOptions::GlobalConfigOptions().m_InitialCpbRemovalDelay;
    uint32_t m_Offset = ConfigOptions::GlobalConfigOptions().m_InitialCpbRemovalDelayOffset;
    bool m_Cbr = ConfigOptions::GlobalConfigOptions().m_CbrMode;
};

}  // namespace test
