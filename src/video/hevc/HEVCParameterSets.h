#pragma once

#include <cstdint>
#include <vector>

// The H.265 structures as the HEVC checks keep them: plain records whose
// fields carry the syntax element names (and, for derived values, the names
// of the variables of H.265). A record starts all zero, so an element the
// stream does not carry reads as 0 unless the parse gives it another default.
//
// Fixed tables hold what H.265 allows; the few structures that H.265 lets
// grow large (the layer sets and HRD entries of a VPS, the short-term
// reference picture sets of an SPS) are held in vectors that grow only with
// what was actually read, so a record costs what the stream declares.

struct hevc_profile_tier_level {
    uint8_t general_profile_space;
    uint8_t general_tier_flag;
    uint8_t general_profile_idc;
    uint8_t general_profile_compatibility_flag[32];
    uint8_t general_progressive_source_flag;
    uint8_t general_interlaced_source_flag;
    uint8_t general_non_packed_constraint_flag;
    uint8_t general_frame_only_constraint_flag;
    uint8_t general_level_idc;
    uint8_t sub_layer_profile_present_flag[8];
    uint8_t sub_layer_level_present_flag[8];
    uint8_t sub_layer_profile_space[8];
    uint8_t sub_layer_tier_flag[8];
    uint8_t sub_layer_profile_idc[8];
    uint8_t sub_layer_profile_compatibility_flag[8][32];
    uint8_t sub_layer_progressive_source_flag[8];
    uint8_t sub_layer_interlaced_source_flag[8];
    uint8_t sub_layer_non_packed_constraint_flag[8];
    uint8_t sub_layer_frame_only_constraint_flag[8];
    uint8_t sub_layer_level_idc[8];
};

// sub_layer_hrd_parameters(): one entry per CPB (SchedSelIdx).
struct hevc_sub_layer_hrd_parameters {
    static constexpr unsigned MAX_CPB_COUNT = 32;

    uint64_t bit_rate_value_minus1[MAX_CPB_COUNT];
    uint64_t cpb_size_value_minus1[MAX_CPB_COUNT];
    uint64_t cpb_size_du_value_minus1[MAX_CPB_COUNT];
    uint64_t bit_rate_du_value_minus1[MAX_CPB_COUNT];
    uint8_t cbr_flag[MAX_CPB_COUNT];
};

// hrd_parameters(): per sub-layer, at most the 7 that H.265 allows.
struct hevc_hrd_parameters {
    static constexpr unsigned MAX_SUB_LAYERS = 7;

    uint8_t nal_hrd_parameters_present_flag;
    uint8_t vcl_hrd_parameters_present_flag;
    uint8_t sub_pic_hrd_params_present_flag;
    uint8_t tick_divisor_minus2;
    uint8_t du_cpb_removal_delay_increment_length_minus1;
    uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag;
    uint8_t dpb_output_delay_du_length_minus1;
    uint8_t bit_rate_scale;
    uint8_t cpb_size_scale;
    uint8_t cpb_size_du_scale;
    uint8_t initial_cpb_removal_delay_length_minus1;
    uint8_t au_cpb_removal_delay_length_minus1;
    uint8_t dpb_output_delay_length_minus1;
    uint8_t fixed_pic_rate_general_flag[MAX_SUB_LAYERS];
    uint8_t fixed_pic_rate_within_cvs_flag[MAX_SUB_LAYERS];
    uint64_t elemental_duration_in_tc_minus1[MAX_SUB_LAYERS];
    uint8_t low_delay_hrd_flag[MAX_SUB_LAYERS];
    // At most 31: a larger value is refused when read.
    uint64_t cpb_cnt_minus1[MAX_SUB_LAYERS];
    hevc_sub_layer_hrd_parameters nal_sub_layer_hrd_parameters[MAX_SUB_LAYERS];
    hevc_sub_layer_hrd_parameters vcl_sub_layer_hrd_parameters[MAX_SUB_LAYERS];
};

