// The SEI messages of an HEVC stream: the message loop of an SEI NAL unit
// and the two timing messages whose values drive the HRD model, the
// buffering period and the picture timing (the active parameter sets
// message is read with the parser's walk).

#include "core/BitReader.h"
#include "core/Utilities.h"
#include "video/SyntaxFields.h"
#include "video/hevc/HEVCParser.h"

namespace {

const uint32_t HRDE = fourCC('H', 'R', 'D', 'E');

using Fields = SyntaxFields<HEVCParser>;

}  // namespace

bool HEVCParser::ParseSeiMessages(std::vector<hevc_sei_message_data*>* messages, uint8_t nalUnitType,
                                  uint64_t nalUnitLength)
{
    uint64_t start = 0;
    if (!BeginParameterSet(nalUnitLength, nalUnitType, start))
        return false;
    auto fail = [&] { return ParameterSetFailed(start); };
    // A payload type or size byte, or a payload, past the unit's end fails
    // the reads; nothing is read from the next NAL unit.
    for (;;) {
        // Both sums kept whole: type 257 is not a picture timing message.
        uint64_t payloadType = 0;
        uint64_t payloadSize = 0;
        SyntaxFields<HEVCParser> f(*this);
        if (!f.FfCoded(payloadType) || !f.FfCoded(payloadSize))
            return fail();

        const RbspReader payload = m_Rbsp;
        const uint64_t payloadBitPosition = m_Rbsp.FilePosition() * 8;
        bool handled = true;
        if (payloadType == SEI_BUFFERING_PERIOD)
            handled = ProcessBufferingPeriod();
        else if (payloadType == SEI_PIC_TIMING)
            handled = ProcessPicTiming();
        else if (payloadType == SEI_ACTIVE_PARAMETER_SETS)
            handled = ProcessActiveParameterSets();
        if (!handled)
            return fail();
        if (messages)
            messages->push_back(new hevc_sei_message_data{payloadType, payloadSize, payloadBitPosition});
        // The next message starts payloadSize bytes after this one's start,
        // whatever the payload's own reading took.
        m_Rbsp = payload;
        m_Rbsp.Skip(8 * payloadSize);
        if (RbspFailed())
            return fail();
        m_Rbsp.AlignByte();
        if (!more_rbsp_data(m_Rbsp.AtEnd() ? 0 : 1)) {
            EndParameterSet(start, nalUnitLength);
            return true;
        }
    }
}

bool HEVCParser::ProcessBufferingPeriod()
{
    // Read into a copy: a message that cannot be read leaves the one in
    // force as it was.
    hevc_buffering_period bp = hevc_buffering_period();
    Fields f(*this);
    if (!f.UE(bp.bp_seq_parameter_set_id))
        return false;
    m_ActiveSpsId = bp.bp_seq_parameter_set_id;
    const hevc_seq_parameter_set_data* sps = GetSPS(m_ActiveSpsId);
    if (!sps)
        return false;
    m_HighestTid = sps->sps_max_sub_layers_minus1;
    const hevc_hrd_parameters& hrd = sps->vui_parameters.hrd_parameters;
    // At most 32: a larger count is refused when the HRD parameters are read.
    const uint64_t cpbCount = hrd.cpb_cnt_minus1[m_HighestTid] + 1;

    if (!hrd.sub_pic_hrd_params_present_flag && !f.U(1, bp.irap_cpb_params_present_flag))
        return false;
    if (bp.irap_cpb_params_present_flag &&
        (!f.U(hrd.au_cpb_removal_delay_length_minus1 + 1u, bp.cpb_delay_offset) ||
         !f.U(hrd.dpb_output_delay_length_minus1 + 1u, bp.dpb_delay_offset)))
        return false;
    if (!f.U(1, bp.concatenation_flag) ||
        !f.U(hrd.au_cpb_removal_delay_length_minus1 + 1u, bp.au_cpb_removal_delay_delta_minus1))
        return false;

    struct Model {
        bool present;
        uint64_t* delay;
        uint64_t* offset;
        uint64_t* altDelay;
        uint64_t* altOffset;
    };
    const Model models[] = {
        {hrd.nal_hrd_parameters_present_flag != 0, bp.nal_initial_cpb_removal_delay,
         bp.nal_initial_cpb_removal_offset, bp.nal_initial_alt_cpb_removal_delay,
         bp.nal_initial_alt_cpb_removal_offset},
        {hrd.vcl_hrd_parameters_present_flag != 0, bp.vcl_initial_cpb_removal_delay,
         bp.vcl_initial_cpb_removal_offset, bp.vcl_initial_alt_cpb_removal_delay,
         bp.vcl_initial_alt_cpb_removal_offset},
    };
    const unsigned bits = hrd.initial_cpb_removal_delay_length_minus1 + 1u;
    const bool alternative = hrd.sub_pic_hrd_params_present_flag || bp.irap_cpb_params_present_flag;
    for (const Model& model : models) {
        if (!model.present)
            continue;
        for (uint64_t i = 0; i < cpbCount; ++i) {
            if (!f.U(bits, model.delay[i]) || !f.U(bits, model.offset[i]))
                return false;
            if (alternative && (!f.U(bits, model.altDelay[i]) || !f.U(bits, model.altOffset[i])))
                return false;
        }
    }
    bp.m_AccessUnitIndex = m_AccessUnitIndex;
    m_BufferingPeriod = bp;
    return true;
}

