// The HEVC parameter sets: video_parameter_set_rbsp() with
// profile_tier_level(), seq_parameter_set_rbsp() with its short-term
// reference picture sets and scaling lists, pic_parameter_set_rbsp(), and
// the VUI and HRD parameters, each read from one NAL unit into a work
// record that is handed out only when the whole set was read. Counts that
// size what is kept are held to what H.265 allows before anything is read
// by them.

#include <algorithm>
#include <memory>

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "video/SyntaxFields.h"
#include "video/hevc/HEVCParser.h"

namespace {

const uint32_t HEVC = fourCC('H', 'E', 'V', 'C');

using Fields = SyntaxFields<HEVCParser>;

// The part of hrd_parameters() that an HRD entry of a VPS without
// cprms_present_flag takes from the entry before it.
void CopyCommonPart(const hevc_hrd_parameters& from, hevc_hrd_parameters& to)
{
    // These are the fields that ParseHrdParameters reads under commonInfPresentFlag and nowhere
    // else, so a field added to that block has to be added here too. The per-sub-layer arrays stay
    // out, because they are read for each entry whatever the flag says.
    to.nal_hrd_parameters_present_flag = from.nal_hrd_parameters_present_flag;
    to.vcl_hrd_parameters_present_flag = from.vcl_hrd_parameters_present_flag;
    to.sub_pic_hrd_params_present_flag = from.sub_pic_hrd_params_present_flag;
    to.tick_divisor_minus2 = from.tick_divisor_minus2;
    to.du_cpb_removal_delay_increment_length_minus1 = from.du_cpb_removal_delay_increment_length_minus1;
    to.sub_pic_cpb_params_in_pic_timing_sei_flag = from.sub_pic_cpb_params_in_pic_timing_sei_flag;
    to.dpb_output_delay_du_length_minus1 = from.dpb_output_delay_du_length_minus1;
    to.bit_rate_scale = from.bit_rate_scale;
    to.cpb_size_scale = from.cpb_size_scale;
    to.cpb_size_du_scale = from.cpb_size_du_scale;
    to.initial_cpb_removal_delay_length_minus1 = from.initial_cpb_removal_delay_length_minus1;
    to.au_cpb_removal_delay_length_minus1 = from.au_cpb_removal_delay_length_minus1;
    to.dpb_output_delay_length_minus1 = from.dpb_output_delay_length_minus1;
}

// The largest log2_max_pic_order_cnt_lsb_minus4 of H.265: the slice
// headers read a field of this many bits plus 4.
const uint64_t MAX_LOG2_MAX_PIC_ORDER_CNT_LSB_MINUS4 = 12;

}  // namespace

// Frames one NAL unit for the three parameter set parsers: it notes where the unit starts, hands
// its bytes to BeginNalUnit and reads the header. When it returns false the caller returns at once
// without calling ParameterSetFailed, since the reader has either not moved yet or has been put
// back here.
bool HEVCParser::BeginParameterSet(uint64_t nalUnitLength, uint8_t nalUnitType, uint64_t& start)
{
    // start counts bits and offset counts bytes. start is taken before anything is read, because
    // both ParameterSetFailed and EndParameterSet work out their target from it.
    start = m_BitReader->BitPosition();
    const uint64_t offset = m_BitReader->BytePosition();
    if (!m_ConfigRecord) {
        Report(HEVC, 2, SEVERITY_ERROR, m_FileOffsetBase + offset, "HEVCDecoderConfigurationRecord is missing.");
        return false;
    }
    // The unit as far as the file holds it.
    const uint64_t fileSize = m_BitReader->BufferSize();
    // A unit that claims more than the file has is cut: in a file of 1000 bytes, a length of 50 at
    // offset 990 gives a size of 10. At or past the end of the file the size is 0, and the
    // comparison comes first because fileSize - offset would wrap there.
    const uint64_t size = offset < fileSize ? std::min<uint64_t>(nalUnitLength, fileSize - offset) : 0;
    BeginNalUnit(m_BitReader->GetBuffer(offset, size), size, offset);
    if (!ReadNALUnitHeader() || !CheckNALUnitHeader(NALUnitType(nalUnitType), m_NuhLayerId, 0))
        return ParameterSetFailed(start);
    return true;
}

// Puts the reader back on the first bit of the unit, so a failed parse leaves no trace in the file
// position. The result is the constant false, which lets a caller rewind and fail in one return
// statement.
bool HEVCParser::ParameterSetFailed(uint64_t start)
{
    m_BitReader->SetBitPosition(start);
    return false;
}

// Moves to the end of the unit as its length states it, not to where parsing stopped, so trailing
// bits and unread syntax are skipped. With start at bit 80 and a length of 20 bytes the reader
// lands on bit 240.
void HEVCParser::EndParameterSet(uint64_t start, uint64_t nalUnitLength)
{
    // The first test keeps 8 * nalUnitLength from wrapping on a huge length and has to stay in
    // front of the multiplication. A length that fails it, or a position the reader refuses,
    // leaves the reader at the end of the buffer.
    if (nalUnitLength > (m_BitReader->BufferSize() << 3) || !m_BitReader->SetBitPosition(start + 8 * nalUnitLength))
        m_BitReader->SetBitPosition(m_BitReader->BufferSize() * 8);
}