struct hevc_vui_parameters {
    uint8_t aspect_ratio_info_present_flag;
    uint8_t aspect_ratio_idc;
    uint16_t sar_width;
    uint16_t sar_height;
    uint8_t overscan_info_present_flag;
    uint8_t overscan_appropriate_flag;
    uint8_t video_signal_type_present_flag;
    uint8_t video_format;
    uint8_t video_full_range_flag;
    uint8_t colour_description_present_flag;
    uint8_t colour_primaries;
    uint8_t transfer_characteristics;
    uint8_t matrix_coeffs;
    uint8_t chroma_loc_info_present_flag;
    uint64_t chroma_sample_loc_type_top_field;
    uint64_t chroma_sample_loc_type_bottom_field;
    uint8_t neutral_chroma_indication_flag;
    uint8_t field_seq_flag;
    uint8_t frame_field_info_present_flag;
    uint8_t default_display_window_flag;
    uint64_t def_disp_win_left_offset;
    uint64_t def_disp_win_right_offset;
    uint64_t def_disp_win_top_offset;
    uint64_t def_disp_win_bottom_offset;
    uint8_t vui_timing_info_present_flag;
    uint32_t vui_num_units_in_tick;
    uint32_t vui_time_scale;
    uint8_t vui_poc_proportional_to_timing_flag;
    uint64_t vui_num_ticks_poc_diff_one_minus1;
    uint8_t vui_hrd_parameters_present_flag;
    hevc_hrd_parameters hrd_parameters;
    uint8_t bitstream_restriction_flag;
    uint8_t tiles_fixed_structure_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint8_t restricted_ref_pic_lists_flag;
    uint64_t min_spatial_segmentation_idc;
    uint64_t max_bytes_per_pic_denom;
    uint64_t max_bits_per_min_cu_denom;
    uint64_t log2_max_mv_length_horizontal;
    uint64_t log2_max_mv_length_vertical;
};

// video_parameter_set_rbsp().
struct hevc_vid_parameter_set_data {
    // The H.265 ranges of the two counts that size the vectors below.
    static constexpr uint64_t MAX_LAYER_SETS_MINUS1 = 1023;
    static constexpr uint64_t MAX_HRD_PARAMETERS = 1024;

    uint8_t vps_video_parameter_set_id;
    uint8_t vps_max_layers_minus1;
    uint8_t vps_max_sub_layers_minus1;
    uint8_t vps_temporal_id_nesting_flag;
    hevc_profile_tier_level profile_tier_level;
    uint8_t vps_sub_layer_ordering_info_present_flag;
    uint64_t vps_max_dec_pic_buffering_minus1[7];
    uint64_t vps_max_num_reorder_pics[7];
    uint64_t vps_max_latency_increase_plus1[7];
    uint8_t vps_max_layer_id;
    uint64_t vps_num_layer_sets_minus1;
    // Layer set i (1 .. vps_num_layer_sets_minus1), layer j (0 ..
    // vps_max_layer_id) at (i - 1) * (vps_max_layer_id + 1) + j.
    std::vector<uint8_t> layer_id_included_flag;
    uint8_t vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick;
    uint32_t vps_time_scale;
    uint8_t vps_poc_proportional_to_timing_flag;
    uint64_t vps_num_ticks_poc_diff_one_minus1;
    uint64_t vps_num_hrd_parameters;
    // One entry per HRD entry read, vps_num_hrd_parameters of them.
    std::vector<uint64_t> hrd_layer_set_idx;
    std::vector<uint8_t> cprms_present_flag;
    std::vector<hevc_hrd_parameters> hrd_parameters;
    uint8_t vps_extension_flag;
    uint8_t vps_extension_data_flag;
};

// st_ref_pic_set(): the syntax elements and the derived lists.
struct hevc_short_term_ref_pic_set {
    // Entries per list. NumDeltaPocs of a set is kept at most MAX_PICS - 1,
    // so that a set predicted from it fits its tables too.
    static constexpr unsigned MAX_PICS = 65;

    uint8_t inter_ref_pic_set_prediction_flag;
    uint64_t delta_idx_minus1;
    uint8_t delta_rps_sign;
    uint64_t abs_delta_rps_minus1;
    uint8_t used_by_curr_pic_flag[MAX_PICS];
    uint8_t use_delta_flag[MAX_PICS];
    uint64_t num_negative_pics;
    uint64_t num_positive_pics;
    uint64_t delta_poc_s0_minus1[MAX_PICS];
    uint8_t used_by_curr_pic_s0_flag[MAX_PICS];
    uint64_t delta_poc_s1_minus1[MAX_PICS];
    uint8_t used_by_curr_pic_s1_flag[MAX_PICS];
    uint64_t NumPositivePics;
    uint64_t NumNegativePics;
    uint64_t NumDeltaPocs;
    int64_t DeltaPocS0[MAX_PICS];
    int64_t DeltaPocS1[MAX_PICS];
    uint8_t UsedByCurrPicS0[MAX_PICS];
    uint8_t UsedByCurrPicS1[MAX_PICS];
};