bool HEVCParser::ProcessPicTiming()
{
    if (m_ActiveSpsId == ~uint64_t(0)) {
        Report(HRDE, 4, SEVERITY_ERROR, Position(),
               "sps_seq_parameter_set_id not signaled in time for Pic Timing SEI message");
        return false;
    }
    const hevc_seq_parameter_set_data* sps = GetSPS(m_ActiveSpsId);
    if (!sps)
        return false;
    const hevc_vui_parameters& vui = sps->vui_parameters;
    const hevc_hrd_parameters& hrd = vui.hrd_parameters;
    hevc_pic_timing& pt = m_PicTiming;
    Fields f(*this);
    if (vui.frame_field_info_present_flag &&
        (!f.U(4, pt.pic_struct) || !f.U(2, pt.source_scan_type) || !f.U(1, pt.duplicate_flag)))
        return false;
    if (hrd.nal_hrd_parameters_present_flag || hrd.vcl_hrd_parameters_present_flag) {
        if (!f.U(hrd.au_cpb_removal_delay_length_minus1 + 1u, pt.au_cpb_removal_delay_minus1) ||
            !f.U(hrd.dpb_output_delay_length_minus1 + 1u, pt.pic_dpb_output_delay))
            return false;
        if (hrd.sub_pic_hrd_params_present_flag &&
            !f.U(hrd.dpb_output_delay_du_length_minus1 + 1u, pt.pic_dpb_output_du_delay))
            return false;
        if (hrd.sub_pic_hrd_params_present_flag && hrd.sub_pic_cpb_params_in_pic_timing_sei_flag) {
            pt.m_DuCpbRemovalDelayIncrementSum = 0;
            if (!f.UE(pt.num_decoding_units_minus1) || !f.U(1, pt.du_common_cpb_removal_delay_flag))
                return false;
            const unsigned incrementBits = hrd.du_cpb_removal_delay_increment_length_minus1 + 1u;
            if (pt.du_common_cpb_removal_delay_flag &&
                !f.U(incrementBits, pt.du_common_cpb_removal_delay_increment_minus1))
                return false;
            // The decoding units are read, not kept: a list of them would
            // take 16 bytes for each one of the message's two bits, and the
            // model needs the sum of their increments only, added up here
            // once where its test of them runs for each SchedSelIdx. A count
            // that the unit cannot hold ends at its end.
            for (uint64_t i = 0; i <= pt.num_decoding_units_minus1; ++i) {
                uint64_t num_nalus_in_du_minus1 = 0;
                if (!f.UE(num_nalus_in_du_minus1))
                    return false;
                if (!pt.du_common_cpb_removal_delay_flag && i < pt.num_decoding_units_minus1) {
                    uint64_t du_cpb_removal_delay_increment_minus1 = 0;
                    if (!f.U(incrementBits, du_cpb_removal_delay_increment_minus1))
                        return false;
                    pt.m_DuCpbRemovalDelayIncrementSum += du_cpb_removal_delay_increment_minus1 + 1;
                    ++m_DuIncrementsSummed;
                }
            }
        }
    }
    pt.m_AccessUnitIndex = m_AccessUnitIndex;
    return true;
}