// Reads the fields strictly in bitstream order, since the presence and width of later ones depend
// on earlier ones. On failure the file position is restored and out keeps its old content.
bool HEVCParser::ParseVidParameterSet(hevc_vid_parameter_set_data& out, uint8_t nalUnitType, uint64_t nalUnitLength)
{
    uint64_t start = 0;
    if (!BeginParameterSet(nalUnitLength, nalUnitType, start))
        return false;
    auto fail = [&] { return ParameterSetFailed(start); };
    // On the heap: a VPS may carry a thousand HRD entries.
    std::unique_ptr<hevc_vid_parameter_set_data> work(new hevc_vid_parameter_set_data());
    hevc_vid_parameter_set_data& w = *work;
    Fields f(*this);
    // Takes the bits that the syntax has here but the record does not keep. They still have to be
    // read, or each later field would start at the wrong bit.
    uint64_t dropped = 0;

    if (!f.U(4, w.vps_video_parameter_set_id) || !f.U(2, dropped) || !f.U(6, w.vps_max_layers_minus1) ||
        !f.U(3, w.vps_max_sub_layers_minus1))
        return fail();
    // The coded value is one less than the number of sub-layers, so just a single sub-layer is
    // accepted in a VPS. From here on the value is 0, and the loops and calls that depend on it
    // handle index 0 alone.
    if (w.vps_max_sub_layers_minus1 != 0) {
        Report(HEVC, 9, SEVERITY_ERROR, Position(), "vidParams.vps_max_sub_layers_minus1 is not 0");
        return fail();
    }
    if (!f.U(1, w.vps_temporal_id_nesting_flag) || !f.U(16, dropped) ||
        !ParseProfileTierLevel(w.profile_tier_level, w.vps_max_sub_layers_minus1, PARAM_SET_VPS) ||
        !f.U(1, w.vps_sub_layer_ordering_info_present_flag))
        return fail();
    // With the flag at 0 the stream carries values for the highest sub-layer alone, so the loop
    // starts at that index. As the maximum is 0 here, both starting points come to the same single
    // pass.
    for (unsigned i = w.vps_sub_layer_ordering_info_present_flag ? 0 : w.vps_max_sub_layers_minus1;
         i <= w.vps_max_sub_layers_minus1; ++i)
        if (!f.UE(w.vps_max_dec_pic_buffering_minus1[i]) || !f.UE(w.vps_max_num_reorder_pics[i]) ||
            !f.UE(w.vps_max_latency_increase_plus1[i]))
            return fail();

    if (!f.U(6, w.vps_max_layer_id) || !f.UE(w.vps_num_layer_sets_minus1))
        return fail();
    // The limit is tested before the loop below uses the count. The || goes on to fail() when
    // OutOfRange yields false, so the message and the rewind are both done in one statement.
    if (w.vps_num_layer_sets_minus1 > hevc_vid_parameter_set_data::MAX_LAYER_SETS_MINUS1)
        return OutOfRange(HEVC, 1, "vps_num_layer_sets_minus1 (%llu) is greater than 1023",
                          w.vps_num_layer_sets_minus1) || fail();
    // Each flag takes a bit: the unit's end ends the rows it cannot hold.
    for (uint64_t i = 1; i <= w.vps_num_layer_sets_minus1; ++i)
        for (unsigned j = 0; j <= w.vps_max_layer_id; ++j) {
            uint8_t flag = 0;
            if (!f.U(1, flag))
                return fail();
            // The rows are stored flat and begin with layer set 1, as set 0 has no flags in the
            // stream. The flag of set i and layer j is at (i - 1) * (vps_max_layer_id + 1) + j:
            // with vps_max_layer_id 1, set 2 and layer 1 are at index 3. At most 1023 rows of 64
            // flags can arise, since vps_max_layer_id has 6 bits.
            w.layer_id_included_flag.push_back(flag);
        }

    if (!f.U(1, w.vps_timing_info_present_flag))
        return fail();
    if (w.vps_timing_info_present_flag) {
        if (!f.U(32, w.vps_num_units_in_tick) || !f.U(32, w.vps_time_scale) ||
            !f.U(1, w.vps_poc_proportional_to_timing_flag))
            return fail();
        // The tick count is in the stream only behind its flag. Reading it without the flag would
        // take bits that belong to vps_num_hrd_parameters.
        if (w.vps_poc_proportional_to_timing_flag && !f.UE(w.vps_num_ticks_poc_diff_one_minus1))
            return fail();
        if (!f.UE(w.vps_num_hrd_parameters))
            return fail();
        if (w.vps_num_hrd_parameters > hevc_vid_parameter_set_data::MAX_HRD_PARAMETERS)
            return OutOfRange(HEVC, 1, "vps_num_hrd_parameters (%llu) is greater than 1024",
                              w.vps_num_hrd_parameters) || fail();
        // The entries grow as they are read: a count that the unit cannot
        // hold ends at its end.
        for (uint64_t i = 0; i < w.vps_num_hrd_parameters; ++i) {
            uint64_t layerSet = 0;
            // The first entry has no cprms_present_flag in the stream and counts as 1. That also
            // means the copy below never runs with i at 0, where i - 1 would have no entry to
            // name.
            uint8_t cprms = 1;
            if (!f.UE(layerSet) || (i > 0 && !f.U(1, cprms)))
                return fail();
            w.hrd_layer_set_idx.push_back(layerSet);
            w.cprms_present_flag.push_back(cprms);
            // The vector grows before the reference to its last entry is taken. Growing it can
            // move the entries, so hrd must not be used beyond this pass of the loop.
            w.hrd_parameters.emplace_back();
            hevc_hrd_parameters& hrd = w.hrd_parameters.back();
            // The copy has to come before ParseHrdParameters. With cprms at 0 that method skips
            // the common part and relies on the copied presence flags to know whether NAL and VCL
            // sub-layer values follow.
            if (!cprms)
                CopyCommonPart(w.hrd_parameters[i - 1], hrd);
            if (!ParseHrdParameters(hrd, cprms, w.vps_max_sub_layers_minus1, PARAM_SET_VPS))
                return fail();
        }
    }

    if (!f.U(1, w.vps_extension_flag))
        return fail();
    // Extension bits are stepped through one at a time while more_rbsp_data reports payload. Each
    // read overwrites the same field, so the last bit is what remains in the record.
    if (w.vps_extension_flag)
        while (more_rbsp_data(m_UnitSize * 8))
            if (!f.U(1, w.vps_extension_data_flag))
                return fail();

    CheckVidParams(w);
    // After the move w must not be read again, as its vectors may have been emptied into out. The
    // checks therefore come before it.
    out = std::move(w);
    EndParameterSet(start, nalUnitLength);
    return true;
}

// Reads the general profile and level, then those of the lower sub-layers. It does not rewind on
// failure: the caller does that with its own fail(). type selects the checks, as a VPS and an SPS
// are held to different rules here.
bool HEVCParser::ParseProfileTierLevel(hevc_profile_tier_level& ptl, uint8_t maxNumSubLayersMinus1,
                                       ParamSetType type)
{
    Fields f(*this);
    uint64_t dropped = 0;
    if (!f.U(2, ptl.general_profile_space) || !f.U(1, ptl.general_tier_flag) || !f.U(5, ptl.general_profile_idc))
        return false;
    for (uint8_t& flag : ptl.general_profile_compatibility_flag)
        if (!f.U(1, flag))
            return false;
    if (!f.U(1, ptl.general_progressive_source_flag) || !f.U(1, ptl.general_interlaced_source_flag))
        return false;
    // An interlaced source flag in a VPS ends the parse, while in an SPS the same flag is stored
    // without a message from this method.
    if (type == PARAM_SET_VPS && ptl.general_interlaced_source_flag) {
        Report(HEVC, 9, SEVERITY_ERROR, Position(), "ptl.general_interlaced_source_flag is not 0");
        return false;
    }
    if (!f.U(1, ptl.general_non_packed_constraint_flag) || !f.U(1, ptl.general_frame_only_constraint_flag))
        return false;
    // This one is a warning and parsing goes on, because the flag does not change the layout of
    // the bits that follow.
    if (type == PARAM_SET_SPS && !ptl.general_frame_only_constraint_flag)
        Report(HEVC, 10, SEVERITY_WARNING, Position(), "ptl.general_frame_only_constraint_flag should be 1");
    // The 44 bits between the constraint flags and the level are passed over, which brings the
    // reader to general_level_idc.
    if (!f.U(44, dropped) || !f.U(8, ptl.general_level_idc))
        return false;

    // At most 7 sub-layers: the callers refuse more before they get here.
    const unsigned subLayers = std::min<unsigned>(maxNumSubLayersMinus1, 7);
    // The presence flags of all sub-layers stand together in front of the first sub-layer's data.
    // They are collected in this loop and acted on in the one further down, and the two cannot be
    // merged.
    for (unsigned i = 0; i < subLayers; ++i)
        if (!f.U(1, ptl.sub_layer_profile_present_flag[i]) || !f.U(1, ptl.sub_layer_level_present_flag[i]))
            return false;
    // Unused places up to 8 are filled with 2 bits each, so flags and filling take 16 bits
    // together: 2 sub-layers give 4 bits of flags and 6 * 2 = 12 bits of filling. With no
    // sub-layers there is no filling at all, hence the test.
    if (subLayers > 0)
        for (unsigned i = subLayers; i < 8; ++i)
            if (!f.U(2, dropped))
                return false;
    for (unsigned i = 0; i < subLayers; ++i) {
        // Profile and level have separate flags, so a sub-layer may carry both, one or neither.
        // Fields that are absent are left as the record had them.
        if (ptl.sub_layer_profile_present_flag[i]) {
            if (!f.U(2, ptl.sub_layer_profile_space[i]) || !f.U(1, ptl.sub_layer_tier_flag[i]) ||
                !f.U(5, ptl.sub_layer_profile_idc[i]))
                return false;
            for (uint8_t& flag : ptl.sub_layer_profile_compatibility_flag[i])
                if (!f.U(1, flag))
                    return false;
            if (!f.U(1, ptl.sub_layer_progressive_source_flag[i]) ||
                !f.U(1, ptl.sub_layer_interlaced_source_flag[i]) ||
                !f.U(1, ptl.sub_layer_non_packed_constraint_flag[i]) ||
                !f.U(1, ptl.sub_layer_frame_only_constraint_flag[i]) || !f.U(44, dropped))
                return false;
        }
        if (ptl.sub_layer_level_present_flag[i] && !f.U(8, ptl.sub_layer_level_idc[i]))
            return false;
    }
    return true;
}

