/*
 * Keeps parsed parameter sets and the leading slice header elements as plain aggregates that own
 * no memory, so `new T()` zeroes them while a bare local declaration does not. A slice header
 * names a picture parameter set, which in turn names a sequence parameter set, and that last one
 * decides which slice header fields exist and how wide they are. Many elements sit in 64-bit
 * fields that can hold values beyond what H.264 allows, so check them before using them as a
 * width, count or index.
 */
#pragma once

#include <cstdint>

// The H.264 parameter sets as the AVC checks keep them: plain records whose
// fields carry the syntax element names. A record starts all zero, so an
// element the stream does not carry reads as 0 unless the parse gives it
// another default.

// One hrd_parameters(); the per-SchedSelIdx arrays hold the 32 entries that
// H.264 allows, however large cpb_cnt_minus1 was read.
struct avc_hrd_parameters {
    static constexpr unsigned MAX_CPB_COUNT = 32;

    // Loops over the arrays below must take their bound from CpbCount(), not from this field: 0
    // gives 1 entry, 31 gives 32 and 40 still gives 32. Comparing before adding also keeps the
    // largest 64-bit value from wrapping to 0.
    uint64_t cpb_cnt_minus1;
    uint8_t bit_rate_scale;
    uint8_t cpb_size_scale;
    // H.264 scales this as (value + 1) * 2^(6 + bit_rate_scale) bits per second: 15624 with scale
    // 0 means 1,000,000.
    uint64_t bit_rate_value_minus1[MAX_CPB_COUNT];
    uint64_t cpb_size_value_minus1[MAX_CPB_COUNT];
    uint8_t cbr_flag[MAX_CPB_COUNT];
    uint8_t initial_cpb_removal_delay_length_minus1;
    uint8_t cpb_removal_delay_length_minus1;
    uint8_t dpb_output_delay_length_minus1;
    uint8_t time_offset_length;

    // The SchedSelIdx entries that were read: cpb_cnt_minus1 + 1, at most 32.
    unsigned CpbCount() const { return cpb_cnt_minus1 < MAX_CPB_COUNT ? unsigned(cpb_cnt_minus1) + 1 : MAX_CPB_COUNT; }
};

// The present flags tell an absent element from one coded as 0, so test the flag before trusting
// the fields it governs.
struct avc_vui_parameters {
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
    uint8_t matrix_coefficients;
    uint8_t chroma_loc_info_present_flag;
    uint64_t chroma_sample_loc_type_top_field;
    uint64_t chroma_sample_loc_type_bottom_field;
    uint8_t timing_info_present_flag;
    // A tick is a field period, so the frame rate is time_scale / (2 * num_units_in_tick): 60000
    // and 1001 give about 29.97.
    uint32_t num_units_in_tick;
    uint32_t time_scale;
    uint8_t fixed_frame_rate_flag;
    uint8_t nal_hrd_parameters_present_flag;
    avc_hrd_parameters nal_hrd_parameters;
    uint8_t vcl_hrd_parameters_present_flag;
    avc_hrd_parameters vcl_hrd_parameters;
    uint8_t low_delay_hrd_flag;
    uint8_t pic_struct_present_flag;
    uint8_t bitstream_restriction_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint64_t max_bytes_per_pic_denom;
    uint64_t max_bits_per_mb_denom;
    uint64_t log2_max_mv_length_horizontal;
    uint64_t log2_max_mv_length_vertical;
    uint64_t max_num_reorder_frames;
    uint64_t max_dec_frame_buffering;
};

struct avc_seq_parameter_set_data {
    uint8_t profile_idc;
    uint8_t constraint_set0_flag;
    uint8_t constraint_set1_flag;
    uint8_t constraint_set2_flag;
    uint8_t constraint_set3_flag;
    uint8_t constraint_set4_flag;
    uint8_t constraint_set5_flag;
    uint8_t level_idc;
    uint64_t seq_parameter_set_id;
    uint64_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint64_t bit_depth_luma_minus8;
    uint64_t bit_depth_chroma_minus8;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t seq_scaling_matrix_present_flag;
    uint64_t log2_max_frame_num_minus4;
    uint64_t pic_order_cnt_type;
    uint64_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    int64_t offset_for_non_ref_pic;
    int64_t offset_for_top_to_bottom_field;
    uint64_t num_ref_frames_in_pic_order_cnt_cycle;
    uint64_t max_num_ref_frames;
    uint8_t gaps_in_frame_num_value_allowed_flag;
    // Counts macroblocks of 16 samples, less one: 119 means 120 * 16 = 1920 samples before
    // cropping.
    uint64_t pic_width_in_mbs_minus1;
    // A map unit is one macroblock high when frame_mbs_only_flag is 1 and two otherwise, so 67
    // with the flag set and 33 with it clear both mean 1088 rows.
    uint64_t pic_height_in_map_units_minus1;
    uint8_t frame_mbs_only_flag;
    uint8_t mb_adaptive_frame_field_flag;
    uint8_t direct_8x8_inference_flag;
    uint8_t frame_cropping_flag;
    uint64_t frame_crop_left_offset;
    uint64_t frame_crop_right_offset;
    uint64_t frame_crop_top_offset;
    uint64_t frame_crop_bottom_offset;
    uint8_t vui_parameters_present_flag;
    avc_vui_parameters vui_parameters;
};

struct avc_pic_parameter_set_data {
    uint64_t pic_parameter_set_id;
    uint64_t seq_parameter_set_id;
    uint8_t entropy_coding_mode_flag;
    uint8_t bottom_field_pic_order_in_frame_present_flag;
    uint64_t num_slice_groups_minus1;
    uint64_t slice_group_map_type;
    uint8_t slice_group_change_direction_flag;
    uint64_t slice_group_change_rate_minus1;
    uint64_t pic_size_in_map_units_minus1;
    uint64_t num_ref_idx_l0_default_active_minus1;
    uint64_t num_ref_idx_l1_default_active_minus1;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_idc;
    int64_t pic_init_qp_minus26;
    int64_t pic_init_qs_minus26;
    int64_t chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t redundant_pic_cnt_present_flag;
    uint8_t transform_8x8_mode_flag;
    uint8_t pic_scaling_matrix_present_flag;
};

// The slice_header() elements up to pic_order_cnt_lsb.
struct avc_slice_header {
    uint64_t first_mb_in_slice;
    uint64_t slice_type;
    uint64_t pic_parameter_set_id;
    uint8_t colour_plane_id;
    uint64_t frame_num;
    uint8_t field_pic_flag;
    uint8_t bottom_field_flag;
    // Written for IDR slices only; after another slice it still holds its earlier value.
    uint64_t idr_pic_id;
    uint64_t pic_order_cnt_lsb;
};