// scaling_list_data(); for sizeId 3 only matrixId 0 and 1 are used.
struct hevc_scaling_list_data {
    uint8_t scaling_list_pred_mode_flag[4][6];
    uint64_t scaling_list_pred_matrix_id_delta[4][6];
    int64_t scaling_list_dc_coef_minus8[2][6];
    uint8_t ScalingList[4][6][64];
};

// seq_parameter_set_rbsp().
struct hevc_seq_parameter_set_data {
    static constexpr uint64_t MAX_SHORT_TERM_REF_PIC_SETS = 65;
    static constexpr uint64_t MAX_LONG_TERM_REF_PICS_SPS = 32;

    uint8_t sps_video_parameter_set_id;
    uint8_t sps_max_sub_layers_minus1;
    uint8_t sps_temporal_id_nesting_flag;
    hevc_profile_tier_level profile_tier_level;
    uint64_t sps_seq_parameter_set_id;
    uint64_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint64_t pic_width_in_luma_samples;
    uint64_t pic_height_in_luma_samples;
    uint8_t conformance_window_flag;
    uint64_t conf_win_left_offset;
    uint64_t conf_win_right_offset;
    uint64_t conf_win_top_offset;
    uint64_t conf_win_bottom_offset;
    uint64_t bit_depth_luma_minus8;
    uint64_t bit_depth_chroma_minus8;
    uint64_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t sps_sub_layer_ordering_info_present_flag;
    uint64_t sps_max_dec_pic_buffering_minus1[7];
    uint64_t sps_max_num_reorder_pics[7];
    uint64_t sps_max_latency_increase_plus1[7];
    uint64_t log2_min_luma_coding_block_size_minus3;
    uint64_t log2_diff_max_min_luma_coding_block_size;
    uint64_t log2_min_luma_transform_block_size_minus2;
    uint64_t log2_diff_max_min_luma_transform_block_size;
    uint64_t max_transform_hierarchy_depth_inter;
    uint64_t max_transform_hierarchy_depth_intra;
    uint8_t scaling_list_enabled_flag;
    uint8_t sps_scaling_list_data_present_flag;
    hevc_scaling_list_data scaling_list_data;
    uint8_t amp_enabled_flag;
    uint8_t sample_adaptive_offset_enabled_flag;
    uint8_t pcm_enabled_flag;
    uint8_t pcm_sample_bit_depth_luma_minus1;
    uint8_t pcm_sample_bit_depth_chroma_minus1;
    uint64_t log2_min_pcm_luma_coding_block_size_minus3;
    uint64_t log2_diff_max_min_pcm_luma_coding_block_size;
    uint8_t pcm_loop_filter_disabled_flag;
    uint64_t num_short_term_ref_pic_sets;
    // Sets 0 .. num_short_term_ref_pic_sets - 1. A slice's own set stays in
    // the slice header: the SPS is never written by a slice.
    std::vector<hevc_short_term_ref_pic_set> st_ref_pic_set;
    uint8_t long_term_ref_pics_present_flag;
    uint64_t num_long_term_ref_pics_sps;
    uint64_t lt_ref_pic_poc_lsb_sps[MAX_LONG_TERM_REF_PICS_SPS + 1];
    uint8_t used_by_curr_pic_lt_sps_flag[MAX_LONG_TERM_REF_PICS_SPS + 1];
    uint8_t sps_temporal_mvp_enabled_flag;
    uint8_t strong_intra_smoothing_enabled_flag;
    uint8_t vui_parameters_present_flag;
    hevc_vui_parameters vui_parameters;
    uint8_t sps_extension_flag;
    uint8_t sps_extension_data_flag;
    // Derived (H.265 7.4.3.2); 0 where the sizes read cannot be held.
    uint64_t MinCbLog2SizeY;
    uint64_t CtbLog2SizeY;
    uint64_t MinCbSizeY;
    uint64_t CtbSizeY;
    uint64_t PicWidthInMinCbsY;
    uint64_t PicWidthInCtbsY;
    uint64_t PicHeightInMinCbsY;
    uint64_t PicHeightInCtbsY;
    uint64_t PicSizeInMinCbsY;
    uint64_t PicSizeInCtbsY;
    uint64_t PicSizeInSamplesY;
};

