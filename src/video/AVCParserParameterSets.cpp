// The AVC parameter sets: seq_parameter_set_data() with its VUI and HRD
// parameters and pic_parameter_set_rbsp(), each read from one NAL unit into
// a work record that is copied out only when the whole set was read. The
// value rules of the CFF are run at the points of the syntax where their
// fields have been read.

#include <algorithm>

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCParser.h"
#include "video/SyntaxFields.h"

namespace {

// Reads one SPS or PPS at the current position of the file reader m_BitReader and leaves that
// reader past the unit, or back at its start when the set cannot be read. BeginParameterSet cuts
// the unit out of the file buffer and checks its type; the fields are then taken from the unit's
// own reader, m_Rbsp. The VUI, HRD and scaling-list readers advance the same m_Rbsp, so each must
// take exactly the bits of its syntax or every later field is misread. A PPS can depend on an SPS
// stored earlier, because the chroma format decides how many scaling lists it carries.
const uint32_t AVCE = fourCC('A', 'V', 'C', 'E');

// The profiles whose SPS carries chroma format, bit depths and scaling
// matrices (H.264 7.3.2.1.1).
bool HasChromaFormat(uint8_t profileIdc)
{
    switch (profileIdc) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 128: case 244: return true;
    default: return false;
    }
}

using Fields = SyntaxFields<AVCParser>;

}  // namespace

// Prepares the unit for the field reads. On true, m_Rbsp stands behind the header byte and start
// holds the bit position that ParameterSetFailed and EndParameterSet need later. On false the
// caller just returns, since m_BitReader already stands at start again.
bool AVCParser::BeginParameterSet(unsigned long nalUnitLength, uint32_t expectedType, uint64_t& start)
{
    // Taken before anything can fail, because each later way out computes the reader's position
    // from it.
    start = m_BitReader->BitPosition();
    // The unit as far as the file holds it.
    const uint64_t offset = m_BitReader->BytePosition();
    const uint64_t fileSize = m_BitReader->BufferSize();
    // The stated length may run past the end of the file, so the smaller value counts: at offset
    // 100 in a file of 120 bytes, a length of 50 gives 20. The comparison comes first because
    // fileSize - offset is unsigned and would wrap for an offset beyond the end.
    const uint64_t size = offset < fileSize ? std::min<uint64_t>(nalUnitLength, fileSize - offset) : 0;
    m_RbspEnd = offset + nalUnitLength;
    // Without a configuration record neither kind of set is read. This return needs no
    // repositioning, as m_BitReader has only been asked for its position and size so far.
    if (!m_ConfigRecord) {
        Report(AVCE, 28, SEVERITY_ERROR, m_FileOffsetBase + offset, "AVCDecoderConfigurationRecord is missing");
        return false;
    }
    BeginNalUnit(m_BitReader->GetBuffer(offset, size), size, offset);
    uint32_t type = 0;
    if (expectedType == SEQUENCE_PARAMETER_SET) {
        if (!ReadNALUnitHeader())
            return ParameterSetFailed(start);
        type = m_NalUnitType;
    } else {
        // The header byte is taken as it stands: only its type is looked at.
        if (m_UnitSize == 0)
            return ParameterSetFailed(start);
        // The size test above must come first, since an empty unit has no header byte. The low
        // five bits are nal_unit_type: 0x68 & 0x1F gives 8, a picture parameter set.
        type = m_Unit[0] & 0x1F;
        // This branch does not call ReadNALUnitHeader, so it sets up m_Rbsp itself, one byte into
        // the unit; the size and the offset move by the same byte to stay in step with the
        // pointer.
        m_Rbsp = RbspReader(m_Unit + 1, m_UnitSize - 1, m_UnitOffset + 1);
    }
    if (type != expectedType) {
        Report(AVCE, 29, SEVERITY_ERROR, Position(), "NAL unit type is %u! Expected %u", type, expectedType);
        return ParameterSetFailed(start);
    }
    return true;
}

