// The CFF rules on the AVC parameter sets: the value rules that the SPS
// parse runs where their fields have been read (several of them only for SD
// or HD files), and the identifier order and constancy of every parameter
// set against those of the avcC record.

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCParser.h"
#include "video/HrdArithmetic.h"

namespace {

// Source tag of the findings raised here. The number after it in a Report call is the finding's
// id, and ids are shared between rules: S2, S3 and S5 all report under 17, so the message text
// tells them apart.
const uint32_t AVCE = fourCC('A', 'V', 'C', 'E');

// Limits in bits per second for CheckStatedBitRate. They are inclusive, since the comparison there
// is strict.
const uint64_t HD_MAX_BIT_RATE = 25000000;
const uint64_t SD_MAX_BIT_RATE = 10000000;

enum class Profile { HD, SD, OTHER };

// Asks the global registry anew on each call. HD is tested first, so it wins if both types match;
// OTHER switches off the profile-specific checks while the general ones still run.
Profile MediaProfile()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (registry.isProfileType(MediaProfiles::HD_MEDIA_PROFILE))
        return Profile::HD;
    if (registry.isProfileType(MediaProfiles::SD_MEDIA_PROFILE))
        return Profile::SD;
    return Profile::OTHER;
}

}  // namespace

// Runs one rule at the moment the SPS or VUI parse reaches it. The S cases may read sps; the V
// cases and H1 must stay off it, because it is null there. Some cases test their field themselves,
// while S3, S5, V1, V7, V8 and V9 report unconditionally, so the caller must already have found
// the condition true before asking for them.
void AVCParser::RunSpsRule(SpsRule rule, const avc_seq_parameter_set_data* sps, const avc_vui_parameters& vui)
{
    const Profile profile = MediaProfile();
    const bool hd = profile == Profile::HD;
    const bool sd = profile == Profile::SD;
    // The SD and HD findings of one rule differ only in their id.
    const uint32_t profileId = hd ? 4 : 3;
    // The byte before the cursor's position, so a finding points at what was just read. A rule
    // therefore has to run before the parse moves on to later fields, or its offset drifts.
    const uint64_t at = Position() - 1;

    switch (rule) {
    // Either the constraint flag or the profile_idc is enough for the first test, and the three
    // tests are independent, so one SPS can raise several findings. In an HD file, profile_idc 100
    // with constraint_set1_flag and constraint_set3_flag at 0 passes at level_idc 40, but raises
    // AVCE 13 at 41.
    case SpsRule::S1:
        if (hd) {
            if (!sps->constraint_set0_flag && sps->profile_idc != 100)
                Report(AVCE, 12, SEVERITY_ERROR, at, "constraint_set0_flag is not set and profile_idc != 100");
            if (sps->constraint_set1_flag)
                Report(AVCE, 12, SEVERITY_ERROR, at, "constraint_set1_flag is set");
            if (sps->constraint_set3_flag || sps->level_idc > 40)
                Report(AVCE, 13, SEVERITY_ERROR, at, "constraint_set3_flag is set or level_idc > 40");
        } else if (sd) {
            if (!sps->constraint_set0_flag && sps->profile_idc != 66)
                Report(AVCE, 10, SEVERITY_ERROR, at, "constraint_set0_flag is not set and profile_idc != 66");
            if (!sps->constraint_set1_flag)
                Report(AVCE, 10, SEVERITY_ERROR, at, "constraint_set1_flag is not set");
            if (sps->constraint_set3_flag || sps->level_idc > 30)
                Report(AVCE, 11, SEVERITY_ERROR, at, "constraint_set3_flag is set or level_idc > 30");
        }
        break;
    case SpsRule::S2:
        if (sps->gaps_in_frame_num_value_allowed_flag)
            Report(AVCE, 17, SEVERITY_ERROR, at, "gaps_in_frame_num_value_allowed_flag is not 0");
        break;
    case SpsRule::S3:
        Report(AVCE, 17, SEVERITY_WARNING, at, "frame_mbs_only_flag SHOULD be set to 1");
        break;
    // Pairs a VUI field with an SPS field, so it can be run only once the VUI's
    // pic_struct_present_flag has been read as well as frame_mbs_only_flag.
    case SpsRule::S4:
        if (!vui.pic_struct_present_flag && !sps->frame_mbs_only_flag)
            Report(AVCE, 20, SEVERITY_ERROR, at,
                   "pic_struct_present_flag not equal to 1 when frame_mbs_only_flag is 0");
        break;
    case SpsRule::S5:
        Report(AVCE, 17, SEVERITY_ERROR, at, "vui_parameters_present_flag is not 1");
        break;
    case SpsRule::V1:
        Report(AVCE, 20, SEVERITY_ERROR, at, "aspect_ratio_info_present_flag not equal to 1");
        break;
    case SpsRule::V2:
        // The guard is needed because profileId is 3 for OTHER files too; without it they would
        // get the SD finding.
        if (hd || sd)
            Report(AVCE, profileId, SEVERITY_WARNING, at, "overscan_appropriate_flag SHOULD be set to 0");
        break;
    case SpsRule::V3:
        if (hd || sd)
            Report(AVCE, profileId, SEVERITY_WARNING, at, "video_full_range_flag SHOULD be set to 0");
        break;
    case SpsRule::V4:
        // The 5 here, like the 6 in the V6 case, is the id for a mismatch with the aspect ratio,
        // not a colour code. The boolean after it chooses whether the out-of-range message quotes
        // the value.
        CheckColourCode(vui.colour_primaries, vui.aspect_ratio_idc, "colour_primaries", 5, false, hd, sd, at);
        break;
    case SpsRule::V5:
        if ((hd || sd) && vui.transfer_characteristics != 1)
            Report(AVCE, profileId, SEVERITY_ERROR, at, "transfer_characteristics is not equal to 1");
        break;
    case SpsRule::V6:
        CheckColourCode(vui.matrix_coefficients, vui.aspect_ratio_idc, "matrix_coefficients", 6, true, hd, sd, at);
        break;
    case SpsRule::V7:
        Report(AVCE, 20, SEVERITY_WARNING, at, "colour_description_present_flag SHOULD be set to 1");
        break;
    case SpsRule::V8:
        Report(AVCE, 20, SEVERITY_ERROR, at, "chroma_loc_info_present_flag is not 0");
        break;
    case SpsRule::V9:
        Report(AVCE, 20, SEVERITY_ERROR, at, "timing_info_present_flag is not 1");
        break;
    case SpsRule::V10:
        if (!vui.fixed_frame_rate_flag)
            Report(AVCE, 20, SEVERITY_ERROR, at, "fixed_frame_rate_flag is not 1");
        break;
    case SpsRule::H1: {
        const ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
        // Quiet when the options give both the initial removal delay and its offset; one of them
        // alone does not suppress the warning. m_NoHrdReported keeps further SPSs from repeating
        // it.
        if (!vui.nal_hrd_parameters_present_flag && !vui.vcl_hrd_parameters_present_flag && !m_NoHrdReported &&
            (options.m_InitialCpbRemovalDelay == HRD_VALUE_NOT_SET ||
             options.m_InitialCpbRemovalDelayOffset == HRD_VALUE_NOT_SET)) {
            Report(AVCE, 30, SEVERITY_WARNING, at,
                   "No HRD parameters: nal_hrd_parameters_present_flag is %u, vcl_hrd_parameters_present_flag is %u, "
                   "and no HRD paramters specified on command line or in config file.",
                   unsigned(vui.nal_hrd_parameters_present_flag), unsigned(vui.vcl_hrd_parameters_present_flag));
            m_NoHrdReported = true;
        }
        break;
    }
    case SpsRule::V11:
        if ((hd || sd) && vui.low_delay_hrd_flag)
            Report(AVCE, profileId, SEVERITY_ERROR, at, "low_delay_hrd_flag not equal to 0");
        break;
    case SpsRule::V12:
        if (!vui.pic_struct_present_flag)
            Report(AVCE, 20, SEVERITY_WARNING, at, "pic_struct_present_flag SHOULD be set to 1");
        break;
    }
}