// pic_parameter_set_rbsp().
struct hevc_pic_parameter_set_data {
    // The tile columns and rows that the level limits allow at the most.
    static constexpr uint64_t MAX_TILE_COLUMNS = 20;
    static constexpr uint64_t MAX_TILE_ROWS = 22;

    uint64_t pps_pic_parameter_set_id;
    uint64_t pps_seq_parameter_set_id;
    uint8_t dependent_slice_segments_enabled_flag;
    uint8_t output_flag_present_flag;
    uint8_t num_extra_slice_header_bits;
    uint8_t sign_data_hiding_enabled_flag;
    uint8_t cabac_init_present_flag;
    uint64_t num_ref_idx_l0_default_active_minus1;
    uint64_t num_ref_idx_l1_default_active_minus1;
    int64_t init_qp_minus26;
    uint8_t constrained_intra_pred_flag;
    uint8_t transform_skip_enabled_flag;
    uint8_t cu_qp_delta_enabled_flag;
    uint64_t diff_cu_qp_delta_depth;
    int64_t pps_cb_qp_offset;
    int64_t pps_cr_qp_offset;
    uint8_t pps_slice_chroma_qp_offsets_present_flag;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_flag;
    uint8_t transquant_bypass_enabled_flag;
    uint8_t tiles_enabled_flag;
    uint8_t entropy_coding_sync_enabled_flag;
    uint64_t num_tile_columns_minus1;
    uint64_t num_tile_rows_minus1;
    uint8_t uniform_spacing_flag;
    // The first widths and heights read; a PPS coding more tiles than the
    // tables hold is read to its end, the rest of its sizes not kept.
    uint64_t column_width_minus1[MAX_TILE_COLUMNS];
    uint64_t row_height_minus1[MAX_TILE_ROWS];
    uint8_t loop_filter_across_tiles_enabled_flag;
    uint8_t pps_loop_filter_across_slices_enabled_flag;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t deblocking_filter_override_enabled_flag;
    uint8_t pps_deblocking_filter_disabled_flag;
    int64_t pps_beta_offset_div2;
    int64_t pps_tc_offset_div2;
    uint8_t pps_scaling_list_data_present_flag;
    hevc_scaling_list_data scaling_list_data;
    uint8_t lists_modification_present_flag;
    uint64_t log2_parallel_merge_level_minus2;
    uint8_t slice_segment_header_extension_present_flag;
    uint8_t pps_extension_flag;
    uint8_t pps_extension_data_flag;
};

// pred_weight_table() of one reference picture list.
struct hevc_pred_weight_list {
    uint8_t luma_weight_flag[15];
    uint8_t chroma_weight_flag[15];
    int64_t delta_luma_weight[15];
    int64_t luma_offset[15];
    int64_t delta_chroma_weight[15][2];
    int64_t delta_chroma_offset[15][2];
};

// slice_segment_header(). The entry point offsets and the extension bytes
// are read over, not kept: nothing looks at them.
struct hevc_slice_segment_header {
    static constexpr uint64_t MAX_LONG_TERM_PICS = 33;
    static constexpr uint64_t MAX_REF_IDX = 15;

