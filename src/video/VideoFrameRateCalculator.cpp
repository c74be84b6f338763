/*
 * Derives the video frame rate as a fraction from the VUI timing of the first SPS in the decoder
 * configuration record, and puts it in the global registry. The sample entry type picks the AVC or
 * the HEVC record, so both the type and the record must be in the registry before the call. The
 * two branches only fill local values; one shared test then decides whether they are stored.
 */
#include "video/VideoFrameRateCalculator.h"

#include "core/Error.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"

namespace {

const uint32_t SUBT = fourCC('S', 'U', 'B', 'T');

// Appends the finding and returns false, so that each failing case can leave the caller in one
// return statement.
bool Unknown(std::vector<Error>& findings, const char* detail)
{
    findings.push_back(Error(SUBT, 71, SEVERITY_ERROR, NO_OFFSET, "%s", detail));
    return false;
}

}  // namespace

bool VideoFrameRateCalculator::SetVideoFrameRate(std::vector<Error>& findings, uint32_t trackID)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint32_t type = registry.m_VideoSampleEntryType;
    uint64_t numerator = 0;
    uint64_t denominator = 0;
    if (type == fourCC('a', 'v', 'c', '1') || type == fourCC('a', 'v', 'c', '3')) {
        const avc_seq_parameter_set_data* sps =
            registry.m_AvcConfigRecord ? registry.m_AvcConfigRecord->FindSeqParamSet(-1) : nullptr;
        if (!sps)
            return Unknown(findings, "AVCDecoderConfigurationRecord or SPS is missing");
        if (!sps->vui_parameters_present_flag)
            return Unknown(findings, "No VUI Parameters present in SPS");
        const avc_vui_parameters& vui = sps->vui_parameters;
        if (vui.timing_info_present_flag) {
            // Two clock ticks a frame (H.264 E.2.1).
            numerator = vui.time_scale >> 1;
            // A time_scale of 48000 with num_units_in_tick 1001 gives 24000/1001, about 23.976
            // frames a second. Without timing information both values stay 0 and the test below
            // reports it.
            denominator = vui.num_units_in_tick;
        }
    } else if (type == fourCC('h', 'e', 'v', '1')) {
        const hevc_seq_parameter_set_data* sps =
            registry.m_HevcConfigRecord ? registry.m_HevcConfigRecord->FindSeqParamSet(-1) : nullptr;
        if (!sps)
            return Unknown(findings, "HEVCDecoderConfigurationRecord or SPS is missing");
        if (!sps->vui_parameters_present_flag)
            return Unknown(findings, "No VUI Parameters present in SPS");
        const hevc_vui_parameters& vui = sps->vui_parameters;
        if (vui.vui_timing_info_present_flag) {
            // One clock tick a picture (H.265 E.3.1): x265 writes 1001/24000
            // for 23.976 pictures a second.
            numerator = vui.vui_time_scale;
            denominator = vui.vui_num_units_in_tick;
        }
    } else {
        return Unknown(findings, "Video encoding is unknown");
    }
    // A frame rate of 0, or over 0, is none: the callers divide by both.
    if (numerator == 0 || denominator == 0)
        return Unknown(findings, "No timing information in the VUI of the SPS");
    // Reached only with both values nonzero, so a track never gets half a fraction from here.
    registry.m_FrameRateNumerators[trackID] = numerator;
    registry.m_FrameRateDenominators[trackID] = denominator;
    return true;
}
