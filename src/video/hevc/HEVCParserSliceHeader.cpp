// The slice segment header of every HEVC slice segment NAL unit, read up to
// its byte_alignment(): it activates the picture and sequence parameter
// sets and carries what the HRD model and the level tests use (the slice
// type, the output flag, the picture order count and the reference picture
// sets with NumPicTotalCurr). Slice data is never read.

#include "core/Utilities.h"
#include "video/SyntaxFields.h"
#include "video/hevc/HEVCParser.h"

namespace {

// Fills m_SliceHeader from the bits at m_Rbsp in one forward pass, where nearly every field's
// presence or width depends on the PPS, the SPS or a field read before it. The reads therefore
// have to stay in stream order. ParseSliceSegmentHeader drives the pass, and
// ParsePredictionWeightTable carries on at the same bit position, using the slice type and
// reference counts already stored in the record. RpsInUse picks the short-term set whose pictures
// are counted. The PPS and SPS that a slice names must be available before it, or the header is
// given up.
const uint32_t HEVC = fourCC('H', 'E', 'V', 'C');

using Fields = SyntaxFields<HEVCParser>;

// IDR slices carry no picture order count or reference picture sets, so for these two types the
// caller skips that whole block and the fields keep their empty values.
bool IsIdr(uint32_t type)
{
    return type == HEVCParser::IDR_W_RADL || type == HEVCParser::IDR_N_LP;
}

}  // namespace

// The result points into the slice record or into the SPS and is not a copy, so it holds only
// until either changes. An IDR slice leaves the flag at 0 and so gets the record's own empty set.
// Null means that the index names no set of the SPS, and callers must test for it.
const hevc_short_term_ref_pic_set* HEVCParser::RpsInUse(const hevc_seq_parameter_set_data& sps) const
{
    if (!m_SliceHeader.short_term_ref_pic_set_sps_flag)
        return &m_SliceHeader.st_ref_pic_set;
    // With a single set in the SPS the index is not coded and stays 0, which names that set. With
    // none, index 0 fails the test against the size.
    const uint64_t idx = m_SliceHeader.short_term_ref_pic_set_idx;
    return idx < sps.st_ref_pic_set.size() ? &sps.st_ref_pic_set[idx] : nullptr;
}