    uint8_t first_slice_segment_in_pic_flag;
    uint8_t no_output_of_prior_pics_flag;
    uint64_t slice_pic_parameter_set_id;
    uint8_t dependent_slice_segment_flag;
    uint64_t slice_segment_address;
    uint64_t slice_type;
    uint8_t pic_output_flag;
    uint8_t colour_plane_id;
    uint64_t slice_pic_order_cnt_lsb;
    uint8_t short_term_ref_pic_set_sps_flag;
    hevc_short_term_ref_pic_set st_ref_pic_set;
    uint64_t short_term_ref_pic_set_idx;
    uint64_t num_long_term_sps;
    uint64_t num_long_term_pics;
    uint64_t lt_idx_sps[MAX_LONG_TERM_PICS];
    uint64_t poc_lsb_lt[MAX_LONG_TERM_PICS];
    uint8_t used_by_curr_pic_lt_flag[MAX_LONG_TERM_PICS];
    uint8_t delta_poc_msb_present_flag[MAX_LONG_TERM_PICS];
    uint64_t delta_poc_msb_cycle_lt[MAX_LONG_TERM_PICS];
    uint8_t slice_temporal_mvp_enabled_flag;
    uint8_t slice_sao_luma_flag;
    uint8_t slice_sao_chroma_flag;
    uint8_t num_ref_idx_active_override_flag;
    uint64_t num_ref_idx_l0_active_minus1;
    uint64_t num_ref_idx_l1_active_minus1;
    uint8_t ref_pic_list_modification_flag_l0;
    uint64_t list_entry_l0[MAX_REF_IDX];
    uint8_t ref_pic_list_modification_flag_l1;
    uint64_t list_entry_l1[MAX_REF_IDX];
    uint8_t mvd_l1_zero_flag;
    uint8_t cabac_init_flag;
    uint8_t collocated_from_l0_flag;
    uint64_t collocated_ref_idx;
    uint64_t luma_log2_weight_denom;
    int64_t delta_chroma_log2_weight_denom;
    hevc_pred_weight_list pred_weight_l0;
    hevc_pred_weight_list pred_weight_l1;
    uint64_t five_minus_max_num_merge_cand;
    int64_t slice_qp_delta;
    int64_t slice_cb_qp_offset;
    int64_t slice_cr_qp_offset;
    uint8_t deblocking_filter_override_flag;
    uint8_t slice_deblocking_filter_disabled_flag;
    int64_t slice_beta_offset_div2;
    int64_t slice_tc_offset_div2;
    uint8_t slice_loop_filter_across_slices_enabled_flag;
    uint64_t num_entry_point_offsets;
    uint64_t offset_len_minus1;
    uint64_t slice_segment_header_extension_length;
    uint64_t PocLsbLt[MAX_LONG_TERM_PICS];
    uint8_t UsedByCurrPicLt[MAX_LONG_TERM_PICS];
    uint64_t NumPicTotalCurr;
};

// buffering_period() (H.265 D.2.2).
struct hevc_buffering_period {
    uint64_t bp_seq_parameter_set_id;
    uint8_t irap_cpb_params_present_flag;
    uint64_t cpb_delay_offset;
    uint64_t dpb_delay_offset;
    uint8_t concatenation_flag;
    uint64_t au_cpb_removal_delay_delta_minus1;
    uint64_t nal_initial_cpb_removal_delay[32];
    uint64_t nal_initial_cpb_removal_offset[32];
    uint64_t nal_initial_alt_cpb_removal_delay[32];
    uint64_t nal_initial_alt_cpb_removal_offset[32];
    uint64_t vcl_initial_cpb_removal_delay[32];
    uint64_t vcl_initial_cpb_removal_offset[32];
    uint64_t vcl_initial_alt_cpb_removal_delay[32];
    uint64_t vcl_initial_alt_cpb_removal_offset[32];
    // The access unit that carried the message; all ones before the first.
    uint64_t m_AccessUnitIndex;
};

// pic_timing() (H.265 D.2.3); a field that a message does not carry keeps
// the value of the message before.
struct hevc_pic_timing {
    uint8_t pic_struct;
    uint8_t source_scan_type;
    uint8_t duplicate_flag;
    uint64_t au_cpb_removal_delay_minus1;
    uint64_t pic_dpb_output_delay;
    uint64_t pic_dpb_output_du_delay;
    uint64_t num_decoding_units_minus1;
    uint8_t du_common_cpb_removal_delay_flag;
    uint64_t du_common_cpb_removal_delay_increment_minus1;
    // Of the decoding units' lists, the sum of
    // du_cpb_removal_delay_increment_minus1[i] + 1 over the increments read.
    // It fits: an increment of n bits (n at most 32) adds at most 2^n and
    // takes n + 1 bits of a NAL unit of less than 2^35.
    uint64_t m_DuCpbRemovalDelayIncrementSum;
    uint64_t m_AccessUnitIndex;
};

// One SEI message of an SEI NAL unit.
struct hevc_sei_message_data {
    // The sum of the payload type bytes, kept whole.
    uint64_t payloadType;
    uint64_t payloadSize;
    uint64_t m_PayloadBitPosition;  // file bit position of the payload's first byte
};
