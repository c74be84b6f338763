// The SEI messages of an AVC stream: the message loop of an SEI NAL unit,
// the buffering period, whose initial CPB removal delays drive the HRD
// model, and the picture timing message, which is read to its end only.

#include "video/AVCParser.h"

#include "video/SyntaxFields.h"

namespace {

// NumClockTS by pic_struct (H.264 Table D-1); 0 for the reserved values.
constexpr unsigned CLOCK_TIMESTAMPS[16] = {1, 1, 1, 2, 2, 3, 3, 2, 3, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

bool AVCParser::ProcessSEI(TrackFragmentBox* traf, int sampleIndex)
{
    const RbspReader start = m_Rbsp;
    auto fail = [&] {
        m_Rbsp = start;
        return false;
    };
    // A payload type or size byte, or a payload, past the unit's end fails
    // the reads; nothing is read from the next NAL unit.
    for (;;) {
        uint64_t payloadType = 0;
        uint64_t payloadSize = 0;
        SyntaxFields<AVCParser> f(*this);
        if (!f.FfCoded(payloadType) || !f.FfCoded(payloadSize))
            return fail();

        const RbspReader payload = m_Rbsp;
        bool handled = true;
        if (payloadType == 0)
            handled = ProcessBufferingPeriod();
        else if (payloadType == 1)
            handled = ProcessPicTiming(traf, sampleIndex);
        if (!handled)
            return fail();
        // The next message starts payloadSize bytes after this one's start,
        // whatever the handler read.
        m_Rbsp = payload;
        m_Rbsp.Skip(8 * payloadSize);
        if (m_Rbsp.Failed())
            return fail();
        m_Rbsp.AlignByte();
        if (!more_rbsp_data(m_Rbsp.AtEnd() ? 0 : 1))
            return true;
    }
}

bool AVCParser::ProcessBufferingPeriod()
{
    uint64_t spsId = 0;
    if (!ReadUnsignedExpGolombCode(spsId))
        return false;
    m_ActiveSpsId = spsId;
    const avc_seq_parameter_set_data* sps = GetSPS(spsId);
    if (!sps || !sps->vui_parameters_present_flag)
        return false;
    const avc_vui_parameters& vui = sps->vui_parameters;

    struct Model {
        bool present;
        const avc_hrd_parameters& hrd;
        uint32_t* delays;
        uint32_t* offsets;
    };
    const Model models[] = {
        {vui.nal_hrd_parameters_present_flag != 0, vui.nal_hrd_parameters, m_NalInitialCpbRemovalDelay,
         m_NalInitialCpbRemovalDelayOffset},
        {vui.vcl_hrd_parameters_present_flag != 0, vui.vcl_hrd_parameters, m_VclInitialCpbRemovalDelay,
         m_VclInitialCpbRemovalDelayOffset},
    };
    for (const Model& model : models) {
        if (!model.present)
            continue;
        const unsigned bits = model.hrd.initial_cpb_removal_delay_length_minus1 + 1u;
        // The entries of the SchedSelIdx that the arrays hold: at most 32.
        for (unsigned i = 0; i < model.hrd.CpbCount(); ++i) {
            uint64_t delay = 0;
            uint64_t offset = 0;
            model.delays[i] = 0;
            if (!ReadBits(bits, delay))
                return false;
            model.delays[i] = uint32_t(delay);
            model.offsets[i] = 0;
            if (!ReadBits(bits, offset))
                return false;
            model.offsets[i] = uint32_t(offset);
        }
    }
    m_BufferingPeriodIndex = m_AccessUnitIndex;
    return true;
}

bool AVCParser::ProcessPicTiming(TrackFragmentBox* /*traf*/, int /*sampleIndex*/)
{
    const avc_seq_parameter_set_data* sps = GetSPS(m_ActiveSpsId);
    if (!sps)
        return false;
    const avc_vui_parameters& vui = sps->vui_parameters;
    const avc_hrd_parameters* hrd = vui.nal_hrd_parameters_present_flag   ? &vui.nal_hrd_parameters
                                    : vui.vcl_hrd_parameters_present_flag ? &vui.vcl_hrd_parameters
                                                                          : nullptr;
    if (hrd) {
        if (!ReadBits(hrd->cpb_removal_delay_length_minus1 + 1u, m_CpbRemovalDelay) ||
            !ReadBits(hrd->dpb_output_delay_length_minus1 + 1u, m_DpbOutputDelay))
            return false;
    }
    if (!vui.pic_struct_present_flag)
        return true;
    uint64_t value = 0;
    if (!ReadBits(4, value))
        return false;
    m_PicStruct = uint8_t(value);
    const unsigned timeOffsetLength = hrd ? hrd->time_offset_length : 24;
    for (unsigned i = 0; i < CLOCK_TIMESTAMPS[m_PicStruct]; ++i) {
        uint64_t flag = 0;
        if (!ReadBits(1, flag))
            return false;
        if (!flag)
            continue;
        // ct_type, nuit_field_based_flag, counting_type, full_timestamp_flag,
        // discontinuity_flag, cnt_dropped_flag, n_frames.
        uint64_t fullTimestamp = 0;
        if (!ReadBits(2 + 1 + 5, value) || !ReadBits(1, fullTimestamp) || !ReadBits(1 + 1 + 8, value))
            return false;
        if (fullTimestamp) {
            // seconds_value, minutes_value, hours_value.
            if (!ReadBits(6 + 6 + 5, value))
                return false;
        } else {
            // Each of seconds, minutes and hours only when the one before is there.
            uint64_t present = 0;
            if (!ReadBits(1, present))
                return false;
            for (unsigned width : {6u, 6u, 5u}) {
                if (!present)
                    break;
                if (!ReadBits(width, value))
                    return false;
                if (width == 5)
                    break;
                if (!ReadBits(1, present))
                    return false;
            }
        }
        if (timeOffsetLength > 0 && !ReadBits(timeOffsetLength, value))
            return false;
    }
    return true;
}
