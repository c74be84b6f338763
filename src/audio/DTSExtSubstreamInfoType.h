#pragma once

#include <cstdint>

#include "audio/DTSAssetDescrInfoType.h"

// What the DTS checks keep of one extension substream header.
struct DTSExtSubstreamInfoType {
    // nuNumAssets is a 3-bit field plus one; nuNumMixOutConfigs 2 bits plus one.
    static constexpr unsigned MAX_ASSETS = 8;
    static constexpr unsigned MAX_MIX_OUT_CONFIGS = 4;

    uint64_t m_Start = 0;  // byte offset in the track file
    uint8_t m_NumAssets = 0;
    uint8_t nuRefClockCode = 0;
    uint32_t m_SampleRate = 0;  // from nuRefClockCode; 0 for the reserved code
    uint16_t nuExSSFrameDurationCode = 0;  // as a number of samples
    bool bStaticFieldsPresent = false;
    bool bMixMetadataEnbl = false;
    uint8_t nuNumMixOutConfigs = 0;
    uint8_t m_MixOutSpeakers[MAX_MIX_OUT_CONFIGS] = {0, 0, 0, 0};
    DTSAssetDescrInfoType m_Assets[MAX_ASSETS];
};
