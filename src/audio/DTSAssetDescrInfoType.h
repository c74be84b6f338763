#pragma once

#include <cstdint>

// What the DTS checks keep of one asset descriptor of an extension substream.
struct DTSAssetDescrInfoType {
    uint16_t nuSpkrActivityMask = 0;
    uint16_t nuRepresentationType = 0;
    uint8_t nuBitResolution = 0;
    uint8_t nuMaxSampleRate = 0;  // the 4-bit code
    uint16_t nuTotalNumChs = 0;
    bool bOne2OneMapChannels2Speakers = false;
    bool bSpkrMaskEnabled = false;
    bool bEmbeddedStereoFlag = false;
};