// Returns true only once the alignment after the header has been read. A failure before the
// parameter sets and address are known leaves a record with nothing of the previous slice; a later
// one leaves the fields read up to that point.
bool HEVCParser::ParseSliceSegmentHeader()
{
    Fields f(*this);
    hevc_slice_segment_header& h = m_SliceHeader;
    // The first fields wait in locals because the dependent flag, which decides whether the record
    // is cleared, comes after them. The zeros are also the values for a picture's first segment,
    // which codes neither dependent flag nor address.
    uint8_t first = 0;
    uint8_t noOutputOfPriorPics = 0;
    uint64_t ppsId = 0;
    uint8_t dependent = 0;
    uint64_t address = 0;
    // The fields of this segment over the record: a dependent slice segment
    // keeps the independent part of the segment before it (H.265 7.4.7.1),
    // every other segment starts from an empty record.
    auto begin = [&](bool keepIndependentPart) {
        if (!keepIndependentPart)
            h = hevc_slice_segment_header();
        h.first_slice_segment_in_pic_flag = first;
        h.no_output_of_prior_pics_flag = noOutputOfPriorPics;
        h.slice_pic_parameter_set_id = ppsId;
        h.dependent_slice_segment_flag = dependent;
        h.slice_segment_address = address;
        // Entry points and extension belong to each segment by itself, so they are cleared even
        // when the rest is kept.
        h.num_entry_point_offsets = 0;
        h.offset_len_minus1 = 0;
        h.slice_segment_header_extension_length = 0;
    };
    auto stop = [&] {
        begin(false);
        return false;
    };
    // The format must take exactly two %llu, the value and then the limit. Unlike stop, this
    // leaves the record as read so far.
    auto refuse = [&](const char* format, uint64_t value, uint64_t limit) {
        Report(HEVC, 1, SEVERITY_ERROR, Position(), format, static_cast<unsigned long long>(value),
               static_cast<unsigned long long>(limit));
        return false;
    };

    // For types outside this range the flag is not in the stream; reading it anyway would shift
    // every later field by one bit.
    const bool irap = m_NalUnitType >= BLA_W_LP && m_NalUnitType <= RSV_IRAP_VCL23;
    if (!f.U(1, first) || (irap && !f.U(1, noOutputOfPriorPics)) || !f.UE(ppsId))
        return stop();
    m_ActivePpsId = ppsId;
    const hevc_pic_parameter_set_data* pps = GetPPS(ppsId);
    if (!pps)
        return stop();
    // ProcessPicTiming looks up its SPS by this member too, so a slice changes which SPS later
    // timing messages are read with.
    m_ActiveSpsId = pps->pps_seq_parameter_set_id;
    // The SPS is the hvcC record's or one sent in band, shared by every
    // slice that names it: it is read here, never written.
    const hevc_seq_parameter_set_data* sps = GetSPS(m_ActiveSpsId);
    if (!sps)
        return stop();
    if (!first) {
        if (pps->dependent_slice_segments_enabled_flag && !f.U(1, dependent))
            return stop();
        // The width follows the picture size: 1920x1080 with 64x64 blocks has 30 * 17 = 510 of
        // them, so the address takes 9 bits.
        if (!f.U(CeilLog2(sps->PicSizeInCtbsY), address))
            return stop();
    }
    // From here on the fields are read straight into the record, so this must come after the
    // dependent flag and before the first of those reads.
    begin(dependent != 0);

    if (!dependent) {
        uint64_t reserved = 0;
        if (!f.U(pps->num_extra_slice_header_bits, reserved) || !f.UE(h.slice_type))
            return false;
        // A slice without the flag is output, so the 1 has to be set before the optional read; the
        // cleared record would say 0.
        h.pic_output_flag = 1;
        if (pps->output_flag_present_flag && !f.U(1, h.pic_output_flag))
            return false;
        if (sps->separate_colour_plane_flag && !f.U(2, h.colour_plane_id))
            return false;
        // A stored value of 4 gives 8 bits, so the coded order count runs from 0 to 255. Long-term
        // entries sent in the slice use the same width.
        const unsigned pocLsbBits = unsigned(sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
        if (!IsIdr(m_NalUnitType)) {
            if (!f.U(pocLsbBits, h.slice_pic_order_cnt_lsb) || !f.U(1, h.short_term_ref_pic_set_sps_flag))
                return false;
            const uint64_t sets = sps->num_short_term_ref_pic_sets;
            if (!h.short_term_ref_pic_set_sps_flag) {
                // The SPS's sets are numbered 0 to sets - 1, so the count passed as index stands
                // for the slice's own set, one past them.
                if (!ParseShortTermRefPicSet(*sps, sets, sets, h.st_ref_pic_set))
                    return false;
            } else if (sets > 1) {
                if (!f.U(CeilLog2(sets), h.short_term_ref_pic_set_idx))
                    return false;
                // The bits can hold more than there are sets: 5 sets take 3 bits, which reach 7,
                // so 5 to 7 must be refused here.
                if (h.short_term_ref_pic_set_idx >= sets)
                    return refuse("short_term_ref_pic_set_idx (%llu) is not less than num_short_term_ref_pic_sets (%llu)",
                                  h.short_term_ref_pic_set_idx, sets);
            }
            if (sps->long_term_ref_pics_present_flag) {
                if (sps->num_long_term_ref_pics_sps > 0 && !f.UE(h.num_long_term_sps))
                    return false;
                if (!f.UE(h.num_long_term_pics))
                    return false;
                // This must precede the subtraction below, which is unsigned and would wrap if the
                // count exceeded the table size.
                if (h.num_long_term_sps > sps->num_long_term_ref_pics_sps)
                    return refuse("num_long_term_sps (%llu) is greater than num_long_term_ref_pics_sps (%llu)",
                                  h.num_long_term_sps, sps->num_long_term_ref_pics_sps);
                // The long-term tables hold 33 entries; num_long_term_sps is
                // at most 32 here.
                const uint64_t maxPics = hevc_slice_segment_header::MAX_LONG_TERM_PICS - h.num_long_term_sps;
                if (h.num_long_term_pics > maxPics)
                    return refuse("num_long_term_pics (%llu) is greater than %llu", h.num_long_term_pics, maxPics);
                // Both kinds share one index, those from the SPS first. With 2 from the SPS and 1
                // from the slice, entries 0 and 1 are looked up and entry 2 is read.
                for (uint64_t i = 0; i < h.num_long_term_sps + h.num_long_term_pics; ++i) {
                    if (i < h.num_long_term_sps) {
                        if (sps->num_long_term_ref_pics_sps > 1 &&
                            !f.U(CeilLog2(sps->num_long_term_ref_pics_sps), h.lt_idx_sps[i]))
                            return false;
                        // Guards the two SPS table lookups that follow. With 3 candidates the
                        // index takes 2 bits and could be 3; with one candidate it is not coded
                        // and stays 0.
                        if (h.lt_idx_sps[i] >= sps->num_long_term_ref_pics_sps)
                            return refuse("lt_idx_sps (%llu) is not less than num_long_term_ref_pics_sps (%llu)",
                                          h.lt_idx_sps[i], sps->num_long_term_ref_pics_sps);
                        h.PocLsbLt[i] = sps->lt_ref_pic_poc_lsb_sps[h.lt_idx_sps[i]];
                        h.UsedByCurrPicLt[i] = sps->used_by_curr_pic_lt_sps_flag[h.lt_idx_sps[i]];
                    } else {
                        if (!f.U(pocLsbBits, h.poc_lsb_lt[i]) || !f.U(1, h.used_by_curr_pic_lt_flag[i]))
                            return false;
                        // Both branches fill the same two derived tables, so the picture count
                        // further down need not know where an entry came from.
                        h.PocLsbLt[i] = h.poc_lsb_lt[i];
                        h.UsedByCurrPicLt[i] = h.used_by_curr_pic_lt_flag[i];
                    }
                    if (!f.U(1, h.delta_poc_msb_present_flag[i]))
                        return false;
                    if (h.delta_poc_msb_present_flag[i] && !f.UE(h.delta_poc_msb_cycle_lt[i]))
                        return false;
                }
            }
            // Being inside the non-IDR block, this leaves the flag 0 for IDR slices, which also
            // skips the collocated picture fields later.
            if (sps->sps_temporal_mvp_enabled_flag && !f.U(1, h.slice_temporal_mvp_enabled_flag))
                return false;
        }
        if (sps->sample_adaptive_offset_enabled_flag &&
            (!f.U(1, h.slice_sao_luma_flag) || !f.U(1, h.slice_sao_chroma_flag)))
            return false;

        const bool b = h.slice_type == SLICE_B;
        if (b || h.slice_type == SLICE_P) {
            if (!f.U(1, h.num_ref_idx_active_override_flag))
                return false;
            // The PPS defaults go in first and an override replaces them. A P slice overrides list
            // 0 only; its list 1 count keeps the default and is not used to read entries.
            h.num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
            h.num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_default_active_minus1;
            if (h.num_ref_idx_active_override_flag &&
                (!f.UE(h.num_ref_idx_l0_active_minus1) || (b && !f.UE(h.num_ref_idx_l1_active_minus1))))
                return false;
            const uint64_t maxRefIdx = hevc_slice_segment_header::MAX_REF_IDX - 1;
            // Tested outside the override, so a default from the PPS is bounded as well. The loops
            // over list entries and prediction weights index their arrays up to this value.
            if (h.num_ref_idx_l0_active_minus1 > maxRefIdx)
                return refuse("num_ref_idx_l0_active_minus1 (%llu) is greater than %llu",
                              h.num_ref_idx_l0_active_minus1, maxRefIdx);
            if (b && h.num_ref_idx_l1_active_minus1 > maxRefIdx)
                return refuse("num_ref_idx_l1_active_minus1 (%llu) is greater than %llu",
                              h.num_ref_idx_l1_active_minus1, maxRefIdx);

            // Counts the pictures that the current one may refer to. Two negative pictures with
            // used flags 1 and 0, one positive with 1 and one long-term with 1 give 3.
            h.NumPicTotalCurr = 0;
            if (const hevc_short_term_ref_pic_set* rps = RpsInUse(*sps)) {
                for (uint64_t i = 0; i < rps->NumNegativePics; ++i)
                    h.NumPicTotalCurr += rps->UsedByCurrPicS0[i];
                for (uint64_t i = 0; i < rps->NumPositivePics; ++i)
                    h.NumPicTotalCurr += rps->UsedByCurrPicS1[i];
            }
            for (uint64_t i = 0; i < h.num_long_term_sps + h.num_long_term_pics; ++i)
                h.NumPicTotalCurr += h.UsedByCurrPicLt[i];

            // With at most one picture there is nothing to reorder and the flags are not coded. A
            // count of 3 makes each list entry 2 bits wide.
            if (pps->lists_modification_present_flag && h.NumPicTotalCurr > 1) {
                const unsigned entryBits = CeilLog2(h.NumPicTotalCurr);
                if (!f.U(1, h.ref_pic_list_modification_flag_l0))
                    return false;
                if (h.ref_pic_list_modification_flag_l0)
                    for (uint64_t i = 0; i <= h.num_ref_idx_l0_active_minus1; ++i)
                        if (!f.U(entryBits, h.list_entry_l0[i]))
                            return false;
                if (b) {
                    if (!f.U(1, h.ref_pic_list_modification_flag_l1))
                        return false;
                    if (h.ref_pic_list_modification_flag_l1)
                        for (uint64_t i = 0; i <= h.num_ref_idx_l1_active_minus1; ++i)
                            if (!f.U(entryBits, h.list_entry_l1[i]))
                                return false;
                }
            }
            if (b && !f.U(1, h.mvd_l1_zero_flag))
                return false;
            if (pps->cabac_init_present_flag && !f.U(1, h.cabac_init_flag))
                return false;
            // Set before the optional read because P slices have only list 0 and do not code the
            // flag.
            h.collocated_from_l0_flag = 1;
            if (h.slice_temporal_mvp_enabled_flag) {
                if (b && !f.U(1, h.collocated_from_l0_flag))
                    return false;
                // The index is coded only if the chosen list has more than one entry, that is, a
                // minus1 count above 0. Otherwise it stays 0, the only entry.
                if (((h.collocated_from_l0_flag && h.num_ref_idx_l0_active_minus1 > 0) ||
                     (!h.collocated_from_l0_flag && h.num_ref_idx_l1_active_minus1 > 0)) &&
                    !f.UE(h.collocated_ref_idx))
                    return false;
            }
            // P and B slices are switched by different PPS flags. The call needs both reference
            // counts settled and checked, and must stay ahead of the merge candidate field, which
            // follows the table in the stream.
            if (((pps->weighted_pred_flag && !b) || (pps->weighted_bipred_flag && b)) &&
                !ParsePredictionWeightTable(*sps))
                return false;
            if (!f.UE(h.five_minus_max_num_merge_cand))
                return false;
        }
        if (!f.SE(h.slice_qp_delta))
            return false;
        if (pps->pps_slice_chroma_qp_offsets_present_flag &&
            (!f.SE(h.slice_cb_qp_offset) || !f.SE(h.slice_cr_qp_offset)))
            return false;
        if (pps->deblocking_filter_override_enabled_flag && !f.U(1, h.deblocking_filter_override_flag))
            return false;
        // The PPS setting applies unless the slice overrides it. It must be in place before the
        // loop filter condition below, which tests it.
        h.slice_deblocking_filter_disabled_flag = pps->pps_deblocking_filter_disabled_flag;
        if (h.deblocking_filter_override_flag) {
            if (!f.U(1, h.slice_deblocking_filter_disabled_flag))
                return false;
            if (!h.slice_deblocking_filter_disabled_flag &&
                (!f.SE(h.slice_beta_offset_div2) || !f.SE(h.slice_tc_offset_div2)))
                return false;
        }
        // With both SAO flags 0 and deblocking disabled, no filter could cross the slice edge and
        // the bit is not coded.
        if (pps->pps_loop_filter_across_slices_enabled_flag &&
            (h.slice_sao_luma_flag || h.slice_sao_chroma_flag || !h.slice_deblocking_filter_disabled_flag) &&
            !f.U(1, h.slice_loop_filter_across_slices_enabled_flag))
            return false;
    }

    // The entry points and the extension are read over: nothing is kept of
    // them, and a count that the unit cannot hold ends at the unit's end.
    if (pps->tiles_enabled_flag || pps->entropy_coding_sync_enabled_flag) {
        if (!f.UE(h.num_entry_point_offsets))
            return false;
        if (h.num_entry_point_offsets > 0) {
            if (!f.UE(h.offset_len_minus1))
                return false;
            if (h.offset_len_minus1 > 31)
                return refuse("offset_len_minus1 (%llu) is greater than %llu", h.offset_len_minus1, 31);
            // Skips in bits: 3 offsets with offset_len_minus1 of 15 take 3 * 16 = 48. The skip
            // itself gives no result here, so RbspFailed has to be asked afterwards.
            m_Rbsp.Skip(h.num_entry_point_offsets * (h.offset_len_minus1 + 1));
            if (RbspFailed())
                return false;
        }
    }
    if (pps->slice_segment_header_extension_present_flag) {
        if (!f.UE(h.slice_segment_header_extension_length))
            return false;
        // The length counts bytes, hence the factor 8.
        m_Rbsp.Skip(8 * h.slice_segment_header_extension_length);
        if (RbspFailed())
            return false;
    }
    return byte_alignment();
}

// Relies on the caller having stored slice_type and both reference counts in m_SliceHeader.
// Returns false at the first failed read, with the entries before it already stored.
bool HEVCParser::ParsePredictionWeightTable(const hevc_seq_parameter_set_data& sps)
{
    Fields f(*this);
    hevc_slice_segment_header& h = m_SliceHeader;
    const bool chroma = sps.chroma_format_idc != 0;
    if (!f.UE(h.luma_log2_weight_denom) || (chroma && !f.SE(h.delta_chroma_log2_weight_denom)))
        return false;
    // Holds a reference, so what is read through it lands in the slice record itself.
    struct List {
        hevc_pred_weight_list& weights;
        uint64_t activeMinus1;
    };
    const List lists[] = {{h.pred_weight_l0, h.num_ref_idx_l0_active_minus1},
                          {h.pred_weight_l1, h.num_ref_idx_l1_active_minus1}};
    // A P slice has an entry for list 1 in the array too, but it is not visited, as the stream has
    // no weights for it.
    const unsigned listCount = h.slice_type == SLICE_B ? 2 : 1;
    for (unsigned l = 0; l < listCount; ++l) {
        hevc_pred_weight_list& w = lists[l].weights;
        // Both counts are at most 14, as the slice header has checked.
        const uint64_t n = lists[l].activeMinus1;
        // The flags of all entries come before the first weight, so these loops cannot be merged.
        // With two entries and chroma, the stream has 2 luma flags, 2 chroma flags, then the
        // weights of entry 0 and of entry 1.
        for (uint64_t i = 0; i <= n; ++i)
            if (!f.U(1, w.luma_weight_flag[i]))
                return false;
        if (chroma)
            for (uint64_t i = 0; i <= n; ++i)
                if (!f.U(1, w.chroma_weight_flag[i]))
                    return false;
        for (uint64_t i = 0; i <= n; ++i) {
            if (w.luma_weight_flag[i] && (!f.SE(w.delta_luma_weight[i]) || !f.SE(w.luma_offset[i])))
                return false;
            // Needs no test of chroma: without it the flags were not read and are still 0 from the
            // cleared record. Each set flag brings a weight and offset pair for Cb, then one for
            // Cr.
            if (w.chroma_weight_flag[i])
                for (unsigned j = 0; j < 2; ++j)
                    if (!f.SE(w.delta_chroma_weight[i][j]) || !f.SE(w.delta_chroma_offset[i][j]))
                        return false;
        }
    }
    return true;
}
