// The CFF rules that need a whole HEVC parameter set: the profile of each
// VPS against the hvcC record, the coded picture size and the constancy of
// the VUI values of each SPS against the record's SPSs, and the cropped
// picture size against the track's sample entry with the media profile.

#include <array>

#include "boxes/TrackHeaderBox.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "sampledesc/VisualSampleEntryBox.h"
#include "video/VideoTrackBoxes.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"
#include "video/hevc/HEVCParser.h"

namespace {

const uint32_t HEVC = fourCC('H', 'E', 'V', 'C');

// SubWidthC and SubHeightC (H.265 Table 6-1).
void ChromaSubsampling(const hevc_seq_parameter_set_data& sps, uint64_t& subWidthC, uint64_t& subHeightC)
{
    subWidthC = 1;
    subHeightC = 1;
    if (sps.separate_colour_plane_flag)
        return;
    if (sps.chroma_format_idc == 1) {
        subWidthC = 2;
        subHeightC = 2;
    } else if (sps.chroma_format_idc == 2) {
        subWidthC = 2;
    }
}

// The VUI values that an SPS must keep as the hvcC record's SPSs have them:
// HEVC 12 (shall) or 13 (should), the colour values only where the SPS
// describes its colours.
struct ConstantVuiValue {
    const char* m_Name;
    uint32_t m_Id;
    bool m_OnlyWithColour;
};

// clang-format off
constexpr ConstantVuiValue CONSTANT_VUI_VALUES[] = {
    {"overscan_info_present_flag", 13, false},
    {"overscan_appropriate_flag", 13, false},
    {"vui_num_units_in_tick", 12, false},
    {"vui_time_scale", 12, false},
    {"video_full_range_flag", 12, false},
    {"colour_description_present_flag", 13, false},
    {"colour_primaries", 12, true},
    {"transfer_characteristics", 12, true},
    {"matrix_coeffs", 12, true},
};
// clang-format on
constexpr size_t CONSTANT_VUI_VALUE_COUNT = sizeof CONSTANT_VUI_VALUES / sizeof CONSTANT_VUI_VALUES[0];

}  // namespace

void HEVCParser::CheckVidParams(hevc_vid_parameter_set_data& vps)
{
    const hevc_profile_tier_level& ptl = vps.profile_tier_level;
    const HEVCDecoderConfigurationRecord& record = *m_ConfigRecord;
    const uint64_t at = Position() - 1;
    if (ptl.general_profile_space != record.general_profile_space)
        Report(HEVC, 3, SEVERITY_WARNING, at, "general_profile_space is %d, should be %d",
               int(ptl.general_profile_space), int(record.general_profile_space));
    if (ptl.general_profile_idc != record.general_profile_idc)
        Report(HEVC, 3, SEVERITY_WARNING, at, "general_profile_idc is %d, should be %d", int(ptl.general_profile_idc),
               int(record.general_profile_idc));
    if (ptl.general_tier_flag != record.general_tier_flag)
        Report(HEVC, 3, SEVERITY_WARNING, at, "general_tier_flag is %d, should be %d", int(ptl.general_tier_flag),
               int(record.general_tier_flag));
}

void HEVCParser::CheckSeqParams(hevc_seq_parameter_set_data& sps)
{
    ComputeSpsDerivedParameters(sps);
    const uint64_t at = Position();
    // A MinCbSizeY that the sizes read cannot give (0) makes no width valid.
    if (sps.pic_width_in_luma_samples == 0 || sps.MinCbSizeY == 0 ||
        sps.pic_width_in_luma_samples % sps.MinCbSizeY != 0)
        Report(HEVC, 34, SEVERITY_ERROR, at,
               "pic_width_in_luma_samples is 0 or not an integer multiple of MinCbSizeX");
    if (sps.pic_height_in_luma_samples == 0 || sps.MinCbSizeY == 0 ||
        sps.pic_height_in_luma_samples % sps.MinCbSizeY != 0)
        Report(HEVC, 34, SEVERITY_ERROR, at,
               "pic_height_in_luma_samples is 0 or not an integer multiple of MinCbSizeY");

    // The values that must stay as the record's SPSs have them, in the
    // order of CONSTANT_VUI_VALUES.
    auto values = [](const hevc_vui_parameters& v) {
        return std::array<uint64_t, CONSTANT_VUI_VALUE_COUNT>{
            v.overscan_info_present_flag, v.overscan_appropriate_flag, v.vui_num_units_in_tick,
            v.vui_time_scale,             v.video_full_range_flag,     v.colour_description_present_flag,
            v.colour_primaries,           v.transfer_characteristics,  v.matrix_coeffs};
    };
    const hevc_vui_parameters& vui = sps.vui_parameters;
    const auto now = values(vui);
    for (const hevc_seq_parameter_set_data* old : m_ConfigRecord->m_SeqParamSets) {
        const hevc_vui_parameters& before = old->vui_parameters;
        const auto then = values(before);
        for (size_t k = 0; k < CONSTANT_VUI_VALUE_COUNT; ++k) {
            const ConstantVuiValue& c = CONSTANT_VUI_VALUES[k];
            if (c.m_OnlyWithColour && !vui.colour_description_present_flag)
                continue;
            // Printed as the signed values of 32 bits they were read as.
            if (then[k] != now[k])
                Report(HEVC, c.m_Id, c.m_Id == 12 ? SEVERITY_ERROR : SEVERITY_WARNING, at - 1,
                       "%s changed from %d to %d", c.m_Name, int(then[k]), int(now[k]));
        }
        for (unsigned i = 0; i <= sps.sps_max_sub_layers_minus1; ++i)
            if (before.hrd_parameters.low_delay_hrd_flag[i] != vui.hrd_parameters.low_delay_hrd_flag[i])
                Report(HEVC, 12, SEVERITY_ERROR, at - 1, "low_delay_hrd_flag[i] changed from %d to %d",
                       int(before.hrd_parameters.low_delay_hrd_flag[i]), int(vui.hrd_parameters.low_delay_hrd_flag[i]));
    }

    const hevc_profile_tier_level& ptl = sps.profile_tier_level;
    if ((vui.field_seq_flag || (ptl.general_progressive_source_flag && ptl.general_interlaced_source_flag)) &&
        vui.frame_field_info_present_flag != 1)
        Report(HEVC, 19, SEVERITY_ERROR, at,
               "frame_field_info_present_flag (%u) shall be 1 when field_seq_flag (%u) or "
               "general_progressive_source_flag (%u) and general_interlaced_source_flag are true (%u)",
               unsigned(vui.frame_field_info_present_flag), unsigned(vui.field_seq_flag),
               unsigned(ptl.general_progressive_source_flag), unsigned(ptl.general_interlaced_source_flag));
}

