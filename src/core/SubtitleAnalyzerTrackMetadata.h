#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/MediaProfiles.h"

// The description of one subtitle track, as the subtitle description and
// video detail documents, a package's movie metadata or an MPD give it.
struct SubtitleAnalyzerTrackMetadata {
    uint32_t m_MediaProfile = MediaProfiles::UNK_MEDIA_PROFILE;
    std::string m_FileName;
    bool m_IsText = false;
    uint32_t m_TrackReference = 0;
    uint32_t m_TickRate = 0;
    uint32_t m_VideoWidth = 0;
    uint32_t m_VideoHeight = 0;
    uint32_t m_VideoTimescale = 0;
    uint32_t m_VideoNumUnitsInTick = 0;
    uint32_t m_DocumentDuration = 0;
    std::string m_RootName;
    uint32_t m_StartIndex = 1;
    uint32_t m_NumDigits = 0;
    std::vector<std::string> m_ImageFiles;
};