namespace {

// general_level_idc of each level: 30 times the level number.
// clang-format off
constexpr uint8_t LEVEL_IDCS[] = {
    30,   // 1
    60,   // 2
    63,   // 2.1
    90,   // 3
    93,   // 3.1
    120,  // 4
    123,  // 4.1
    150,  // 5
    153,  // 5.1
    156,  // 5.2
    180,  // 6
    183,  // 6.1
    186,  // 6.2
};
// clang-format on

}  // namespace

// Translates the two coded numbers into the parser's enums. Numbers it does not know become
// PROFILE_INVALID or LEVEL_UNDEFINED and do not count as failure: the result is true for any
// input.
bool HEVCParser::SetProfileLevel(uint8_t profileIdc, uint8_t levelIdc)
{
    // The range test comes before the cast, which takes the number over unchanged. The enumerators
    // from PROFILE_MAIN to PROFILE_MAIN_STILL therefore have to keep the values that the stream
    // uses.
    m_Profile = profileIdc >= PROFILE_MAIN && profileIdc <= PROFILE_MAIN_STILL ? HEVCProfile(profileIdc)
                                                                                 : PROFILE_INVALID;
    m_Level = LEVEL_UNDEFINED;
    // sizeof gives the number of entries because each is one byte; a wider element type would
    // break the bound. The index itself becomes the HEVCLevel, so the table and the enum must keep
    // the same order: 93 is found at index 4, which stands for level 3.1.
    for (unsigned i = 0; i < sizeof LEVEL_IDCS; ++i)
        if (LEVEL_IDCS[i] == levelIdc)
            m_Level = HEVCLevel(i);
    return true;
}