// Puts the file reader back at the start of the unit and returns false, so that a caller can fail
// with a single return statement. The caller's output record has not been written at that point.
bool AVCParser::ParameterSetFailed(uint64_t start)
{
    m_BitReader->SetBitPosition(start);
    return false;
}

// Moves the file reader by the stated length and not by the bits that were parsed, so trailing
// bits or unread extensions do not shift what follows. With start at bit 800 and a length of 25
// bytes the reader goes to bit 1000. If that position is refused, it goes to the end of the
// buffer.
void AVCParser::EndParameterSet(uint64_t start, unsigned long nalUnitLength)
{
    if (!m_BitReader->SetBitPosition(start + 8 * uint64_t(nalUnitLength)))
        m_BitReader->SetBitPosition(m_BitReader->BufferSize() * 8);
}

bool AVCParser::ParseAVCSeqParameterSet(unsigned long nalUnitLength, avc_seq_parameter_set_data& sps)
{
    uint64_t start = 0;
    if (!BeginParameterSet(nalUnitLength, SEQUENCE_PARAMETER_SET, start))
        return false;

    avc_seq_parameter_set_data work = {};
    Fields f(*this);
    uint64_t dropped = 0;

    if (!f.U(8, work.profile_idc) || !f.U(1, work.constraint_set0_flag) || !f.U(1, work.constraint_set1_flag) ||
        !f.U(1, work.constraint_set2_flag) || !f.U(1, work.constraint_set3_flag) ||
        !f.U(1, work.constraint_set4_flag) || !f.U(1, work.constraint_set5_flag) || !f.U(2, dropped) ||
        !f.U(8, work.level_idc))
        return ParameterSetFailed(start);
    // Only the profile, the constraint flags and the level have been read here; every other field
    // of work is still zero, so a rule run at this point can judge no more than those.
    RunSpsRule(SpsRule::S1, &work, work.vui_parameters);
    if (!f.UE(work.seq_parameter_set_id))
        return ParameterSetFailed(start);

    // Profiles without the chroma fields keep these values, which H.264 infers for them:
    // chroma_format_idc 1 is 4:2:0. They must be set before the branch, because a zeroed record
    // would otherwise say monochrome.
    work.separate_colour_plane_flag = 0;
    work.chroma_format_idc = 1;
    if (HasChromaFormat(work.profile_idc)) {
        if (!f.UE(work.chroma_format_idc))
            return ParameterSetFailed(start);
        if (work.chroma_format_idc == 3 && !f.U(1, work.separate_colour_plane_flag))
            return ParameterSetFailed(start);
        if (!f.UE(work.bit_depth_luma_minus8) || !f.UE(work.bit_depth_chroma_minus8) ||
            !f.U(1, work.qpprime_y_zero_transform_bypass_flag) || !f.U(1, work.seq_scaling_matrix_present_flag))
            return ParameterSetFailed(start);
        if (work.seq_scaling_matrix_present_flag) {
            // Six 4x4 lists come first, then the 8x8 lists: two of them, or six for 4:4:4, where
            // Cb and Cr have their own. That is why i < 6 selects 16 coefficients and the others
            // 64.
            const unsigned lists = work.chroma_format_idc == 3 ? 12 : 8;
            for (unsigned i = 0; i < lists; ++i) {
                uint64_t present = 0;
                if (!f.U(1, present))
                    return ParameterSetFailed(start);
                // A list is parsed only to get past its bits, which have no stated length; its
                // values are not kept.
                if (present && !ParseScalingList(i < 6 ? 16 : 64))
                    return ParameterSetFailed(start);
            }
        }
    }

    if (!f.UE(work.log2_max_frame_num_minus4) || !f.UE(work.pic_order_cnt_type))
        return ParameterSetFailed(start);
    if (work.pic_order_cnt_type == 0) {
        if (!f.UE(work.log2_max_pic_order_cnt_lsb_minus4))
            return ParameterSetFailed(start);
    } else if (work.pic_order_cnt_type == 1) {
        if (!f.U(1, work.delta_pic_order_always_zero_flag) || !f.SE(work.offset_for_non_ref_pic) ||
            !f.SE(work.offset_for_top_to_bottom_field) || !f.UE(work.num_ref_frames_in_pic_order_cnt_cycle))
            return ParameterSetFailed(start);
        // Each offset takes at least one bit: a count the unit cannot hold
        // ends at the unit's end.
        for (uint64_t i = 0; i < work.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
            int64_t offsetForRefFrame = 0;
            if (!f.SE(offsetForRefFrame))
                return ParameterSetFailed(start);
        }
    }

    if (!f.UE(work.max_num_ref_frames) || !f.U(1, work.gaps_in_frame_num_value_allowed_flag))
        return ParameterSetFailed(start);
    RunSpsRule(SpsRule::S2, &work, work.vui_parameters);
    if (!f.UE(work.pic_width_in_mbs_minus1) || !f.UE(work.pic_height_in_map_units_minus1) ||
        !f.U(1, work.frame_mbs_only_flag))
        return ParameterSetFailed(start);
    // S3 runs only for sets that allow field coding, and before mb_adaptive_frame_field_flag is
    // read, so that flag is still zero in work.
    if (!work.frame_mbs_only_flag) {
        RunSpsRule(SpsRule::S3, &work, work.vui_parameters);
        if (!f.U(1, work.mb_adaptive_frame_field_flag))
            return ParameterSetFailed(start);
    }
    if (!f.U(1, work.direct_8x8_inference_flag) || !f.U(1, work.frame_cropping_flag))
        return ParameterSetFailed(start);
    if (work.frame_cropping_flag) {
        if (!f.UE(work.frame_crop_left_offset) || !f.UE(work.frame_crop_right_offset) ||
            !f.UE(work.frame_crop_top_offset) || !f.UE(work.frame_crop_bottom_offset))
            return ParameterSetFailed(start);
    }
    if (!f.U(1, work.vui_parameters_present_flag))
        return ParameterSetFailed(start);
    if (work.vui_parameters_present_flag) {
        if (!ParseVuiParameters(work.vui_parameters))
            return ParameterSetFailed(start);
        RunSpsRule(SpsRule::S4, &work, work.vui_parameters);
    } else {
        work.vui_parameters = avc_vui_parameters();
        RunSpsRule(SpsRule::S5, &work, work.vui_parameters);
    }

    // Runs on the complete record before it is handed out. Nothing it returns is looked at here,
    // so findings do not keep the set from being copied to sps.
    CheckSeqParams(work);
    sps = work;
    EndParameterSet(start, nalUnitLength);
    return true;
}

