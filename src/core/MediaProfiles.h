#pragma once

#include <cstdint>

// The media profiles a CFF file can declare, one bit each; a file has exactly
// one, so values are compared whole and never combined.
namespace MediaProfiles {

enum MEDIA_PROFILE : uint32_t {
    UNK_MEDIA_PROFILE = 1,
    PD_MEDIA_PROFILE = 2,
    SD_MEDIA_PROFILE = 4,
    HD_MEDIA_PROFILE = 8,
    XHD_MEDIA_PROFILE = 16,
    UHD_MEDIA_PROFILE = 32,
    QHD_MEDIA_PROFILE = 128,
    HDR10_MEDIA_PROFILE = 256,
    DV_MEDIA_PROFILE = 512,
    HDR12_MEDIA_PROFILE = 1024,
    AD_MEDIA_PROFILE = 2048,
};

static const char* const UNK_MEDIA_PROFILE_4CC = "cf??";
static const char* const PD_MEDIA_PROFILE_4CC = "cfpd";
static const char* const SD_MEDIA_PROFILE_4CC = "cfsd";
static const char* const HD_MEDIA_PROFILE_4CC = "cfhd";
static const char* const XHD_MEDIA_PROFILE_4CC = "cfxd";
static const char* const UHD_MEDIA_PROFILE_4CC = "cfud";
static const char* const QHD_MEDIA_PROFILE_4CC = "scqd";
static const char* const HDR10_MEDIA_PROFILE_4CC = "cfh1";
static const char* const DV_MEDIA_PROFILE_4CC = "cfdv";
static const char* const HDR12_MEDIA_PROFILE_4CC = "cfh2";
static const char* const AD_MEDIA_PROFILE_4CC = "cfad";

}  // namespace MediaProfiles