// Fills a fresh record in bitstream order, and later steps lean on earlier ones: the sub-layer
// count sizes the profile data and the ordering info, the picture order count width sizes the
// long-term entries, and each reference picture set may be predicted from one already in the
// record. On failure out is not touched.
bool HEVCParser::ParseSeqParameterSet(hevc_seq_parameter_set_data& out, uint8_t nalUnitType, uint64_t nalUnitLength)
{
    uint64_t start = 0;
    if (!BeginParameterSet(nalUnitLength, nalUnitType, start))
        return false;
    auto fail = [&] { return ParameterSetFailed(start); };
    // Reports under one fixed number and rewinds. The message goes through "%s", so a percent sign
    // in it would be printed and not taken as a format.
    auto refuse = [&](const char* message) {
        Report(HEVC, 34, SEVERITY_ERROR, Position(), "%s", message);
        return fail();
    };
    // On the heap, never on the stack: a record holds up to 65 reference
    // picture sets.
    std::unique_ptr<hevc_seq_parameter_set_data> work(new hevc_seq_parameter_set_data());
    hevc_seq_parameter_set_data& w = *work;
    Fields f(*this);

    if (!f.U(4, w.sps_video_parameter_set_id) || !f.U(3, w.sps_max_sub_layers_minus1))
        return fail();
    // Three bits can hold 7, which would mean 8 sub-layers. The test has to come before
    // ParseProfileTierLevel and the ordering loop, both of which index by this value.
    if (w.sps_max_sub_layers_minus1 > 6)
        return refuse("sps_max_sub_layers_minus1 is greater than 6");
    if (!f.U(1, w.sps_temporal_id_nesting_flag) ||
        !ParseProfileTierLevel(w.profile_tier_level, w.sps_max_sub_layers_minus1, PARAM_SET_SPS) ||
        !f.UE(w.sps_seq_parameter_set_id))
        return fail();
    if (w.sps_seq_parameter_set_id > 15)
        return refuse("sps_seq_parameter_set_id is greater than 15");
    if (!f.UE(w.chroma_format_idc))
        return fail();
    if (w.chroma_format_idc > 3)
        return refuse("chroma_format_idc is greater than 3");
    // The flag exists for chroma_format_idc 3 alone. For the other formats no bit is taken, so
    // reading it regardless would shift the picture size that follows.
    if (w.chroma_format_idc == 3 && !f.U(1, w.separate_colour_plane_flag))
        return fail();
    if (!f.UE(w.pic_width_in_luma_samples) || !f.UE(w.pic_height_in_luma_samples) ||
        !f.U(1, w.conformance_window_flag))
        return fail();
    if (w.conformance_window_flag && (!f.UE(w.conf_win_left_offset) || !f.UE(w.conf_win_right_offset) ||
                                      !f.UE(w.conf_win_top_offset) || !f.UE(w.conf_win_bottom_offset)))
        return fail();
    if (!f.UE(w.bit_depth_luma_minus8) || !f.UE(w.bit_depth_chroma_minus8) ||
        !f.UE(w.log2_max_pic_order_cnt_lsb_minus4))
        return fail();
    // The slice headers read a field of this width plus 4 bits.
    if (w.log2_max_pic_order_cnt_lsb_minus4 > MAX_LOG2_MAX_PIC_ORDER_CNT_LSB_MINUS4)
        return OutOfRange(HEVC, 34, "log2_max_pic_order_cnt_lsb_minus4 (%llu) is greater than 12",
                          w.log2_max_pic_order_cnt_lsb_minus4) || fail();
    if (!f.U(1, w.sps_sub_layer_ordering_info_present_flag))
        return fail();
    // With the flag at 0 one group of values is read, for the highest sub-layer. For example, with
    // sps_max_sub_layers_minus1 at 2 only index 2 is filled, and entries 0 and 1 keep their
    // initial values.
    for (unsigned i = w.sps_sub_layer_ordering_info_present_flag ? 0 : w.sps_max_sub_layers_minus1;
         i <= w.sps_max_sub_layers_minus1; ++i)
        if (!f.UE(w.sps_max_dec_pic_buffering_minus1[i]) || !f.UE(w.sps_max_num_reorder_pics[i]) ||
            !f.UE(w.sps_max_latency_increase_plus1[i]))
            return fail();
    if (!f.UE(w.log2_min_luma_coding_block_size_minus3) || !f.UE(w.log2_diff_max_min_luma_coding_block_size) ||
        !f.UE(w.log2_min_luma_transform_block_size_minus2) ||
        !f.UE(w.log2_diff_max_min_luma_transform_block_size) || !f.UE(w.max_transform_hierarchy_depth_inter) ||
        !f.UE(w.max_transform_hierarchy_depth_intra) || !f.U(1, w.scaling_list_enabled_flag))
        return fail();
    // Two flags guard the lists: the first enables scaling, the second says whether this SPS
    // carries its own data. When the second is 0, scaling_list_data stays as it was created.
    if (w.scaling_list_enabled_flag) {
        if (!f.U(1, w.sps_scaling_list_data_present_flag))
            return fail();
        if (w.sps_scaling_list_data_present_flag && !ParseScalingList(w.scaling_list_data))
            return fail();
    }
    if (!f.U(1, w.amp_enabled_flag) || !f.U(1, w.sample_adaptive_offset_enabled_flag) ||
        !f.U(1, w.pcm_enabled_flag))
        return fail();
    if (w.pcm_enabled_flag &&
        (!f.U(4, w.pcm_sample_bit_depth_luma_minus1) || !f.U(4, w.pcm_sample_bit_depth_chroma_minus1) ||
         !f.UE(w.log2_min_pcm_luma_coding_block_size_minus3) ||
         !f.UE(w.log2_diff_max_min_pcm_luma_coding_block_size) || !f.U(1, w.pcm_loop_filter_disabled_flag)))
        return fail();

    if (!f.UE(w.num_short_term_ref_pic_sets))
        return fail();
    // The count is tested before reserve, so that a corrupt value cannot ask for a huge
    // allocation.
    if (w.num_short_term_ref_pic_sets >= hevc_seq_parameter_set_data::MAX_SHORT_TERM_REF_PIC_SETS + 1)
        return refuse("num_short_term_ref_pic_sets is greater than 65");
    w.st_ref_pic_set.reserve(w.num_short_term_ref_pic_sets);
    for (uint64_t i = 0; i < w.num_short_term_ref_pic_sets; ++i) {
        // The new set is appended before it is parsed, so st_ref_pic_set already has i + 1 entries
        // during the call. The parser still reaches back only to sets before i, because it
        // subtracts at least 1 from the index.
        w.st_ref_pic_set.emplace_back();
        if (!ParseShortTermRefPicSet(w, i, w.num_short_term_ref_pic_sets, w.st_ref_pic_set.back()))
            return fail();
    }

    if (!f.U(1, w.long_term_ref_pics_present_flag))
        return fail();
    if (w.long_term_ref_pics_present_flag) {
        if (!f.UE(w.num_long_term_ref_pics_sps))
            return fail();
        if (w.num_long_term_ref_pics_sps > hevc_seq_parameter_set_data::MAX_LONG_TERM_REF_PICS_SPS)
            return refuse("num_long_term_ref_pics_sps is greater than 32");
        // The width of each entry is that of the slice header's own field: a coded 4 gives 8 bits,
        // and the limit of 12 tested above gives at most 16.
        for (uint64_t i = 0; i < w.num_long_term_ref_pics_sps; ++i)
            if (!f.U(unsigned(w.log2_max_pic_order_cnt_lsb_minus4 + 4), w.lt_ref_pic_poc_lsb_sps[i]) ||
                !f.U(1, w.used_by_curr_pic_lt_sps_flag[i]))
                return fail();
    }
    if (!f.U(1, w.sps_temporal_mvp_enabled_flag) || !f.U(1, w.strong_intra_smoothing_enabled_flag) ||
        !f.U(1, w.vui_parameters_present_flag))
        return fail();
    // An SPS without VUI parameters is refused outright, unlike most of the findings inside
    // ParseVuiParameters, which are reported while parsing goes on.
    if (!w.vui_parameters_present_flag) {
        Report(HEVC, 10, SEVERITY_ERROR, Position(), "seqParams.vui_parameters_present_flag is not 1");
        return fail();
    }
    if (!ParseVuiParameters(w.vui_parameters, w.sps_max_sub_layers_minus1) || !f.U(1, w.sps_extension_flag))
        return fail();
    if (w.sps_extension_flag)
        while (more_rbsp_data(m_UnitSize * 8))
            if (!f.U(1, w.sps_extension_data_flag))
                return fail();

    CheckSeqParams(w);
    out = std::move(w);
    EndParameterSet(start, nalUnitLength);
    return true;
}