// Reads the VUI into its own work record, so vui is written only on success, and a failure puts
// m_Rbsp back where the VUI began. The V rules and H1 get no SPS, only the VUI as far as it has
// been read; moving a call changes which fields are filled when it runs.
bool AVCParser::ParseVuiParameters(avc_vui_parameters& vui)
{
    const RbspReader start = m_Rbsp;
    auto fail = [&] {
        m_Rbsp = start;
        return false;
    };
    Fields f(*this);

    avc_vui_parameters work = {};
    if (!f.U(1, work.aspect_ratio_info_present_flag))
        return fail();
    if (work.aspect_ratio_info_present_flag) {
        if (!f.U(8, work.aspect_ratio_idc))
            return fail();
        // The value 255 is Extended_SAR, the one aspect_ratio_idc followed by an explicit width
        // and height; for other values both stay zero.
        if (work.aspect_ratio_idc == 255 && (!f.U(16, work.sar_width) || !f.U(16, work.sar_height)))
            return fail();
    } else {
        RunSpsRule(SpsRule::V1, nullptr, work);
    }

    if (!f.U(1, work.overscan_info_present_flag))
        return fail();
    if (work.overscan_info_present_flag) {
        if (!f.U(1, work.overscan_appropriate_flag))
            return fail();
        if (work.overscan_appropriate_flag)
            RunSpsRule(SpsRule::V2, nullptr, work);
    }

    if (!f.U(1, work.video_signal_type_present_flag))
        return fail();
    if (work.video_signal_type_present_flag) {
        if (!f.U(3, work.video_format) || !f.U(1, work.video_full_range_flag))
            return fail();
        if (work.video_full_range_flag)
            RunSpsRule(SpsRule::V3, nullptr, work);
        if (!f.U(1, work.colour_description_present_flag))
            return fail();
        if (work.colour_description_present_flag) {
            if (!f.U(8, work.colour_primaries))
                return fail();
            // The three colour rules each run directly after their own field, so V4 still sees
            // zero for transfer_characteristics and matrix_coefficients. V7 takes their place when
            // there is no colour description.
            RunSpsRule(SpsRule::V4, nullptr, work);
            if (!f.U(8, work.transfer_characteristics))
                return fail();
            RunSpsRule(SpsRule::V5, nullptr, work);
            if (!f.U(8, work.matrix_coefficients))
                return fail();
            RunSpsRule(SpsRule::V6, nullptr, work);
        } else {
            RunSpsRule(SpsRule::V7, nullptr, work);
        }
    }

    if (!f.U(1, work.chroma_loc_info_present_flag))
        return fail();
    if (work.chroma_loc_info_present_flag) {
        RunSpsRule(SpsRule::V8, nullptr, work);
        if (!f.UE(work.chroma_sample_loc_type_top_field) || !f.UE(work.chroma_sample_loc_type_bottom_field))
            return fail();
    }

    work.fixed_frame_rate_flag = 0;
    if (!f.U(1, work.timing_info_present_flag))
        return fail();
    if (work.timing_info_present_flag) {
        if (!f.U(32, work.num_units_in_tick) || !f.U(32, work.time_scale) || !f.U(1, work.fixed_frame_rate_flag))
            return fail();
    } else {
        RunSpsRule(SpsRule::V9, nullptr, work);
    }
    // Runs with or without timing information; without it num_units_in_tick, time_scale and
    // fixed_frame_rate_flag are all zero, and V9 has run just before.
    RunSpsRule(SpsRule::V10, nullptr, work);

    if (!f.U(1, work.nal_hrd_parameters_present_flag))
        return fail();
    if (work.nal_hrd_parameters_present_flag && !ParseHrdParameters(work.nal_hrd_parameters))
        return fail();
    if (!f.U(1, work.vcl_hrd_parameters_present_flag))
        return fail();
    if (work.vcl_hrd_parameters_present_flag && !ParseHrdParameters(work.vcl_hrd_parameters))
        return fail();
    RunSpsRule(SpsRule::H1, nullptr, work);

    // The value that H.264 infers when the flag is not sent: a fixed frame rate gives 0, otherwise
    // 1. The bit exists only if NAL or VCL HRD parameters are present, and then the read below
    // replaces this value. It has to follow the timing information, from which
    // fixed_frame_rate_flag comes.
    work.low_delay_hrd_flag = uint8_t(1 - work.fixed_frame_rate_flag);
    if ((work.nal_hrd_parameters_present_flag || work.vcl_hrd_parameters_present_flag) &&
        !f.U(1, work.low_delay_hrd_flag))
        return fail();
    RunSpsRule(SpsRule::V11, nullptr, work);
    if (!f.U(1, work.pic_struct_present_flag))
        return fail();
    RunSpsRule(SpsRule::V12, nullptr, work);

    if (!f.U(1, work.bitstream_restriction_flag))
        return fail();
    if (work.bitstream_restriction_flag) {
        if (!f.U(1, work.motion_vectors_over_pic_boundaries_flag) || !f.UE(work.max_bytes_per_pic_denom) ||
            !f.UE(work.max_bits_per_mb_denom) || !f.UE(work.log2_max_mv_length_horizontal) ||
            !f.UE(work.log2_max_mv_length_vertical) || !f.UE(work.max_num_reorder_frames) ||
            !f.UE(work.max_dec_frame_buffering))
            return fail();
    }
    vui = work;
    return true;
}

