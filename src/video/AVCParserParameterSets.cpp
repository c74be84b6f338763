// The AVC parameter sets: seq_parameter_set_data() with its VUI and HRD
// parameters and pic_parameter_set_rbsp(), each read from one NAL unit into
// a work record that is copied out only when the whole set was read. The
// value rules of the CFF are run at the points of the syntax where their
// fields have been read.

#include <type_traits>

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/AVCParser.h"

namespace {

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

// Ceil(Log2(n)) for n >= 1.
unsigned CeilLog2(uint64_t n)
{
    unsigned bits = 0;
    while (bits < 64 && (uint64_t(1) << bits) < n)
        ++bits;
    return bits;
}

}  // namespace

const uint8_t* AVCParser::ParameterSetUnit(unsigned long nalUnitLength, uint64_t& size, uint64_t& offset) const
{
    offset = m_BitReader->BytePosition();
    const uint64_t fileSize = m_BitReader->BufferSize();
    size = offset < fileSize ? std::min<uint64_t>(nalUnitLength, fileSize - offset) : 0;
    return m_BitReader->GetBuffer(offset, size);
}

bool AVCParser::ParseAVCSeqParameterSet(unsigned long nalUnitLength, avc_seq_parameter_set_data& sps)
{
    const uint64_t start = m_BitReader->BitPosition();
    uint64_t size = 0;
    uint64_t offset = 0;
    const uint8_t* unit = ParameterSetUnit(nalUnitLength, size, offset);
    m_RbspEnd = offset + nalUnitLength;
    if (!m_ConfigRecord) {
        Report(AVCE, 28, SEVERITY_ERROR, m_FileOffsetBase + offset, "AVCDecoderConfigurationRecord is missing");
        return false;
    }
    BeginNalUnit(unit, size, offset);
    auto fail = [&] {
        m_BitReader->SetBitPosition(start);
        return false;
    };
    if (!ReadNALUnitHeader())
        return fail();
    if (m_NalUnitType != SEQUENCE_PARAMETER_SET) {
        Report(AVCE, 29, SEVERITY_ERROR, Position(), "NAL unit type is %u! Expected %u", m_NalUnitType,
               unsigned(SEQUENCE_PARAMETER_SET));
        return fail();
    }

    avc_seq_parameter_set_data work = {};
    auto u = [&](unsigned n, auto& field) {
        uint64_t value = 0;
        const bool read = ReadBits(n, value);
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return read;
    };
    auto ue = [&](uint64_t& field) { return ReadUnsignedExpGolombCode(field); };
    auto se = [&](int64_t& field) { return ReadSignedExpGolombCode(field); };
    uint64_t dropped = 0;

    if (!u(8, work.profile_idc) || !u(1, work.constraint_set0_flag) || !u(1, work.constraint_set1_flag) ||
        !u(1, work.constraint_set2_flag) || !u(1, work.constraint_set3_flag) || !u(1, work.constraint_set4_flag) ||
        !u(1, work.constraint_set5_flag) || !u(2, dropped) || !u(8, work.level_idc))
        return fail();
    RunSpsRule(SpsRule::S1, &work, work.vui_parameters);
    if (!ue(work.seq_parameter_set_id))
        return fail();

    work.separate_colour_plane_flag = 0;
    work.chroma_format_idc = 1;
    if (HasChromaFormat(work.profile_idc)) {
        if (!ue(work.chroma_format_idc))
            return fail();
        if (work.chroma_format_idc == 3 && !u(1, work.separate_colour_plane_flag))
            return fail();
        if (!ue(work.bit_depth_luma_minus8) || !ue(work.bit_depth_chroma_minus8) ||
            !u(1, work.qpprime_y_zero_transform_bypass_flag) || !u(1, work.seq_scaling_matrix_present_flag))
            return fail();
        if (work.seq_scaling_matrix_present_flag) {
            const unsigned lists = work.chroma_format_idc == 3 ? 12 : 8;
            for (unsigned i = 0; i < lists; ++i) {
                uint64_t present = 0;
                if (!u(1, present))
                    return fail();
                if (present && !ParseScalingList(i < 6 ? 16 : 64))
                    return fail();
            }
        }
    }

    if (!ue(work.log2_max_frame_num_minus4) || !ue(work.pic_order_cnt_type))
        return fail();
    if (work.pic_order_cnt_type == 0) {
        if (!ue(work.log2_max_pic_order_cnt_lsb_minus4))
            return fail();
    } else if (work.pic_order_cnt_type == 1) {
        if (!u(1, work.delta_pic_order_always_zero_flag) || !se(work.offset_for_non_ref_pic) ||
            !se(work.offset_for_top_to_bottom_field) || !ue(work.num_ref_frames_in_pic_order_cnt_cycle))
            return fail();
        // Each offset takes at least one bit: a count the unit cannot hold
        // ends at the unit's end.
        for (uint64_t i = 0; i < work.num_ref_frames_in_pic_order_cnt_cycle; ++i) {
            int64_t offsetForRefFrame = 0;
            if (!se(offsetForRefFrame))
                return fail();
        }
    }

    if (!ue(work.max_num_ref_frames) || !u(1, work.gaps_in_frame_num_value_allowed_flag))
        return fail();
    RunSpsRule(SpsRule::S2, &work, work.vui_parameters);
    if (!ue(work.pic_width_in_mbs_minus1) || !ue(work.pic_height_in_map_units_minus1) ||
        !u(1, work.frame_mbs_only_flag))
        return fail();
    if (!work.frame_mbs_only_flag) {
        RunSpsRule(SpsRule::S3, &work, work.vui_parameters);
        if (!u(1, work.mb_adaptive_frame_field_flag))
            return fail();
    }
    if (!u(1, work.direct_8x8_inference_flag) || !u(1, work.frame_cropping_flag))
        return fail();
    if (work.frame_cropping_flag) {
        if (!ue(work.frame_crop_left_offset) || !ue(work.frame_crop_right_offset) ||
            !ue(work.frame_crop_top_offset) || !ue(work.frame_crop_bottom_offset))
            return fail();
    }
    if (!u(1, work.vui_parameters_present_flag))
        return fail();
    if (work.vui_parameters_present_flag) {
        if (!ParseVuiParameters(work.vui_parameters))
            return fail();
        RunSpsRule(SpsRule::S4, &work, work.vui_parameters);
    } else {
        work.vui_parameters = avc_vui_parameters();
        RunSpsRule(SpsRule::S5, &work, work.vui_parameters);
    }

    CheckSeqParams(work);
    sps = work;
    if (!m_BitReader->SetBitPosition(start + 8 * uint64_t(nalUnitLength)))
        m_BitReader->SetBitPosition(m_BitReader->BufferSize() * 8);
    return true;
}