// Parses a set of the SPS, or a slice's own set when stRpsIdx equals the number of sets in the
// SPS. A set is either listed picture by picture or predicted from an earlier one. Both ways end
// in the same derived fields, the DeltaPoc and UsedByCurrPic lists and their counts, which are
// what a later prediction reads.
bool HEVCParser::ParseShortTermRefPicSet(const hevc_seq_parameter_set_data& sps, uint64_t stRpsIdx,
                                         uint64_t num_short_term_ref_pic_sets, hevc_short_term_ref_pic_set& set)
{
    set = hevc_short_term_ref_pic_set();
    Fields f(*this);
    // A set that does not fit the tables is the SPS's fault, or the slice's
    // for its own set.
    const bool sliceSet = stRpsIdx == num_short_term_ref_pic_sets;
    const uint32_t id = sliceSet ? 1 : 34;
    // One place is held back because a set predicted from a reference has a flag for each of its
    // pictures and one more. With NumDeltaPocs at most MAX_PICS - 1, the flag index ends at
    // MAX_PICS - 1.
    const uint64_t maxDeltaPocs = hevc_short_term_ref_pic_set::MAX_PICS - 1;
    // A set refused is left empty: its counts never index its tables.
    auto refuse = [&] {
        set = hevc_short_term_ref_pic_set();
        return false;
    };

    // Set 0 has no earlier set to be predicted from, so the stream has no flag for it and the
    // field keeps its reset value.
    if (stRpsIdx != 0 && !f.U(1, set.inter_ref_pic_set_prediction_flag))
        return refuse();
    if (set.inter_ref_pic_set_prediction_flag) {
        // Only a slice's set says how far back its reference is. Within the SPS delta_idx_minus1
        // stays at its reset value, which names the set directly before.
        if (sliceSet && !f.UE(set.delta_idx_minus1))
            return refuse();
        if (!f.U(1, set.delta_rps_sign) || !f.UE(set.abs_delta_rps_minus1))
            return refuse();
        // RefRpsIdx = stRpsIdx - (delta_idx_minus1 + 1) must name a set of the SPS.
        if (set.delta_idx_minus1 >= stRpsIdx || stRpsIdx - (set.delta_idx_minus1 + 1) >= sps.st_ref_pic_set.size()) {
            // The condition above tests delta_idx_minus1 against stRpsIdx first, as the
            // subtraction in its second half would wrap otherwise. That half then keeps the index
            // inside the sets that were really read.
            Report(HEVC, id, SEVERITY_ERROR, Position(),
                   "RefRpsIdx of short-term reference picture set %llu is below 0 (delta_idx_minus1 %llu)",
                   static_cast<unsigned long long>(stRpsIdx), static_cast<unsigned long long>(set.delta_idx_minus1));
            return refuse();
        }
        const hevc_short_term_ref_pic_set& reference = sps.st_ref_pic_set[stRpsIdx - (set.delta_idx_minus1 + 1)];
        // The cast to a signed type comes before the 1 is added and the sign applied. A sign flag
        // of 1 with abs_delta_rps_minus1 at 2 gives -3.
        const int64_t deltaRps = (set.delta_rps_sign ? -1 : 1) * (int64_t(set.abs_delta_rps_minus1) + 1);
        // The loop runs up to and including NumDeltaPocs: the extra flag at the end belongs to the
        // picture that the reference set was made for, which lies deltaRps away.
        for (uint64_t j = 0; j <= reference.NumDeltaPocs; ++j) {
            if (!f.U(1, set.used_by_curr_pic_flag[j]))
                return refuse();
            // use_delta_flag is coded only for a picture the current one does not use, and counts
            // as 1 otherwise. A picture thus drops out of the derived set only when both flags are
            // 0.
            set.use_delta_flag[j] = 1;
            if (!set.used_by_curr_pic_flag[j] && !f.U(1, set.use_delta_flag[j]))
                return refuse();
        }
        ComputeStRpsValues(reference, set, deltaRps);
    } else {
        if (!f.UE(set.num_negative_pics) || !f.UE(set.num_positive_pics))
            return refuse();
        set.NumNegativePics = set.num_negative_pics;
        set.NumPositivePics = set.num_positive_pics;
        set.NumDeltaPocs = set.num_negative_pics + set.num_positive_pics;
        // The two counts are tested one after the other and not by their sum, which could wrap for
        // huge values. Once the first is known to be within the limit, the subtraction in the
        // second test cannot go below 0.
        if (set.num_negative_pics > maxDeltaPocs || set.num_positive_pics > maxDeltaPocs - set.num_negative_pics) {
            Report(HEVC, id, SEVERITY_ERROR, Position(),
                   "num_negative_pics (%llu) plus num_positive_pics (%llu) is greater than %llu",
                   static_cast<unsigned long long>(set.num_negative_pics),
                   static_cast<unsigned long long>(set.num_positive_pics),
                   static_cast<unsigned long long>(maxDeltaPocs));
            return refuse();
        }
        for (uint64_t i = 0; i < set.num_negative_pics; ++i) {
            if (!f.UE(set.delta_poc_s0_minus1[i]) || !f.U(1, set.used_by_curr_pic_s0_flag[i]))
                return refuse();
            set.UsedByCurrPicS0[i] = set.used_by_curr_pic_s0_flag[i];
            // Each coded value is the distance from the previous picture less 1, so the deltas add
            // up and move away from 0. Coded values 0 and 1 give -1 and then -3.
            set.DeltaPocS0[i] = (i == 0 ? 0 : set.DeltaPocS0[i - 1]) - (int64_t(set.delta_poc_s0_minus1[i]) + 1);
        }
        for (uint64_t i = 0; i < set.num_positive_pics; ++i) {
            if (!f.UE(set.delta_poc_s1_minus1[i]) || !f.U(1, set.used_by_curr_pic_s1_flag[i]))
                return refuse();
            set.UsedByCurrPicS1[i] = set.used_by_curr_pic_s1_flag[i];
            // The same running sum in the other direction: coded values 0 and 1 give 1 and then 3.
            set.DeltaPocS1[i] = (i == 0 ? 0 : set.DeltaPocS1[i - 1]) + (int64_t(set.delta_poc_s1_minus1[i]) + 1);
        }
    }
    // Needed for the predicted branch. A full reference of MAX_PICS - 1 pictures plus the extra
    // one can yield MAX_PICS: that fits the tables, but would leave no place for the extra flag if
    // this set served as a reference in turn.
    if (set.NumDeltaPocs > maxDeltaPocs) {
        Report(HEVC, id, SEVERITY_ERROR, Position(),
               "Short-term reference picture set %llu holds %llu pictures, more than %llu",
               static_cast<unsigned long long>(stRpsIdx), static_cast<unsigned long long>(set.NumDeltaPocs),
               static_cast<unsigned long long>(maxDeltaPocs));
        return refuse();
    }
    return true;
}

// Shifts each picture of the reference by deltaRps and sorts the results into a negative and a
// positive list, nearest first. Flags are indexed with the negatives first, then the positives
// from refNegative on, then the extra picture at refAll. The caller must have read the flags
// already, and set must not be the reference itself, as its lists are overwritten while the
// reference is read.
void HEVCParser::ComputeStRpsValues(const hevc_short_term_ref_pic_set& reference, hevc_short_term_ref_pic_set& set,
                                    int64_t deltaRps)
{
    // H.265 (7-61) and (7-62). The reference set holds at most MAX_PICS - 1
    // pictures, so the lists derived from it fit.
    const uint64_t refNegative = reference.NumNegativePics;
    const uint64_t refPositive = reference.NumPositivePics;
    const uint64_t refAll = reference.NumDeltaPocs;
    uint64_t i = 0;
    // The positives are walked from the farthest back, since after a negative shift the farthest
    // lands closest to 0. The countdown tests before it decrements, so an empty list gives no pass
    // although j is unsigned.
    for (uint64_t j = refPositive; j-- > 0;) {
        const int64_t dPoc = reference.DeltaPocS1[j] + deltaRps;
        if (dPoc < 0 && set.use_delta_flag[refNegative + j]) {
            set.DeltaPocS0[i] = dPoc;
            set.UsedByCurrPicS0[i++] = set.used_by_curr_pic_flag[refNegative + j];
        }
    }
    // The extra picture has distance 0 from itself, so its shifted value is deltaRps alone. It
    // belongs between the two loops because shifted positives are nearer to 0 than deltaRps and
    // shifted negatives are farther away.
    if (deltaRps < 0 && set.use_delta_flag[refAll]) {
        set.DeltaPocS0[i] = deltaRps;
        set.UsedByCurrPicS0[i++] = set.used_by_curr_pic_flag[refAll];
    }
    for (uint64_t j = 0; j < refNegative; ++j) {
        const int64_t dPoc = reference.DeltaPocS0[j] + deltaRps;
        if (dPoc < 0 && set.use_delta_flag[j]) {
            set.DeltaPocS0[i] = dPoc;
            set.UsedByCurrPicS0[i++] = set.used_by_curr_pic_flag[j];
        }
    }
    // With all flags set, reference negatives -1 and -3, a positive 2 and deltaRps -1, this list
    // becomes -1, -2, -4 and the count is 3. The positive list below then gets the single entry 1,
    // which makes NumDeltaPocs 4.
    set.NumNegativePics = i;

    i = 0;
    // The mirror image of the steps above: negatives from the farthest back, then the extra
    // picture, then the positives. A result of exactly 0 enters neither list, as it would be the
    // current picture itself.
    for (uint64_t j = refNegative; j-- > 0;) {
        const int64_t dPoc = reference.DeltaPocS0[j] + deltaRps;
        if (dPoc > 0 && set.use_delta_flag[j]) {
            set.DeltaPocS1[i] = dPoc;
            set.UsedByCurrPicS1[i++] = set.used_by_curr_pic_flag[j];
        }
    }
    if (deltaRps > 0 && set.use_delta_flag[refAll]) {
        set.DeltaPocS1[i] = deltaRps;
        set.UsedByCurrPicS1[i++] = set.used_by_curr_pic_flag[refAll];
    }
    for (uint64_t j = 0; j < refPositive; ++j) {
        const int64_t dPoc = reference.DeltaPocS1[j] + deltaRps;
        if (dPoc > 0 && set.use_delta_flag[refNegative + j]) {
            set.DeltaPocS1[i] = dPoc;
            set.UsedByCurrPicS1[i++] = set.used_by_curr_pic_flag[refNegative + j];
        }
    }
    set.NumPositivePics = i;
    set.NumDeltaPocs = set.NumNegativePics + set.NumPositivePics;
}