// Fills hrd directly, without a work record or a rewind of its own. That relies on the caller,
// which passes part of its work record and on false drops that record and resets m_Rbsp.
bool AVCParser::ParseHrdParameters(avc_hrd_parameters& hrd)
{
    Fields f(*this);
    if (!f.UE(hrd.cpb_cnt_minus1) || !f.U(4, hrd.bit_rate_scale) || !f.U(4, hrd.cpb_size_scale))
        return false;
    // At most the 32 SchedSelIdx that H.264 allows; the length fields follow
    // where a 33rd entry would begin.
    for (unsigned i = 0; i < hrd.CpbCount(); ++i) {
        if (!f.UE(hrd.bit_rate_value_minus1[i]))
            return false;
        // Placed after the rate value of entry i is read, with bit_rate_scale known from above;
        // the CPB size and cbr_flag of the same entry are not read yet.
        CheckStatedBitRate(hrd, i);
        if (!f.UE(hrd.cpb_size_value_minus1[i]) || !f.U(1, hrd.cbr_flag[i]))
            return false;
    }
    return f.U(5, hrd.initial_cpb_removal_delay_length_minus1) && f.U(5, hrd.cpb_removal_delay_length_minus1) &&
           f.U(5, hrd.dpb_output_delay_length_minus1) && f.U(5, hrd.time_offset_length);
}