bool HEVCParser::CheckFrameSize(hevc_seq_parameter_set_data& sps)
{
    VideoTrackBoxes boxes;
    if (!FindVideoTrackBoxes(m_ConfigRecord ? m_ConfigRecord->m_OwnerBox : nullptr, "HEVCParser::CheckFrameSize",
                             boxes))
        return false;
    const VisualSampleEntryBox& entry = *boxes.m_SampleEntry;
    // The reader stands after the SPS just read.
    const uint64_t at = ReaderPosition();

    uint64_t subWidthC = 1;
    uint64_t subHeightC = 1;
    ChromaSubsampling(sps, subWidthC, subHeightC);
    const uint64_t cropX = sps.conformance_window_flag
                               ? subWidthC * (sps.conf_win_left_offset + sps.conf_win_right_offset)
                               : 0;
    const uint64_t cropY = sps.conformance_window_flag
                               ? subHeightC * (sps.conf_win_top_offset + sps.conf_win_bottom_offset)
                               : 0;
    // In 64 bits, where any ue(v) values fit without wrapping: a window
    // larger than the picture is reported as such, not as a huge picture.
    if (cropX >= sps.pic_width_in_luma_samples || cropY >= sps.pic_height_in_luma_samples) {
        Report(HEVC, 35, SEVERITY_ERROR, at - 1,
               "Conformance window (%llu horizontal, %llu vertical samples) leaves nothing of the coded picture "
               "(%llux%llu)",
               static_cast<unsigned long long>(cropX), static_cast<unsigned long long>(cropY),
               static_cast<unsigned long long>(sps.pic_width_in_luma_samples),
               static_cast<unsigned long long>(sps.pic_height_in_luma_samples));
    } else {
        const uint64_t width = sps.pic_width_in_luma_samples - cropX;
        const uint64_t height = sps.pic_height_in_luma_samples - cropY;
        if (width > entry.m_Width)
            Report(HEVC, 35, SEVERITY_ERROR, at - 1,
                   "Cropped horizontal picture size (%lu) exceeds maximum width (%lu)", static_cast<unsigned long>(width),
                   static_cast<unsigned long>(entry.m_Width));
        if (height > entry.m_Height)
            Report(HEVC, 35, SEVERITY_ERROR, at - 1,
                   "Cropped vertical picture size (%lu) exceed maximum height (%lu)", static_cast<unsigned long>(height),
                   static_cast<unsigned long>(entry.m_Height));
    }

    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (registry.isProfileType(MediaProfiles::PD_MEDIA_PROFILE)) {
        Report(HEVC, 22, SEVERITY_ERROR, at, "The video track SHALL be an AVC video track for this profile");
        return false;
    }
    for (MediaProfiles::MEDIA_PROFILE profile :
         {MediaProfiles::SD_MEDIA_PROFILE, MediaProfiles::HD_MEDIA_PROFILE, MediaProfiles::XHD_MEDIA_PROFILE,
          MediaProfiles::QHD_MEDIA_PROFILE, MediaProfiles::UHD_MEDIA_PROFILE, MediaProfiles::HDR10_MEDIA_PROFILE})
        if (registry.isProfileType(profile))
            return true;
    Report(HEVC, 21, SEVERITY_WARNING, at, "No verification for this media profile is not available");
    return true;
}