// HD files accept only code 1 and get at most one finding. SD files accept 1, 5 and 6, with 5 and
// 6 tied to the aspect ratio, and can get an error and a warning for the same field. Other files
// are not checked.
void AVCParser::CheckColourCode(unsigned code, unsigned aspect, const char* field, uint32_t aspectId,
                                bool valueInRangeText, bool hd, bool sd, uint64_t at)
{
    if (hd) {
        if (code != 1)
            Report(AVCE, 4, SEVERITY_ERROR, at, "%s is not 1", field);
        return;
    }
    if (!sd)
        return;
    // 5 goes with the aspect ratios of 4:3 pictures (2, 4), 6 with those of
    // 16:9 ones (3, 5).
    if (code == 5 && aspect != 2 && aspect != 4)
        Report(AVCE, aspectId, SEVERITY_ERROR, at, "aspect_ratio_idc is %u, not 2 or 4 when %s is 5", aspect, field);
    else if (code == 6 && aspect != 3 && aspect != 5)
        Report(AVCE, aspectId, SEVERITY_ERROR, at, "aspect_ratio_idc is %u, not 3 or 5 when %s is 6", aspect, field);
    else if (code != 1 && code != 5 && code != 6 && valueInRangeText)
        Report(AVCE, 3, SEVERITY_ERROR, at, "%s is %u, not 1, 5, or 6", field, code);
    else if (code != 1 && code != 5 && code != 6)
        Report(AVCE, 3, SEVERITY_ERROR, at, "%s is not 1, 5, or 6", field);
    // Comes on top of the chain above, for SD files alone, since HD has returned by now. Code 6
    // with aspect 3 gives just this warning; code 5 with aspect 3 gives the aspectId error and
    // this warning; code 9 gives AVCE 3 and this warning.
    if (code != 1)
        Report(AVCE, 9, SEVERITY_WARNING, at, "%s is %u, not 1", field, code);
}