// Walks over one list of 16 or 64 coefficients, reading a delta for each until nextScale becomes
// 0. From then on the remaining coefficients take no bits, so the loop just runs out. A first
// delta of -8 gives 8 - 8 = 0 and ends the list after one code.
bool AVCParser::ParseScalingList(int sizeOfScalingList)
{
    int64_t lastScale = 8;
    int64_t nextScale = 8;
    for (int j = 0; j < sizeOfScalingList; ++j) {
        if (nextScale != 0) {
            int64_t deltaScale = 0;
            if (!ReadSignedExpGolombCode(deltaScale))
                return false;
            // The second modulo is needed because % keeps the sign of a negative sum in C++: a
            // last scale of 8 and a delta of -10 give -2, then 254 after adding 256.
            nextScale = ((lastScale + deltaScale) % 256 + 256) % 256;
        }
        if (nextScale != 0)
            lastScale = nextScale;
    }
    return true;
}

bool AVCParser::ParseAVCPicParameterSet(unsigned long nalUnitLength, avc_pic_parameter_set_data& pps)
{
    uint64_t start = 0;
    if (!BeginParameterSet(nalUnitLength, PICTURE_PARAMETER_SET, start))
        return false;

    avc_pic_parameter_set_data work = {};
    Fields f(*this);
    uint64_t dropped = 0;

    if (!f.UE(work.pic_parameter_set_id) || !f.UE(work.seq_parameter_set_id) ||
        !f.U(1, work.entropy_coding_mode_flag) || !f.U(1, work.bottom_field_pic_order_in_frame_present_flag) ||
        !f.UE(work.num_slice_groups_minus1))
        return ParameterSetFailed(start);
    if (work.num_slice_groups_minus1 > 0) {
        if (!f.UE(work.slice_group_map_type))
            return ParameterSetFailed(start);
        // Every value read takes at least one bit, so a count the unit
        // cannot hold ends at the unit's end, however large it is.
        switch (work.slice_group_map_type) {
        case 0:
            for (uint64_t group = 0; group <= work.num_slice_groups_minus1; ++group)
                if (!f.UE(dropped))
                    return ParameterSetFailed(start);
            break;
        case 2:
            // Map type 2 sends a top-left and bottom-right pair for each group but the last, which
            // is the background; hence < here, where type 0 has a run length for every group and
            // uses <=.
            for (uint64_t group = 0; group < work.num_slice_groups_minus1; ++group)
                if (!f.UE(dropped) || !f.UE(dropped))
                    return ParameterSetFailed(start);
            break;
        case 3:
        case 4:
        case 5:
            if (!f.U(1, work.slice_group_change_direction_flag) || !f.UE(work.slice_group_change_rate_minus1))
                return ParameterSetFailed(start);
            break;
        case 6: {
            if (!f.UE(work.pic_size_in_map_units_minus1))
                return ParameterSetFailed(start);
            // Each map unit names its group in just enough bits for the number of groups:
            // num_slice_groups_minus1 of 2 means 3 groups and 2 bits per unit.
            const unsigned bits = CeilLog2(work.num_slice_groups_minus1 + 1);
            for (uint64_t unitIndex = 0; unitIndex <= work.pic_size_in_map_units_minus1; ++unitIndex)
                if (!f.U(bits, dropped))
                    return ParameterSetFailed(start);
            break;
        }
        // Map type 1, the dispersed pattern, has no further fields, so nothing is read for it.
        default:
            break;
        }
    }
    if (!f.UE(work.num_ref_idx_l0_default_active_minus1) || !f.UE(work.num_ref_idx_l1_default_active_minus1) ||
        !f.U(1, work.weighted_pred_flag) || !f.U(2, work.weighted_bipred_idc) || !f.SE(work.pic_init_qp_minus26) ||
        !f.SE(work.pic_init_qs_minus26) || !f.SE(work.chroma_qp_index_offset) ||
        !f.U(1, work.deblocking_filter_control_present_flag) || !f.U(1, work.constrained_intra_pred_flag) ||
        !f.U(1, work.redundant_pic_cnt_present_flag))
        return ParameterSetFailed(start);

    // The fields from here on are optional in the syntax. In a set that ends before them,
    // transform_8x8_mode_flag and pic_scaling_matrix_present_flag keep the zero from work, which
    // is the inferred value.
    if (more_rbsp_data(8 * uint64_t(nalUnitLength))) {
        if (!f.U(1, work.transform_8x8_mode_flag) || !f.U(1, work.pic_scaling_matrix_present_flag))
            return ParameterSetFailed(start);
        const avc_seq_parameter_set_data* sps = GetSPS(work.seq_parameter_set_id);
        // The number of lists below depends on the SPS's chroma format, so a set with this tail
        // fails unless GetSPS finds the SPS it names. The test comes before the matrix flag is
        // looked at and so applies without scaling lists too.
        if (!sps)
            return ParameterSetFailed(start);
        if (work.pic_scaling_matrix_present_flag) {
            // The 8x8 lists count only if the 8x8 transform is on: 6 lists without it, 8 with it,
            // and 12 with it for 4:4:4.
            const unsigned lists = 6 + (sps->chroma_format_idc == 3 ? 6 : 2) * work.transform_8x8_mode_flag;
            for (unsigned i = 0; i < lists; ++i) {
                uint64_t present = 0;
                if (!f.U(1, present))
                    return ParameterSetFailed(start);
                if (present && !ParseScalingList(i < 6 ? 16 : 64))
                    return ParameterSetFailed(start);
            }
        }
        // Read to prove that the set is complete up to its last field; the value itself is not
        // kept in the record.
        int64_t secondChromaQpIndexOffset = 0;
        if (!f.SE(secondChromaQpIndexOffset))
            return ParameterSetFailed(start);
    }

    CheckPicParams(work);
    pps = work;
    EndParameterSet(start, nalUnitLength);
    return true;
}