bool AVCParser::ParseVuiParameters(avc_vui_parameters& vui)
{
    const RbspReader start = m_Rbsp;
    auto fail = [&] {
        m_Rbsp = start;
        return false;
    };
    auto u = [&](unsigned n, auto& field) {
        uint64_t value = 0;
        const bool read = ReadBits(n, value);
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return read;
    };
    auto ue = [&](uint64_t& field) { return ReadUnsignedExpGolombCode(field); };

    avc_vui_parameters work = {};
    if (!u(1, work.aspect_ratio_info_present_flag))
        return fail();
    if (work.aspect_ratio_info_present_flag) {
        if (!u(8, work.aspect_ratio_idc))
            return fail();
        if (work.aspect_ratio_idc == 255 && (!u(16, work.sar_width) || !u(16, work.sar_height)))
            return fail();
    } else {
        RunSpsRule(SpsRule::V1, nullptr, work);
    }

    if (!u(1, work.overscan_info_present_flag))
        return fail();
    if (work.overscan_info_present_flag) {
        if (!u(1, work.overscan_appropriate_flag))
            return fail();
        if (work.overscan_appropriate_flag)
            RunSpsRule(SpsRule::V2, nullptr, work);
    }

    if (!u(1, work.video_signal_type_present_flag))
        return fail();
    if (work.video_signal_type_present_flag) {
        if (!u(3, work.video_format) || !u(1, work.video_full_range_flag))
            return fail();
        if (work.video_full_range_flag)
            RunSpsRule(SpsRule::V3, nullptr, work);
        if (!u(1, work.colour_description_present_flag))
            return fail();
        if (work.colour_description_present_flag) {
            if (!u(8, work.colour_primaries))
                return fail();
            RunSpsRule(SpsRule::V4, nullptr, work);
            if (!u(8, work.transfer_characteristics))
                return fail();
            RunSpsRule(SpsRule::V5, nullptr, work);
            if (!u(8, work.matrix_coefficients))
                return fail();
            RunSpsRule(SpsRule::V6, nullptr, work);
        } else {
            RunSpsRule(SpsRule::V7, nullptr, work);
        }
    }

    if (!u(1, work.chroma_loc_info_present_flag))
        return fail();
    if (work.chroma_loc_info_present_flag) {
        RunSpsRule(SpsRule::V8, nullptr, work);
        if (!ue(work.chroma_sample_loc_type_top_field) || !ue(work.chroma_sample_loc_type_bottom_field))
            return fail();
    }

    work.fixed_frame_rate_flag = 0;
    if (!u(1, work.timing_info_present_flag))
        return fail();
    if (work.timing_info_present_flag) {
        if (!u(32, work.num_units_in_tick) || !u(32, work.time_scale) || !u(1, work.fixed_frame_rate_flag))
            return fail();
    } else {
        RunSpsRule(SpsRule::V9, nullptr, work);
    }
    RunSpsRule(SpsRule::V10, nullptr, work);

    if (!u(1, work.nal_hrd_parameters_present_flag))
        return fail();
    if (work.nal_hrd_parameters_present_flag && !ParseHrdParameters(work.nal_hrd_parameters))
        return fail();
    if (!u(1, work.vcl_hrd_parameters_present_flag))
        return fail();
    if (work.vcl_hrd_parameters_present_flag && !ParseHrdParameters(work.vcl_hrd_parameters))
        return fail();
    RunSpsRule(SpsRule::H1, nullptr, work);

    work.low_delay_hrd_flag = uint8_t(1 - work.fixed_frame_rate_flag);
    if ((work.nal_hrd_parameters_present_flag || work.vcl_hrd_parameters_present_flag) &&
        !u(1, work.low_delay_hrd_flag))
        return fail();
    RunSpsRule(SpsRule::V11, nullptr, work);
    if (!u(1, work.pic_struct_present_flag))
        return fail();
    RunSpsRule(SpsRule::V12, nullptr, work);

    if (!u(1, work.bitstream_restriction_flag))
        return fail();
    if (work.bitstream_restriction_flag) {
        if (!u(1, work.motion_vectors_over_pic_boundaries_flag) || !ue(work.max_bytes_per_pic_denom) ||
            !ue(work.max_bits_per_mb_denom) || !ue(work.log2_max_mv_length_horizontal) ||
            !ue(work.log2_max_mv_length_vertical) || !ue(work.max_num_reorder_frames) ||
            !ue(work.max_dec_frame_buffering))
            return fail();
    }
    vui = work;
    return true;
}