// Shared by the SPS and the PPS. Each list is either predicted, with just a matrix delta in the
// stream, or coded as a chain of differences. A failure returns without rewinding, which is left
// to the caller.
bool HEVCParser::ParseScalingList(hevc_scaling_list_data& list)
{
    Fields f(*this);
    for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
        // The shift gives 16, 64, 256 and 1024 for the four sizes, and the minimum cuts this to
        // 16, 64, 64 and 64, so the larger sizes carry no more than 64 coefficients.
        const unsigned coefNum = std::min(64u, 1u << (4 + (sizeId << 1)));
        for (unsigned matrixId = 0; matrixId < (sizeId == 3 ? 2u : 6u); ++matrixId) {
            if (!f.U(1, list.scaling_list_pred_mode_flag[sizeId][matrixId]))
                return false;
            // A predicted list has no coefficients in the stream, so the reader is already at the
            // next list once the delta is read.
            if (!list.scaling_list_pred_mode_flag[sizeId][matrixId]) {
                if (!f.UE(list.scaling_list_pred_matrix_id_delta[sizeId][matrixId]))
                    return false;
                continue;
            }
            // Starting value of the difference chain. The two larger sizes replace it with their
            // own DC value: a coded -3 makes the chain start at 5.
            int64_t nextCoef = 8;
            if (sizeId > 1) {
                if (!f.SE(list.scaling_list_dc_coef_minus8[sizeId - 2][matrixId]))
                    return false;
                nextCoef = list.scaling_list_dc_coef_minus8[sizeId - 2][matrixId] + 8;
            }
            for (unsigned i = 0; i < coefNum; ++i) {
                // Each difference is relative to the coefficient before it, and the sum wraps at
                // both ends: 250 with a delta of 10 becomes 4, and 8 with a delta of -10 becomes
                // 254. Adding 256 before the second remainder is what lifts a negative first
                // remainder into range.
                int64_t delta = 0;
                if (!f.SE(delta))
                    return false;
                // In 64 bits, then into 0..255 (any se(v) value wraps the same way).
                nextCoef = ((nextCoef + delta) % 256 + 256) % 256;
                list.ScalingList[sizeId][matrixId][i] = uint8_t(nextCoef);
            }
        }
    }
    return true;
}

// Works purely from fields already in the record, so it must run after the picture size and the
// block size fields have been filled.
void HEVCParser::ComputeSpsDerivedParameters(hevc_seq_parameter_set_data& sps)
{
    // The block sizes of a stream that codes shifts past what a 64-bit size
    // holds are left 0, and so are the sizes in blocks derived from them.
    auto size = [](uint64_t log2) { return log2 < 64 ? uint64_t(1) << log2 : 0; };
    const uint64_t width = sps.pic_width_in_luma_samples;
    const uint64_t height = sps.pic_height_in_luma_samples;
    // The coded logarithm is 3 less than the real one, so a coded 0 means blocks of 8 samples. The
    // larger block's logarithm builds on this one, which fixes the order of the two lines.
    sps.MinCbLog2SizeY = sps.log2_min_luma_coding_block_size_minus3 + 3;
    sps.CtbLog2SizeY = sps.MinCbLog2SizeY + sps.log2_diff_max_min_luma_coding_block_size;
    sps.MinCbSizeY = size(sps.MinCbLog2SizeY);
    sps.CtbSizeY = size(sps.CtbLog2SizeY);
    // Rounded down, with the test for 0 preventing a division by a size that could not be
    // represented. A width of 1920 with blocks of 8 gives 240.
    sps.PicWidthInMinCbsY = sps.MinCbSizeY ? width / sps.MinCbSizeY : 0;
    sps.PicHeightInMinCbsY = sps.MinCbSizeY ? height / sps.MinCbSizeY : 0;
    // Rounded up, so a partly covered block at the edge counts. At 1920 by 1080 with blocks of 64
    // this gives 30 columns and 17 rows, as 1080 leaves a remainder of 56. Adding the remainder
    // test to the quotient avoids the sum width + size - 1, which could wrap.
    sps.PicWidthInCtbsY = sps.CtbSizeY ? width / sps.CtbSizeY + (width % sps.CtbSizeY != 0) : 0;
    sps.PicHeightInCtbsY = sps.CtbSizeY ? height / sps.CtbSizeY + (height % sps.CtbSizeY != 0) : 0;
    sps.PicSizeInMinCbsY = sps.PicWidthInMinCbsY * sps.PicHeightInMinCbsY;
    sps.PicSizeInCtbsY = sps.PicWidthInCtbsY * sps.PicHeightInCtbsY;
    sps.PicSizeInSamplesY = width * height;
}