void AVCParser::CheckStatedBitRate(const avc_hrd_parameters& hrd, unsigned schedSelIdx)
{
    const Profile profile = MediaProfile();
    const uint64_t bitRate = HrdArithmetic::BitRate(hrd.bit_rate_value_minus1[schedSelIdx], hrd.bit_rate_scale);
    // 0 stands for no finding, which is also the outcome for files that are neither HD nor SD,
    // whatever their rate.
    uint32_t id = 0;
    if (profile == Profile::HD && bitRate > HD_MAX_BIT_RATE)
        id = 15;
    else if (profile == Profile::SD && bitRate > SD_MAX_BIT_RATE)
        id = 14;
    if (id != 0)
        Report(AVCE, id, SEVERITY_ERROR, Position() - 1,
               "Stated bitrate is %llu based on bit_rate_value_minus1:%llu, and bit_rate_scale:%u",
               static_cast<unsigned long long>(bitRate),
               static_cast<unsigned long long>(hrd.bit_rate_value_minus1[schedSelIdx]), unsigned(hrd.bit_rate_scale));
}

// Compares the new SPS with all the sets the record holds, not just the one with its identifier,
// so a changed field is reported once per stored set that differs. Without a record there is
// nothing to compare with.
void AVCParser::CheckSeqParams(avc_seq_parameter_set_data& sps)
{
    if (!m_ConfigRecord)
        return;
    const uint64_t at = Position() - 1;
    // A field of the stored set that the new one changes: stored value first.
    auto changed = [&](uint32_t id, Severity severity, const char* field, uint64_t stored, uint64_t now) {
        if (stored != now)
            Report(AVCE, id, severity, at, "%s changed from %llu to %llu", field,
                   static_cast<unsigned long long>(stored), static_cast<unsigned long long>(now));
    };
    for (const avc_seq_parameter_set_data* stored : m_ConfigRecord->m_SeqParamSets) {
        // An equal identifier passes. A new SPS 0 against stored sets 0 and 1 raises this once,
        // for stored set 1.
        if (sps.seq_parameter_set_id < stored->seq_parameter_set_id)
            Report(AVCE, 16, SEVERITY_ERROR, at, "New SPS ID %llu is less than existing SPS ID %llu",
                   static_cast<unsigned long long>(sps.seq_parameter_set_id),
                   static_cast<unsigned long long>(stored->seq_parameter_set_id));
        changed(18, SEVERITY_ERROR, "level_idc", stored->level_idc, sps.level_idc);
        changed(18, SEVERITY_WARNING, "direct_8x8_inference_flag", stored->direct_8x8_inference_flag,
                sps.direct_8x8_inference_flag);
        changed(18, SEVERITY_ERROR, "profile_idc", stored->profile_idc, sps.profile_idc);
        changed(7, SEVERITY_ERROR, "pic_width_in_mbs_minus1", stored->pic_width_in_mbs_minus1,
                sps.pic_width_in_mbs_minus1);
        changed(7, SEVERITY_ERROR, "pic_height_in_map_units_minus1", stored->pic_height_in_map_units_minus1,
                sps.pic_height_in_map_units_minus1);
        // VUI values are compared only where both sets have them; the loop then goes on to the
        // next stored set.
        if (!stored->vui_parameters_present_flag || !sps.vui_parameters_present_flag)
            continue;

        const avc_vui_parameters& was = stored->vui_parameters;
        const avc_vui_parameters& now = sps.vui_parameters;
        changed(8, SEVERITY_ERROR, "aspect_ratio_idc", was.aspect_ratio_idc, now.aspect_ratio_idc);
        changed(19, SEVERITY_ERROR, "video_full_range_flag", was.video_full_range_flag, now.video_full_range_flag);
        changed(19, SEVERITY_ERROR, "low_delay_hrd_flag", was.low_delay_hrd_flag, now.low_delay_hrd_flag);
        changed(19, SEVERITY_ERROR, "bitstream_restriction_flag", was.bitstream_restriction_flag,
                now.bitstream_restriction_flag);
        // The flag of the new set decides. When it goes from 1 to 0, only the flag's own change is
        // reported; from 0 to 1, the value is also compared with whatever the stored set holds.
        // The overscan and timing fields below work the same way.
        if (now.bitstream_restriction_flag)
            changed(19, SEVERITY_WARNING, "max_dec_frame_buffering", was.max_dec_frame_buffering,
                    now.max_dec_frame_buffering);
        changed(19, SEVERITY_WARNING, "overscan_info_present_flag", was.overscan_info_present_flag,
                now.overscan_info_present_flag);
        if (now.overscan_info_present_flag)
            changed(19, SEVERITY_WARNING, "overscan_appropriate_flag", was.overscan_appropriate_flag,
                    now.overscan_appropriate_flag);
        changed(19, SEVERITY_WARNING, "colour_description_present_flag", was.colour_description_present_flag,
                now.colour_description_present_flag);
        // The three colour codes are compared whatever colour_description_present_flag says in
        // either set.
        changed(19, SEVERITY_ERROR, "colour_primaries", was.colour_primaries, now.colour_primaries);
        changed(19, SEVERITY_ERROR, "transfer_characteristics", was.transfer_characteristics,
                now.transfer_characteristics);
        changed(19, SEVERITY_ERROR, "matrix_coefficients", was.matrix_coefficients, now.matrix_coefficients);
        changed(19, SEVERITY_ERROR, "timing_info_present_flag", was.timing_info_present_flag,
                now.timing_info_present_flag);
        if (now.timing_info_present_flag) {
            changed(19, SEVERITY_ERROR, "time_scale", was.time_scale, now.time_scale);
            changed(19, SEVERITY_ERROR, "num_units_in_tick", was.num_units_in_tick, now.num_units_in_tick);
        }
        // Of the HRD parameters, the NAL ones alone are compared, and only when both sets carry
        // them.
        if (!was.nal_hrd_parameters_present_flag || !now.nal_hrd_parameters_present_flag)
            continue;

        const avc_hrd_parameters& hrdWas = was.nal_hrd_parameters;
        const avc_hrd_parameters& hrdNow = now.nal_hrd_parameters;
        changed(8, SEVERITY_ERROR, "bit_rate_scale", hrdWas.bit_rate_scale, hrdNow.bit_rate_scale);
        changed(8, SEVERITY_ERROR, "cpb_size_scale", hrdWas.cpb_size_scale, hrdNow.cpb_size_scale);
        // With different counts the per-CPB entries no longer correspond, so the count is reported
        // and the entries are skipped. Past this point the new set's count is valid for both sets'
        // arrays.
        if (hrdWas.cpb_cnt_minus1 != hrdNow.cpb_cnt_minus1) {
            changed(8, SEVERITY_ERROR, "cpb_cnt_minus1", hrdWas.cpb_cnt_minus1, hrdNow.cpb_cnt_minus1);
            continue;
        }
        // Holds the indexed name that `changed` prints. The longest, bit_rate_value_minus1 with
        // even a ten-digit index, takes 33 characters and the terminator.
        char field[48];
        for (unsigned i = 0; i < hrdNow.CpbCount(); ++i) {
            std::snprintf(field, sizeof field, "bit_rate_value_minus1[%u]", i);
            changed(8, SEVERITY_ERROR, field, hrdWas.bit_rate_value_minus1[i], hrdNow.bit_rate_value_minus1[i]);
            std::snprintf(field, sizeof field, "cpb_size_value_minus1[%u]", i);
            changed(8, SEVERITY_ERROR, field, hrdWas.cpb_size_value_minus1[i], hrdNow.cpb_size_value_minus1[i]);
            std::snprintf(field, sizeof field, "cbr_flag[%u]", i);
            changed(8, SEVERITY_ERROR, field, hrdWas.cbr_flag[i], hrdNow.cbr_flag[i]);
        }
    }
}

// The counterpart of CheckSeqParams for a PPS, again run against all the record's sets: an
// identifier below a stored one is an error, a different entropy coding mode just a warning.
void AVCParser::CheckPicParams(avc_pic_parameter_set_data& pps)
{
    if (!m_ConfigRecord)
        return;
    const uint64_t at = Position() - 1;
    for (const avc_pic_parameter_set_data* stored : m_ConfigRecord->m_PicParamSets) {
        if (pps.pic_parameter_set_id < stored->pic_parameter_set_id)
            Report(AVCE, 16, SEVERITY_ERROR, at, "New PPS ID %llu is less than existing PPS ID %llu",
                   static_cast<unsigned long long>(pps.pic_parameter_set_id),
                   static_cast<unsigned long long>(stored->pic_parameter_set_id));
        if (pps.entropy_coding_mode_flag != stored->entropy_coding_mode_flag)
            Report(AVCE, 21, SEVERITY_WARNING, at, "entropy_coding_mode_flag changed from %u to %u",
                   unsigned(stored->entropy_coding_mode_flag), unsigned(pps.entropy_coding_mode_flag));
    }
}