bool AVCParser::ParseHrdParameters(avc_hrd_parameters& hrd)
{
    uint64_t value = 0;
    if (!ReadUnsignedExpGolombCode(hrd.cpb_cnt_minus1) || !ReadBits(4, value))
        return false;
    hrd.bit_rate_scale = uint8_t(value);
    if (!ReadBits(4, value))
        return false;
    hrd.cpb_size_scale = uint8_t(value);
    // At most the 32 SchedSelIdx that H.264 allows; the length fields follow
    // where a 33rd entry would begin.
    for (unsigned i = 0; i < hrd.CpbCount(); ++i) {
        if (!ReadUnsignedExpGolombCode(hrd.bit_rate_value_minus1[i]))
            return false;
        CheckStatedBitRate(hrd, i);
        if (!ReadUnsignedExpGolombCode(hrd.cpb_size_value_minus1[i]) || !ReadBits(1, value))
            return false;
        hrd.cbr_flag[i] = uint8_t(value);
    }
    uint8_t* lengths[] = {&hrd.initial_cpb_removal_delay_length_minus1, &hrd.cpb_removal_delay_length_minus1,
                          &hrd.dpb_output_delay_length_minus1, &hrd.time_offset_length};
    for (uint8_t* length : lengths) {
        if (!ReadBits(5, value))
            return false;
        *length = uint8_t(value);
    }
    return true;
}

bool AVCParser::ParseScalingList(int sizeOfScalingList)
{
    int64_t lastScale = 8;
    int64_t nextScale = 8;
    for (int j = 0; j < sizeOfScalingList; ++j) {
        if (nextScale != 0) {
            int64_t deltaScale = 0;
            if (!ReadSignedExpGolombCode(deltaScale))
                return false;
            nextScale = ((lastScale + deltaScale) % 256 + 256) % 256;
        }
        if (nextScale != 0)
            lastScale = nextScale;
    }
    return true;
}