// Reads the PPS without looking up the SPS it names, as no field here depends on one. On failure
// the reader returns to the start of the unit and out is unchanged.
bool HEVCParser::ParsePicParameterSet(hevc_pic_parameter_set_data& out, uint8_t nalUnitType, uint64_t nalUnitLength)
{
    uint64_t start = 0;
    if (!BeginParameterSet(nalUnitLength, nalUnitType, start))
        return false;
    auto fail = [&] { return ParameterSetFailed(start); };
    std::unique_ptr<hevc_pic_parameter_set_data> work(new hevc_pic_parameter_set_data());
    hevc_pic_parameter_set_data& w = *work;
    Fields f(*this);

    if (!f.UE(w.pps_pic_parameter_set_id) || !f.UE(w.pps_seq_parameter_set_id) ||
        !f.U(1, w.dependent_slice_segments_enabled_flag) || !f.U(1, w.output_flag_present_flag) ||
        !f.U(3, w.num_extra_slice_header_bits) || !f.U(1, w.sign_data_hiding_enabled_flag) ||
        !f.U(1, w.cabac_init_present_flag) || !f.UE(w.num_ref_idx_l0_default_active_minus1) ||
        !f.UE(w.num_ref_idx_l1_default_active_minus1) || !f.SE(w.init_qp_minus26) ||
        !f.U(1, w.constrained_intra_pred_flag) || !f.U(1, w.transform_skip_enabled_flag) ||
        !f.U(1, w.cu_qp_delta_enabled_flag))
        return fail();
    if (w.cu_qp_delta_enabled_flag && !f.UE(w.diff_cu_qp_delta_depth))
        return fail();
    if (!f.SE(w.pps_cb_qp_offset) || !f.SE(w.pps_cr_qp_offset) ||
        !f.U(1, w.pps_slice_chroma_qp_offsets_present_flag) || !f.U(1, w.weighted_pred_flag) ||
        !f.U(1, w.weighted_bipred_flag) || !f.U(1, w.transquant_bypass_enabled_flag) ||
        !f.U(1, w.tiles_enabled_flag) || !f.U(1, w.entropy_coding_sync_enabled_flag))
        return fail();
    // Both flags count as 1 when the stream does not carry them. They are set before the tile
    // block, which overwrites them if tiles are enabled.
    w.uniform_spacing_flag = 1;
    w.loop_filter_across_tiles_enabled_flag = 1;
    if (w.tiles_enabled_flag) {
        if (!f.UE(w.num_tile_columns_minus1) || !f.UE(w.num_tile_rows_minus1) || !f.U(1, w.uniform_spacing_flag))
            return fail();
        if (!w.uniform_spacing_flag) {
            // Each size takes a bit: a count the unit cannot hold ends at its end.
            for (uint64_t i = 0; i < w.num_tile_columns_minus1; ++i) {
                // Sizes beyond the table are read and then let go. Stopping at the table's end
                // would leave the reader in the middle of the list and misplace the fields after
                // it. The last column and row have no size in the stream, so the loops run to the
                // minus1 counts.
                uint64_t width = 0;
                if (!f.UE(width))
                    return fail();
                if (i < hevc_pic_parameter_set_data::MAX_TILE_COLUMNS)
                    w.column_width_minus1[i] = width;
            }
            for (uint64_t i = 0; i < w.num_tile_rows_minus1; ++i) {
                uint64_t height = 0;
                if (!f.UE(height))
                    return fail();
                if (i < hevc_pic_parameter_set_data::MAX_TILE_ROWS)
                    w.row_height_minus1[i] = height;
            }
        }
        if (!f.U(1, w.loop_filter_across_tiles_enabled_flag))
            return fail();
    }
    if (!f.U(1, w.pps_loop_filter_across_slices_enabled_flag) || !f.U(1, w.deblocking_filter_control_present_flag))
        return fail();
    if (w.deblocking_filter_control_present_flag) {
        if (!f.U(1, w.deblocking_filter_override_enabled_flag) || !f.U(1, w.pps_deblocking_filter_disabled_flag))
            return fail();
        // The two offsets follow only while the filter is left on; with the disabled flag set the
        // next bit is already pps_scaling_list_data_present_flag.
        if (!w.pps_deblocking_filter_disabled_flag && (!f.SE(w.pps_beta_offset_div2) || !f.SE(w.pps_tc_offset_div2)))
            return fail();
    }
    if (!f.U(1, w.pps_scaling_list_data_present_flag))
        return fail();
    if (w.pps_scaling_list_data_present_flag && !ParseScalingList(w.scaling_list_data))
        return fail();
    if (!f.U(1, w.lists_modification_present_flag) || !f.UE(w.log2_parallel_merge_level_minus2) ||
        !f.U(1, w.slice_segment_header_extension_present_flag) || !f.U(1, w.pps_extension_flag))
        return fail();
    if (w.pps_extension_flag)
        while (more_rbsp_data(m_UnitSize * 8))
            if (!f.U(1, w.pps_extension_data_flag))
                return fail();

    out = w;
    EndParameterSet(start, nalUnitLength);
    return true;
}

// Separates two kinds of trouble: a value that breaks a profile rule is reported and parsing
// continues, while false is returned when a field cannot be read or the HRD part fails. The caller
// does the rewinding.
bool HEVCParser::ParseVuiParameters(hevc_vui_parameters& vui, uint8_t sps_max_sub_layers_minus1)
{
    Fields f(*this);
    if (!f.U(1, vui.aspect_ratio_info_present_flag))
        return false;
    // A missing aspect ratio is reported but not fatal, and the else keeps its fields from being
    // read. An aspect_ratio_idc of 255 means the ratio is given explicitly, so two 16-bit values
    // follow for it and for no other index.
    if (!vui.aspect_ratio_info_present_flag)
        Report(HEVC, 11, SEVERITY_ERROR, Position(), "vuiParams.aspect_ratio_info_present_flag is not 1");
    else if (!f.U(8, vui.aspect_ratio_idc) ||
             (vui.aspect_ratio_idc == 255 && (!f.U(16, vui.sar_width) || !f.U(16, vui.sar_height))))
        return false;

    if (!f.U(1, vui.overscan_info_present_flag))
        return false;
    if (vui.overscan_info_present_flag) {
        if (!f.U(1, vui.overscan_appropriate_flag))
            return false;
        // The flag has been read by now, so the position is taken back by 1 bit to point at the
        // flag itself.
        if (vui.overscan_appropriate_flag)
            Report(HEVC, 11, SEVERITY_WARNING, Position() - 1, "overscan_appropriate_flag should be 0");
    }

    if (!f.U(1, vui.video_signal_type_present_flag))
        return false;
    if (vui.video_signal_type_present_flag) {
        if (!f.U(3, vui.video_format) || !f.U(1, vui.video_full_range_flag) ||
            !f.U(1, vui.colour_description_present_flag))
            return false;
        if (!vui.colour_description_present_flag)
            Report(HEVC, 11, SEVERITY_WARNING, Position(), "vuiParams.colour_description_present_flag should be 1");
        else if (!f.U(8, vui.colour_primaries) || !f.U(8, vui.transfer_characteristics) ||
                 !f.U(8, vui.matrix_coeffs))
            return false;
    }

    if (!f.U(1, vui.chroma_loc_info_present_flag))
        return false;
    if (vui.chroma_loc_info_present_flag) {
        // The fields are still read after the error, because the bits are in the stream and the
        // following flags come after them.
        Report(HEVC, 11, SEVERITY_ERROR, Position(), "vuiParams.chroma_loc_info_present_flag is not 0");
        if (!f.UE(vui.chroma_sample_loc_type_top_field) || !f.UE(vui.chroma_sample_loc_type_bottom_field))
            return false;
    }

    if (!f.U(1, vui.neutral_chroma_indication_flag) || !f.U(1, vui.field_seq_flag) ||
        !f.U(1, vui.frame_field_info_present_flag) || !f.U(1, vui.default_display_window_flag))
        return false;
    if (vui.default_display_window_flag &&
        (!f.UE(vui.def_disp_win_left_offset) || !f.UE(vui.def_disp_win_right_offset) ||
         !f.UE(vui.def_disp_win_top_offset) || !f.UE(vui.def_disp_win_bottom_offset)))
        return false;

    if (!f.U(1, vui.vui_timing_info_present_flag))
        return false;
    if (!vui.vui_timing_info_present_flag) {
        // Nothing after the timing is read: the SPS goes on from here.
        Report(HEVC, 11, SEVERITY_ERROR, Position(), "vuiParams.vui_timing_info_present_flag is not 1");
        return true;
    }
    if (!f.U(32, vui.vui_num_units_in_tick) || !f.U(32, vui.vui_time_scale) ||
        !f.U(1, vui.vui_poc_proportional_to_timing_flag))
        return false;
    if (vui.vui_poc_proportional_to_timing_flag && !f.UE(vui.vui_num_ticks_poc_diff_one_minus1))
        return false;
    if (!f.U(1, vui.vui_hrd_parameters_present_flag))
        return false;
    // The VUI's HRD parameters have no earlier entry to borrow from, so the common part is
    // requested with a constant 1. Their absence is reported without ending the parse.
    if (!vui.vui_hrd_parameters_present_flag)
        Report(HEVC, 11, SEVERITY_ERROR, Position(), "vuiParams.vui_hrd_parameters_present_flag is not 1");
    else if (!ParseHrdParameters(vui.hrd_parameters, 1, sps_max_sub_layers_minus1, PARAM_SET_VUI))
        return false;

    if (!f.U(1, vui.bitstream_restriction_flag))
        return false;
    if (vui.bitstream_restriction_flag &&
        (!f.U(1, vui.tiles_fixed_structure_flag) || !f.U(1, vui.motion_vectors_over_pic_boundaries_flag) ||
         !f.U(1, vui.restricted_ref_pic_lists_flag) || !f.UE(vui.min_spatial_segmentation_idc) ||
         !f.UE(vui.max_bytes_per_pic_denom) || !f.UE(vui.max_bits_per_min_cu_denom) ||
         !f.UE(vui.log2_max_mv_length_horizontal) || !f.UE(vui.log2_max_mv_length_vertical)))
        return false;
    return true;
}

// Reads the common part if asked to, then one group of values for each sub-layer. With
// commonInfPresentFlag at 0 the caller must have filled the common fields beforehand, because the
// loop consults the two presence flags and the sub-picture flag.
bool HEVCParser::ParseHrdParameters(hevc_hrd_parameters& hrd, uint8_t commonInfPresentFlag,
                                    uint64_t maxNumSubLayersMinus1, ParamSetType type)
{
    Fields f(*this);
    if (commonInfPresentFlag) {
        if (!f.U(1, hrd.nal_hrd_parameters_present_flag))
            return false;
        if (type == PARAM_SET_VUI && !hrd.nal_hrd_parameters_present_flag)
            Report(HEVC, 11, SEVERITY_ERROR, Position(), "hrd.fixed_pic_rate_general_flag[] is not 1");
        if (!f.U(1, hrd.vcl_hrd_parameters_present_flag))
            return false;
        // If neither NAL nor VCL parameters are present, the common part ends after the two flags
        // and the loop below reads no CPB values.
        if (hrd.nal_hrd_parameters_present_flag || hrd.vcl_hrd_parameters_present_flag) {
            if (!f.U(1, hrd.sub_pic_hrd_params_present_flag))
                return false;
            if (hrd.sub_pic_hrd_params_present_flag &&
                (!f.U(8, hrd.tick_divisor_minus2) || !f.U(5, hrd.du_cpb_removal_delay_increment_length_minus1) ||
                 !f.U(1, hrd.sub_pic_cpb_params_in_pic_timing_sei_flag) ||
                 !f.U(5, hrd.dpb_output_delay_du_length_minus1)))
                return false;
            if (!f.U(4, hrd.bit_rate_scale) || !f.U(4, hrd.cpb_size_scale))
                return false;
            // This field sits between cpb_size_scale and the delay lengths in the stream, so it
            // cannot be moved up into the other sub-picture block.
            if (hrd.sub_pic_hrd_params_present_flag && !f.U(4, hrd.cpb_size_du_scale))
                return false;
            if (!f.U(5, hrd.initial_cpb_removal_delay_length_minus1) ||
                !f.U(5, hrd.au_cpb_removal_delay_length_minus1) || !f.U(5, hrd.dpb_output_delay_length_minus1))
                return false;
        }
    }
    // The callers refuse more than 7 sub-layers before they get here.
    const uint64_t subLayers = std::min<uint64_t>(maxNumSubLayersMinus1 + 1, hevc_hrd_parameters::MAX_SUB_LAYERS);
    // maxNumSubLayersMinus1 is one less than the count, so a 0 still gives one pass. The upper
    // bound keeps i inside the arrays.
    for (unsigned i = 0; i < subLayers; ++i) {
        if (!f.U(1, hrd.fixed_pic_rate_general_flag[i]))
            return false;
        // A rate that is fixed in general is also fixed within the sequence, so the flag is preset
        // to 1 and read from the stream only when the general flag is 0.
        hrd.fixed_pic_rate_within_cvs_flag[i] = 1;
        if (!hrd.fixed_pic_rate_general_flag[i]) {
            if (type == PARAM_SET_VPS)
                Report(HEVC, 9, SEVERITY_ERROR, Position(), "hrd.fixed_pic_rate_general_flag[%d] is not 1", int(i));
            if (!f.U(1, hrd.fixed_pic_rate_within_cvs_flag[i]))
                return false;
        }
        // The flag picks which of two fields the stream holds: a duration for a fixed rate, the
        // low delay flag otherwise. With a fixed rate low_delay_hrd_flag keeps its initial value.
        if (hrd.fixed_pic_rate_within_cvs_flag[i] ? !f.UE(hrd.elemental_duration_in_tc_minus1[i])
                                                  : !f.U(1, hrd.low_delay_hrd_flag[i]))
            return false;
        // A low delay sub-layer has no CPB count in the stream, so cpb_cnt_minus1 is left as it
        // was. Where the count is coded, it is tested before it sizes the reads below.
        if (!hrd.low_delay_hrd_flag[i]) {
            if (!f.UE(hrd.cpb_cnt_minus1[i]))
                return false;
            if (hrd.cpb_cnt_minus1[i] >= hevc_sub_layer_hrd_parameters::MAX_CPB_COUNT) {
                Report(HEVC, 17, SEVERITY_ERROR, Position(), "cpb_cnt_minus1[%u] (%llu) is greater than 31", i,
                       static_cast<unsigned long long>(hrd.cpb_cnt_minus1[i]));
                return false;
            }
        }
        const uint64_t count = hrd.cpb_cnt_minus1[i] + 1;
        // NAL values come before VCL values in the stream and both use the same count. Either,
        // both or neither may be present, depending on the common part.
        if (hrd.nal_hrd_parameters_present_flag &&
            !ParseSubLayerHrdParameters(hrd.nal_sub_layer_hrd_parameters[i], hrd.sub_pic_hrd_params_present_flag,
                                        count))
            return false;
        if (hrd.vcl_hrd_parameters_present_flag &&
            !ParseSubLayerHrdParameters(hrd.vcl_sub_layer_hrd_parameters[i], hrd.sub_pic_hrd_params_present_flag,
                                        count))
            return false;
    }
    return true;
}

// Reads count entries of rate, size and flag into the parallel arrays of one sub-layer. It returns
// false at the first field that cannot be read and leaves the entries already stored.
bool HEVCParser::ParseSubLayerHrdParameters(hevc_sub_layer_hrd_parameters& sub, uint8_t sub_pic_hrd_params_present_flag,
                                            uint64_t count)
{
    Fields f(*this);
    // Bounds the index by the size of the arrays whatever the caller passes. The count arrives as
    // a number of entries, with the 1 already added.
    const uint64_t cpbs = std::min<uint64_t>(count, hevc_sub_layer_hrd_parameters::MAX_CPB_COUNT);
    for (uint64_t i = 0; i < cpbs; ++i) {
        if (!f.UE(sub.bit_rate_value_minus1[i]) || !f.UE(sub.cpb_size_value_minus1[i]))
            return false;
        // The sub-picture pair is in the stream only with this flag, and its order is the reverse
        // of the pair above: size first, then rate.
        if (sub_pic_hrd_params_present_flag &&
            (!f.UE(sub.cpb_size_du_value_minus1[i]) || !f.UE(sub.bit_rate_du_value_minus1[i])))
            return false;
        if (!f.U(1, sub.cbr_flag[i]))
            return false;
    }
    return true;
}