bool AVCParser::ParseAVCPicParameterSet(unsigned long nalUnitLength, avc_pic_parameter_set_data& pps)
{
    const uint64_t start = m_BitReader->BitPosition();
    uint64_t size = 0;
    uint64_t offset = 0;
    const uint8_t* unit = ParameterSetUnit(nalUnitLength, size, offset);
    m_RbspEnd = offset + nalUnitLength;
    if (!m_ConfigRecord) {
        Report(AVCE, 28, SEVERITY_ERROR, m_FileOffsetBase + offset, "AVCDecoderConfigurationRecord is missing");
        return false;
    }
    BeginNalUnit(unit, size, offset);
    auto fail = [&] {
        m_BitReader->SetBitPosition(start);
        return false;
    };
    if (size == 0)
        return fail();
    // The header byte is taken as it stands: only its type is looked at.
    const uint32_t type = unit[0] & 0x1F;
    m_Rbsp = RbspReader(unit + 1, size - 1, offset + 1);
    if (type != PICTURE_PARAMETER_SET) {
        Report(AVCE, 29, SEVERITY_ERROR, Position(), "NAL unit type is %u! Expected %u", type,
               unsigned(PICTURE_PARAMETER_SET));
        return fail();
    }

    avc_pic_parameter_set_data work = {};
    auto u = [&](unsigned n, auto& field) {
        uint64_t value = 0;
        const bool read = ReadBits(n, value);
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return read;
    };
    auto ue = [&](uint64_t& field) { return ReadUnsignedExpGolombCode(field); };
    auto se = [&](int64_t& field) { return ReadSignedExpGolombCode(field); };
    uint64_t dropped = 0;

    if (!ue(work.pic_parameter_set_id) || !ue(work.seq_parameter_set_id) || !u(1, work.entropy_coding_mode_flag) ||
        !u(1, work.bottom_field_pic_order_in_frame_present_flag) || !ue(work.num_slice_groups_minus1))
        return fail();
    if (work.num_slice_groups_minus1 > 0) {
        if (!ue(work.slice_group_map_type))
            return fail();
        // Every value read takes at least one bit, so a count the unit
        // cannot hold ends at the unit's end, however large it is.
        switch (work.slice_group_map_type) {
        case 0:
            for (uint64_t group = 0; group <= work.num_slice_groups_minus1; ++group)
                if (!ue(dropped))
                    return fail();
            break;
        case 2:
            for (uint64_t group = 0; group < work.num_slice_groups_minus1; ++group)
                if (!ue(dropped) || !ue(dropped))
                    return fail();
            break;
        case 3:
        case 4:
        case 5:
            if (!u(1, work.slice_group_change_direction_flag) || !ue(work.slice_group_change_rate_minus1))
                return fail();
            break;
        case 6: {
            if (!ue(work.pic_size_in_map_units_minus1))
                return fail();
            const unsigned bits = CeilLog2(work.num_slice_groups_minus1 + 1);
            for (uint64_t unitIndex = 0; unitIndex <= work.pic_size_in_map_units_minus1; ++unitIndex)
                if (!u(bits, dropped))
                    return fail();
            break;
        }
        default:
            break;
        }
    }
    if (!ue(work.num_ref_idx_l0_default_active_minus1) || !ue(work.num_ref_idx_l1_default_active_minus1) ||
        !u(1, work.weighted_pred_flag) || !u(2, work.weighted_bipred_idc) || !se(work.pic_init_qp_minus26) ||
        !se(work.pic_init_qs_minus26) || !se(work.chroma_qp_index_offset) ||
        !u(1, work.deblocking_filter_control_present_flag) || !u(1, work.constrained_intra_pred_flag) ||
        !u(1, work.redundant_pic_cnt_present_flag))
        return fail();

    if (more_rbsp_data(8 * uint64_t(nalUnitLength))) {
        if (!u(1, work.transform_8x8_mode_flag) || !u(1, work.pic_scaling_matrix_present_flag))
            return fail();
        const avc_seq_parameter_set_data* sps = GetSPS(work.seq_parameter_set_id);
        if (!sps)
            return fail();
        if (work.pic_scaling_matrix_present_flag) {
            const unsigned lists = 6 + (sps->chroma_format_idc == 3 ? 6 : 2) * work.transform_8x8_mode_flag;
            for (unsigned i = 0; i < lists; ++i) {
                uint64_t present = 0;
                if (!u(1, present))
                    return fail();
                if (present && !ParseScalingList(i < 6 ? 16 : 64))
                    return fail();
            }
        }
        int64_t secondChromaQpIndexOffset = 0;
        if (!se(secondChromaQpIndexOffset))
            return fail();
    }

    CheckPicParams(work);
    pps = work;
    if (!m_BitReader->SetBitPosition(start + 8 * uint64_t(nalUnitLength)))
        m_BitReader->SetBitPosition(m_BitReader->BufferSize() * 8);
    return true;
}
