// The hypothetical reference decoder of H.265 Annex C for each access unit
// of an HEVC track, in exact arithmetic: for every delivery schedule
// (SchedSelIdx) of the SPS's HRD parameters (or, with option -e, of the
// level's limits) the access unit's arrival and removal times (C.2.2,
// C.3.2), its output time and picture order count are derived, the CPB is
// filled and emptied, and the conformance tests of C.4 and the profile,
// tier and level tests of Annex A run on the result.
//
// Only the access-unit-based model of a Type II bitstream with the NAL HRD
// parameters is simulated; the model starts at the first access unit that
// carries the buffering period in force and is an IRAP picture, which plays
// the part of access unit 0 of Annex C. It stops for good, with a finding,
// where the room of the run's models ends or it would keep more memory than
// a model may (HrdRoom).

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/Utilities.h"
#include "video/HrdArithmetic.h"
#include "video/HrdRoom.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"
#include "video/hevc/HEVCParser.h"

namespace {

const uint32_t HEVC = fourCC('H', 'E', 'V', 'C');
const uint32_t HRDE = fourCC('H', 'R', 'D', 'E');

bool IsIrap(int64_t type)
{
    return type >= HEVCParser::BLA_W_LP && type <= HEVCParser::RSV_IRAP_VCL23;
}

bool IsIdr(int64_t type)
{
    return type == HEVCParser::IDR_W_RADL || type == HEVCParser::IDR_N_LP;
}

// A picture that can be prevTid0Pic or prevNonDiscardablePic with
// TemporalId 0: not a RASL, RADL or sub-layer non-reference picture.
bool IsNonDiscardable(int64_t type)
{
    switch (type) {
    case HEVCParser::TRAIL_N:
    case HEVCParser::TSA_N:
    case HEVCParser::STSA_N:
    case HEVCParser::RADL_N:
    case HEVCParser::RADL_R:
    case HEVCParser::RASL_N:
    case HEVCParser::RASL_R: return false;
    default: return true;
    }
}

Fraction Ticks(const Fraction& clockTick, const Fraction& count)
{
    return clockTick * count;
}

}  // namespace

bool HEVCParser::SimulateHRD()
{
    const uint64_t n = m_AccessUnitIndex;
    const unsigned long long au = static_cast<unsigned long long>(n);
    const uint64_t at = ReaderPosition();
    if (n == ~uint64_t(0) || m_HrdStopped)
        return false;
    if (m_ActiveSpsId == ~uint64_t(0)) {
        Report(HRDE, 4, SEVERITY_ERROR, at,
               "The value of seq_parameter_set_id was not signaled in a timely manner for AU #%llu", au);
        return false;
    }
    // The slice header has reported a set it could not find.
    const hevc_seq_parameter_set_data* sps = m_ConfigRecord->FindSeqParamSet(int64_t(m_ActiveSpsId));
    if (!sps)
        sps = FindSeqParamSet(m_ActiveSpsId);
    if (!sps)
        return false;
    if (!sps->vui_parameters_present_flag) {
        Report(HRDE, 4, SEVERITY_ERROR, at,
               "VUI Parameters are not available or not signaled in a timely manner for AU #%llu", au);
        return false;
    }
    if (m_ActivePpsId == ~uint64_t(0)) {
        Report(HRDE, 4, SEVERITY_ERROR, at,
               "The value of slice_pic_parameter_set_id not signaled in a timely manner, it is currently unknown at "
               "AU #%llu",
               au);
        return false;
    }
    const hevc_vui_parameters& vui = sps->vui_parameters;
    const hevc_hrd_parameters& hrd = vui.hrd_parameters;
    const bool nalHrd = vui.vui_hrd_parameters_present_flag && hrd.nal_hrd_parameters_present_flag;
    const bool vclHrd = vui.vui_hrd_parameters_present_flag && hrd.vcl_hrd_parameters_present_flag;
    // Picture timing messages come with HRD parameters; without them the
    // model runs (with option -e) on the removal delay of one clock tick.
    if ((nalHrd || vclHrd) && m_PicTiming.m_AccessUnitIndex == ~uint64_t(0)) {
        Report(HRDE, 4, SEVERITY_ERROR, at, "Pic Timing SEI messsage was not signaled in a timely manner for AU #%llu",
               au);
        return false;
    }
    const hevc_pic_parameter_set_data* pps = m_ConfigRecord->FindPicParamSet(int64_t(m_ActivePpsId));
    if (!pps)
        pps = FindPicParamSet(m_ActivePpsId);
    if (!pps)
        return false;

    SetProfileLevel(m_ConfigRecord->general_profile_idc, m_ConfigRecord->general_level_idc);
    if (m_Level == LEVEL_UNDEFINED) {
        Report(HEVC, 11, SEVERITY_ERROR, at,
               "Invalid level specified: %s, general_level_idc (%u) shall be a valueof 30 times a level number in "
               "table A-1",
               LevelString(m_Level), unsigned(m_ConfigRecord->general_level_idc));
        return false;
    }
    if (m_Profile == PROFILE_INVALID) {
        Report(HEVC, 11, SEVERITY_ERROR, at, "Invalid profile specified: %s", ProfileString(m_Profile));
        return false;
    }
    const int8_t row = LimitsRow(*sps);

    m_HighestTid = sps->sps_max_sub_layers_minus1;
    const ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    const bool fallbackGiven = options.m_InitialCpbRemovalDelay != HRD_VALUE_NOT_SET &&
                               options.m_InitialCpbRemovalDelayOffset != HRD_VALUE_NOT_SET;
    const bool hasBp = m_BufferingPeriod.m_AccessUnitIndex == n;

    // The refusals, each given at most once for the track.
    if (!m_HrdNoticeGiven && !nalHrd && !vclHrd && !fallbackGiven) {
        m_HrdNoticeGiven = true;
        Report(HRDE, 2, SEVERITY_WARNING, at,
               "No HRD parameters: nal_hrd_parameters_present_flag is 0, vcl_hrd_parameters_present_flag is 0, and "
               "no HRD paramters specified on command line or in config file.");
        return false;
    }
    // Without a clock tick no time can be derived.
    if (!vui.vui_timing_info_present_flag || vui.vui_num_units_in_tick == 0 || vui.vui_time_scale == 0) {
        if (!m_HrdNoticeGiven) {
            m_HrdNoticeGiven = true;
            Report(HRDE, 2, SEVERITY_WARNING, at,
                   "No clock tick: vui_num_units_in_tick (%u) and vui_time_scale (%u) of the VUI give none",
                   unsigned(vui.vui_num_units_in_tick), unsigned(vui.vui_time_scale));
        }
        return false;
    }
    if (hrd.low_delay_hrd_flag[m_HighestTid] && !m_HrdNoticeGiven) {
        m_HrdNoticeGiven = true;
        Report(HRDE, 1, SEVERITY_WARNING, at,
               "low_delay_hrd_flag[HighestTid] is 1: the conformance tests of a low-delay HRD are not supported");
        return false;
    }
    if (!nalHrd && vclHrd) {
        if (m_HrdNoticeGiven)
            return false;
        m_HrdNoticeGiven = true;
        Report(HRDE, 1, SEVERITY_WARNING, at, "Conformance tests of a Type I bitstream are not yet supported");
        return false;
    }
    const uint32_t maxCPB = GeneralLimits[row].m_MaxCPB;
    const uint32_t maxBR = ProfileLimits[row].m_MaxBR;

    // The buffering data: the latest buffering period message, or the
    // delays of option -e, which make this access unit one of a buffering
    // period.
    if (m_BufferingPeriod.m_AccessUnitIndex == ~uint64_t(0) || (!nalHrd && !vclHrd)) {
        if (!fallbackGiven) {
            if (m_HrdNoticeGiven)
                return false;
            m_HrdNoticeGiven = true;
            Report(HRDE, 2, SEVERITY_WARNING, at,
                   "Buffering Period SEI message not found and no HRD parameters were specified on the command line "
                   "or in the config file, conformance tests will be reduced");
            return false;
        }
        for (unsigned i = 0; i < 32; ++i) {
            m_BufferingPeriod.nal_initial_cpb_removal_delay[i] = options.m_InitialCpbRemovalDelay;
            m_BufferingPeriod.vcl_initial_cpb_removal_delay[i] = options.m_InitialCpbRemovalDelay;
            m_BufferingPeriod.nal_initial_cpb_removal_offset[i] = options.m_InitialCpbRemovalDelayOffset;
            m_BufferingPeriod.vcl_initial_cpb_removal_offset[i] = options.m_InitialCpbRemovalDelayOffset;
        }
        m_BufferingPeriod.m_AccessUnitIndex = n;
    }

    // The model starts at an access unit of a buffering period that is an
    // IRAP picture; until one comes (said once), nothing is simulated.
    const bool first = !m_HrdStarted;
    if (first) {
        const bool startsHere = m_BufferingPeriod.m_AccessUnitIndex == n && IsIrap(m_VclNalUnitType);
        if (!startsHere && !m_HrdStartRefused) {
            m_HrdStartRefused = true;
            if (m_BufferingPeriod.m_AccessUnitIndex != n)
                Report(HRDE, 11, SEVERITY_WARNING, at, "First access unit has no Buffering Period SEI message");
            else
                Report(HEVC, 14, SEVERITY_ERROR, at, "First coded picture shall be an IRAP picture");
        }
        if (!startsHere)
            return false;
        m_HrdStarted = true;
        m_HrdFirstIndex = n;
    }
    const uint64_t cpbCount = hrd.cpb_cnt_minus1[m_HighestTid] + 1;
    // The model stops for good where it keeps more memory than a model may,
    // or where the room of the run's models ends.
    m_HrdStatesUsed = std::max(m_HrdStatesUsed, cpbCount);
    uint64_t held = 0;
    for (uint64_t i = 0; i < m_HrdStatesUsed; ++i)
        held += m_HrdStates[i].HeldBytes();
    if (held > HrdRoom::Run().HeldBytes()) {
        m_HrdStopped = true;
        Report(HRDE, 14, SEVERITY_INFO, at,
               "The HRD model stops at AU #%llu: its SchedSelIdx keep %llu bytes of memory, in their CPBs or for "
               "their output, past the %llu that a model keeps; the conformance tests of the HRD are not made from "
               "this access unit on",
               au, static_cast<unsigned long long>(held),
               static_cast<unsigned long long>(HrdRoom::Run().HeldBytes()));
        return false;
    }
    // The lines of the traces of this access unit are held beside them.
    m_TraceLinesRoom = HrdRoom::Run().HeldBytes() - held;
    if (!HrdRoom::Run().TakeSteps(cpbCount)) {
        m_HrdStopped = true;
        Report(HRDE, 14, SEVERITY_INFO, at,
               "The HRD model stops at AU #%llu: its %llu SchedSelIdx %s; the conformance tests of the HRD are not "
               "made from this access unit on",
               au, static_cast<unsigned long long>(cpbCount), HrdRoom::Run().StepsPast().c_str());
        return false;
    }

    const bool subPicCpbParams =
        (nalHrd || vclHrd) && hrd.sub_pic_hrd_params_present_flag && hrd.sub_pic_cpb_params_in_pic_timing_sei_flag;
    bool noRaslOutputFlag = false;
    if (IsIdr(m_VclNalUnitType) || (m_VclNalUnitType >= BLA_W_LP && m_VclNalUnitType <= BLA_N_LP))
        noRaslOutputFlag = true;
    else if (m_VclNalUnitType >= CRA_NUT && m_VclNalUnitType <= RSV_IRAP_VCL23)
        noRaslOutputFlag = first || m_AuFollowsEndOfSequence;
    // The picture order count is the picture's, whatever the SchedSelIdx.
    UpdatePicOrderCntVal(*sps, noRaslOutputFlag);

    const Fraction clockTick = HrdArithmetic::ClockTick(vui.vui_num_units_in_tick, vui.vui_time_scale);
    const Fraction clockSubTick(uint64_t(vui.vui_num_units_in_tick),
                                uint64_t(hrd.tick_divisor_minus2 + 2u) * vui.vui_time_scale);
    for (uint64_t i = 0; i < cpbCount; ++i)
        SimulateSchedSelIdx(m_HrdStates[i], uint8_t(i), *sps, *pps, hrd, nalHrd, vclHrd, hasBp, first,
                            noRaslOutputFlag, subPicCpbParams, clockTick, clockSubTick, maxBR, maxCPB);
    WriteTraces(cpbCount, first, uint64_t(1000) * maxCPB);
    return true;
}

void HEVCParser::SimulateSchedSelIdx(HRDState& s, uint8_t i, const hevc_seq_parameter_set_data& sps,
                                     const hevc_pic_parameter_set_data& pps, const hevc_hrd_parameters& hrd,
                                     bool nalHrd, bool vclHrd, bool hasBp, bool first, bool noRaslOutputFlag,
                                     bool subPicCpbParams, const Fraction& clockTick, const Fraction& clockSubTick,
                                     uint32_t maxBR, uint32_t maxCPB)
{
    s.m_Index = m_AccessUnitIndex;
    s.m_PicOrderCnt = m_PicOrderCntVal;
    s.m_OutputFlag = m_SliceHeader.pic_output_flag == 1;
    if (first) {
        s.m_CpbFullness = Fraction();
        s.m_Cpb.clear();
    }
    const BitRateAndCpbSize rate = ComputeBitRateAndCPBSize(hrd, i, false, true, maxBR, maxCPB);
    s.m_CpbSize = Fraction(rate.m_CpbSize);
    s.m_BitRate = Fraction(rate.m_BitRate);
    const ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    const unsigned tid = m_HighestTid;
    s.m_CbrFlag = nalHrd   ? hrd.nal_sub_layer_hrd_parameters[tid].cbr_flag[i] != 0
                  : vclHrd ? hrd.vcl_sub_layer_hrd_parameters[tid].cbr_flag[i] != 0
                           : options.m_CbrMode;
    CalcCPBTimes(hrd, s, false, i, true, clockTick);

    // The CPB while the access unit arrives: what leaves it before the
    // arrival begins, then what leaves it during the arrival, when the
    // access unit is partly in, and the access unit whole at its final
    // arrival (C.4 item 2 holds the most of these against the CPB size).
    const uint64_t bits = m_AccessUnitBits;
    s.m_PeakFullness = Fraction();
    s.m_PeakTime = s.m_AuInitialArrivalTime;
    RemoveFromCpb(s, i, s.m_AuInitialArrivalTime, true);
    TraceLine(i, s.m_AuInitialArrivalTime, s.m_CpbFullness, s.m_Cpb.size() + 1, s.m_Index, "AU Initial Arrival");
    RemoveFromCpb(s, i, s.m_AuFinalArrivalTime, false);
    s.m_CpbFullness += Fraction(bits);
    s.m_Size = bits;
    NotePeak(s, s.m_AuFinalArrivalTime, s.m_CpbFullness);

    // C.4 item 8 looks at the pictures before this one in decoding order.
    UpdateMinMaxPicOrderCntVal(s, sps);
    if (s.m_OutputFlag) {
        s.m_OutputTime = s.m_AuCpbRemovalTime + Ticks(clockTick, Fraction(m_PicTiming.pic_dpb_output_delay));
        if (hasBp)
            s.m_OutputTime -= Ticks(clockTick, s.m_DpbDelayOffset);
        s.m_NotYetRemoved.push({s.m_RemovalTime, s.m_OutputTime, s.m_PicOrderCnt});
    }
    s.m_Cpb.push_back({s.m_Index, s.m_RemovalTime, s.m_Size});
    TraceLine(i, s.m_AuFinalArrivalTime, s.m_CpbFullness, s.m_Cpb.size(), s.m_Index, "AU Final Arrival");

    TestProfileConformance(sps, pps);
    TestBitstreamConformance1(s, i, hasBp);
    TestBitstreamConformance2(s);
    TestBitstreamConformance3(s);
    TestTierLevelConformance(s, sps, pps, false);
    TestBitstreamConformance8(s, noRaslOutputFlag);
    TestBitstreamConformance10(s, subPicCpbParams, clockSubTick);
    TraceAccessUnit(i, s);
}

void HEVCParser::NotePeak(HRDState& s, const Fraction& time, const Fraction& fullness)
{
    if (fullness > s.m_PeakFullness) {
        s.m_PeakFullness = fullness;
        s.m_PeakTime = time;
    }
}

void HEVCParser::RemoveFromCpb(HRDState& s, uint8_t i, const Fraction& until, bool inclusive)
{
    // The CPB in decoding order; an access unit whose removal time lies
    // before one ahead of it waits for it, as removals keep that order.
    const uint64_t bits = m_AccessUnitBits;
    while (!s.m_Cpb.empty()) {
        const HRDState::InCpb& oldest = s.m_Cpb.front();
        const Fraction& t = oldest.m_RemovalTime;
        if (inclusive ? !(t <= until) : !(t < until))
            break;
        // The part of the current access unit that has arrived by then.
        const Fraction arrived =
            inclusive ? Fraction()
                      : HrdArithmetic::BitsArrivedBy(t, s.m_AuInitialArrivalTime, s.m_AuFinalArrivalTime, bits);
        const Fraction before = s.m_CpbFullness + arrived;
        const uint64_t count = s.m_Cpb.size() + (inclusive ? 0 : 1);
        if (!inclusive)
            NotePeak(s, t, before);
        TraceLine(i, t, before, count, oldest.m_Index, "AU Initial Removal");
        s.m_CpbFullness -= Fraction(oldest.m_Size);
        TraceLine(i, t, before - Fraction(oldest.m_Size), count - 1, oldest.m_Index, "AU Final Removal");
        s.m_Cpb.pop_front();
    }
}

void HEVCParser::UpdatePicOrderCntVal(const hevc_seq_parameter_set_data& sps, bool noRaslOutputFlag)
{
    // log2_max_pic_order_cnt_lsb_minus4 is at most 12 in a stored SPS.
    m_MaxPicOrderCntLsb = uint64_t(1) << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
    uint64_t lsb = m_SliceHeader.slice_pic_order_cnt_lsb;
    int64_t msb = 0;
    if (IsIdr(m_VclNalUnitType)) {
        m_PrevPicOrderCntLsb = 0;
        m_PrevPicOrderCntMsb = 0;
        lsb = 0;
    } else if (!(IsIrap(m_VclNalUnitType) && noRaslOutputFlag)) {
        m_PrevPicOrderCntLsb = m_PrevTid0PicOrderCntLsb;
        m_PrevPicOrderCntMsb = m_PrevTid0PicOrderCntMsb;
        const uint64_t prevLsb = m_PrevPicOrderCntLsb;
        const uint64_t half = m_MaxPicOrderCntLsb / 2;
        const int64_t max = int64_t(m_MaxPicOrderCntLsb);
        if (lsb < prevLsb && prevLsb - lsb >= half)
            msb = m_PrevPicOrderCntMsb + max;
        else if (lsb > prevLsb && lsb - prevLsb > half)
            msb = m_PrevPicOrderCntMsb - max;
        else
            msb = m_PrevPicOrderCntMsb;
    }
    const int64_t poc = int64_t(lsb) + msb;
    if ((poc < INT32_MIN || poc > INT32_MAX) && Reports().m_PicOrderCntErrors < 10) {
        ++Reports().m_PicOrderCntErrors;
        Report(HEVC, 18, SEVERITY_ERROR, ReaderPosition(),
               "PicOrderCntVal shall be in the range of -2^31 to 2^31-1 inclusive");
    }
    // C.4 item 8 takes in prevTid0Pic of this picture, the one before it.
    m_PicOrderCntValOfPrevTid0 = m_PrevTid0PicOrderCntVal;
    if (m_VclTemporalId == 0 && IsNonDiscardable(m_VclNalUnitType)) {
        m_PrevTid0PicOrderCntLsb = m_SliceHeader.slice_pic_order_cnt_lsb;
        m_PrevTid0PicOrderCntMsb = msb;
        m_PrevTid0PicOrderCntVal = poc;
    }
    m_PicOrderCntVal = poc;
}

void HEVCParser::UpdatePicturesAwaitingOutput(HRDState& s)
{
    const Fraction& t = s.m_AuCpbRemovalTime;
    // Pictures removed from the CPB before t wait for their output from
    // then on; those output before t are done with.
    while (!s.m_NotYetRemoved.empty() && s.m_NotYetRemoved.top().m_RemovalTime < t) {
        const HRDState::Waiting& p = s.m_NotYetRemoved.top();
        if (p.m_OutputTime >= t) {
            s.m_AwaitingOutput.emplace(p.m_OutputTime, p.m_PicOrderCnt);
            s.m_AwaitingOutputPocs.insert(p.m_PicOrderCnt);
        }
        s.m_NotYetRemoved.pop();
    }
    while (!s.m_AwaitingOutput.empty() && s.m_AwaitingOutput.begin()->first < t) {
        s.m_AwaitingOutputPocs.erase(s.m_AwaitingOutputPocs.find(s.m_AwaitingOutput.begin()->second));
        s.m_AwaitingOutput.erase(s.m_AwaitingOutput.begin());
    }
}

bool HEVCParser::UpdateMinMaxPicOrderCntVal(HRDState& s, const hevc_seq_parameter_set_data& sps)
{
    int64_t lowest = s.m_PicOrderCnt;
    int64_t highest = s.m_PicOrderCnt;
    auto takeIn = [&](int64_t poc) {
        lowest = std::min(lowest, poc);
        highest = std::max(highest, poc);
    };
    takeIn(m_PicOrderCntValOfPrevTid0);
    if (const hevc_short_term_ref_pic_set* rps = RpsInUse(sps)) {
        for (uint64_t j = 0; j < rps->NumNegativePics; ++j)
            takeIn(s.m_PicOrderCnt + rps->DeltaPocS0[j]);
        for (uint64_t j = 0; j < rps->NumPositivePics; ++j)
            takeIn(s.m_PicOrderCnt + rps->DeltaPocS1[j]);
    }
    UpdatePicturesAwaitingOutput(s);
    if (!s.m_AwaitingOutputPocs.empty()) {
        takeIn(*s.m_AwaitingOutputPocs.begin());
        takeIn(*s.m_AwaitingOutputPocs.rbegin());
    }
    s.m_MinPicOrderCnt = lowest;
    s.m_MaxPicOrderCnt = highest;
    return true;
}

HEVCParser::BitRateAndCpbSize HEVCParser::ComputeBitRateAndCPBSize(const hevc_hrd_parameters& hrd,
                                                                   uint8_t SchedSelIdx, bool subPicHrd, bool nalHrd,
                                                                   uint32_t maxBR, uint32_t maxCPB)
{
    BitRateAndCpbSize result;
    const unsigned tid = m_HighestTid;
    if (hrd.cpb_cnt_minus1[tid] < SchedSelIdx) {
        Report(HRDE, 11, SEVERITY_ERROR, ReaderPosition(),
               "Shall be true: SchedSelIdx (%d) < hrd.cpb_cnt_minus1[HighestTid] (%llu)", int(SchedSelIdx),
               static_cast<unsigned long long>(hrd.cpb_cnt_minus1[tid]));
        return result;
    }
    if (subPicHrd)
        return result;
    // CpbBrNalFactor and CpbBrVclFactor of the Main profiles.
    const bool present = nalHrd ? hrd.nal_hrd_parameters_present_flag : hrd.vcl_hrd_parameters_present_flag;
    const uint64_t factor = nalHrd ? 1100 : 1000;
    if (!present) {
        result.m_BitRate = factor * maxBR;
        result.m_CpbSize = factor * maxCPB;
        return result;
    }
    const hevc_sub_layer_hrd_parameters& sub =
        nalHrd ? hrd.nal_sub_layer_hrd_parameters[tid] : hrd.vcl_sub_layer_hrd_parameters[tid];
    // The values are exact: the bit rate and size of any value the syntax
    // can carry stay far below 2^64.
    const uint64_t bitRateValueMinus1 = sub.bit_rate_value_minus1[SchedSelIdx];
    const uint64_t cpbSizeValueMinus1 = sub.cpb_size_value_minus1[SchedSelIdx];
    if (bitRateValueMinus1 > 0xFFFFFFFEu)
        Report(HEVC, 17, SEVERITY_ERROR, ReaderPosition(),
               nalHrd ? "BitRate[i] shall be in the range of 0 2^32-2 inclusive"
                      : "BitRate[i] shall be in the range of 0 to 2^32-2 inclusive");
    if (cpbSizeValueMinus1 > 0xFFFFFFFEu)
        Report(HEVC, 17, SEVERITY_ERROR, ReaderPosition(),
               nalHrd ? "CpbSize[i] shall be in the range of 0 2^32-2 inclusive"
                      : "CpbSize[i] shall be in the range of 0 to 2^32-2 inclusive");
    result.m_BitRate = HrdArithmetic::BitRate(bitRateValueMinus1, hrd.bit_rate_scale);
    result.m_CpbSize = HrdArithmetic::CpbSize(cpbSizeValueMinus1, hrd.cpb_size_scale);
    return result;
}

bool HEVCParser::UpdateCPBRemovalDelay(const hevc_hrd_parameters& hrd, HRDState& s)
{
    const bool first = m_HrdFirstIndex == m_AccessUnitIndex;
    s.m_PrevAuCpbRemovalDelayVal = s.m_AuCpbRemovalDelayVal;
    s.m_HasBufferingPeriod = m_BufferingPeriod.m_AccessUnitIndex == m_AccessUnitIndex;
    const Fraction minus1(m_PicTiming.au_cpb_removal_delay_minus1);
    Fraction msb;
    if (first) {
        s.m_AuCpbRemovalDelayVal = Fraction();
    } else {
        if (s.m_PrevHasBufferingPeriod)
            msb = Fraction();
        else if (s.m_PrevAuCpbRemovalDelayMinus1 >= minus1)
            msb = s.m_PrevAuCpbRemovalDelayMsb + Fraction(uint64_t(1) << (hrd.au_cpb_removal_delay_length_minus1 + 1));
        else
            msb = s.m_PrevAuCpbRemovalDelayMsb;
        s.m_AuCpbRemovalDelayVal = msb + minus1 + Fraction(1);
        if (s.m_AuCpbRemovalDelayVal < Fraction(1) || s.m_AuCpbRemovalDelayVal > Fraction(uint64_t(1) << 32))
            Report(HEVC, 16, SEVERITY_ERROR, ReaderPosition(),
                   "AuCpbRemovalDelayVal (%.0f) shall be in range of 1 to 2^32 inclusive",
                   s.m_AuCpbRemovalDelayVal.ToDouble());
    }
    if (m_VclTemporalId == 0 && IsNonDiscardable(m_VclNalUnitType)) {
        s.m_PrevAuCpbRemovalDelayMinus1 = minus1;
        s.m_PrevAuCpbRemovalDelayMsb = msb;
        s.m_PrevHasBufferingPeriod = s.m_HasBufferingPeriod;
    }
    return true;
}

namespace {

// The initial delay and offset of SchedSelIdx i that the access unit uses:
// where the model starts at a BLA picture without leading pictures (and,
// from the VCL parameters, at a CRA or BLA picture with leading pictures)
// whose buffering period carries IRAP parameters, the alternative ones;
// else the ordinary ones.
struct InitialDelays {
    uint64_t m_Delay;
    uint64_t m_Offset;
    bool m_Alternative;
};

InitialDelays ChooseInitialDelays(const hevc_buffering_period& bp, int32_t vclNalUnitType, bool first,
                                  uint8_t i, bool nalHrd)
{
    const bool blaWithoutLeading =
        vclNalUnitType == HEVCParser::BLA_W_RADL || vclNalUnitType == HEVCParser::BLA_N_LP;
    const bool withLeading = vclNalUnitType == HEVCParser::BLA_W_LP || vclNalUnitType == HEVCParser::CRA_NUT;
    const bool alternative =
        first && bp.irap_cpb_params_present_flag && (blaWithoutLeading || (withLeading && !nalHrd));
    if (alternative)
        return {nalHrd ? bp.nal_initial_alt_cpb_removal_delay[i] : bp.vcl_initial_alt_cpb_removal_delay[i],
                nalHrd ? bp.nal_initial_alt_cpb_removal_offset[i] : bp.vcl_initial_alt_cpb_removal_offset[i], true};
    return {nalHrd ? bp.nal_initial_cpb_removal_delay[i] : bp.vcl_initial_cpb_removal_delay[i],
            nalHrd ? bp.nal_initial_cpb_removal_offset[i] : bp.vcl_initial_cpb_removal_offset[i], false};
}

}  // namespace

bool HEVCParser::CalcCPBTimes(const hevc_hrd_parameters& hrd, HRDState& s, bool subPicHrdFlag, uint8_t SchedSelIdx,
                              bool nalHrd, const Fraction& clockTick)
{
    // Decoding units are not modelled: the callers never ask for them.
    if (subPicHrdFlag)
        return true;
    const bool first = m_HrdFirstIndex == m_AccessUnitIndex;
    UpdateCPBRemovalDelay(hrd, s);
    const hevc_buffering_period& bp = m_BufferingPeriod;
    const InitialDelays initial = ChooseInitialDelays(bp, m_VclNalUnitType, first, SchedSelIdx, nalHrd);
    Fraction cpbDelayOffset;
    Fraction dpbDelayOffset;
    if (initial.m_Alternative) {
        cpbDelayOffset = Fraction(bp.cpb_delay_offset);
        dpbDelayOffset = Fraction(bp.dpb_delay_offset);
    }
    s.m_InitCpbRemovalDelay = Fraction(initial.m_Delay);
    s.m_InitCpbRemovalDelayOffset = Fraction(initial.m_Offset);

    s.m_PrevAuNominalRemovalTime = s.m_AuNominalRemovalTime;
    if (first) {
        s.m_AuNominalRemovalTime = HrdArithmetic::Ticks90kHz(initial.m_Delay);
        s.m_BpFirstNominalRemovalTime = s.m_AuNominalRemovalTime;
    } else if (bp.m_AccessUnitIndex == m_AccessUnitIndex) {
        s.m_PrevBpFirstNominalRemovalTime = s.m_BpFirstNominalRemovalTime;
        Fraction baseTime;
        Fraction tmpCpbRemovalDelay;
        if (bp.concatenation_flag) {
            baseTime = s.m_PrevNonDiscardableNominalRemovalTime;
            const double ticks = std::ceil(((s.m_InitCpbRemovalDelay / Fraction(90000) + s.m_AuFinalArrivalTime -
                                             s.m_AuNominalRemovalTime) /
                                            clockTick)
                                               .ToDouble());
            const uint64_t delay = ticks > 0 && ticks < 1.8e19 ? uint64_t(ticks) : 0;
            tmpCpbRemovalDelay = Fraction(std::max<uint64_t>(bp.au_cpb_removal_delay_delta_minus1 + 1, delay));
        } else if (m_PicTiming.au_cpb_removal_delay_minus1 != 0) {
            baseTime = s.m_PrevBpFirstNominalRemovalTime;
            tmpCpbRemovalDelay = s.m_AuCpbRemovalDelayVal;
        } else {
            // A removal delay of one tick to the previous buffering period:
            // taken as one tick after the access unit before.
            baseTime = s.m_PrevBpFirstNominalRemovalTime +
                       Ticks(clockTick, s.m_PrevAuCpbRemovalDelayVal + Fraction(1));
            if (!Reports().m_WarnedCorrection) {
                Reports().m_WarnedCorrection = true;
                Report(HRDE, 11, SEVERITY_ERROR, ReaderPosition(),
                       "Unreasonable au_cpb_removal_delay_minus1 found starting a buffering period, correction "
                       "factors introduced in order to continue");
            }
        }
        s.m_AuNominalRemovalTime = baseTime + Ticks(clockTick, tmpCpbRemovalDelay - cpbDelayOffset);
        s.m_BpFirstNominalRemovalTime = s.m_AuNominalRemovalTime;
        // The offsets of a BLA picture without leading pictures hold for
        // its output time.
        const bool blaWithoutLeading = m_VclNalUnitType == BLA_W_RADL || m_VclNalUnitType == BLA_N_LP;
        cpbDelayOffset = blaWithoutLeading && bp.irap_cpb_params_present_flag ? Fraction(bp.cpb_delay_offset)
                                                                               : Fraction();
        dpbDelayOffset = blaWithoutLeading && bp.irap_cpb_params_present_flag ? Fraction(bp.dpb_delay_offset)
                                                                               : Fraction();
    } else {
        s.m_AuNominalRemovalTime =
            s.m_BpFirstNominalRemovalTime + Ticks(clockTick, s.m_AuCpbRemovalDelayVal - cpbDelayOffset);
    }
    s.m_CpbDelayOffset = cpbDelayOffset;
    s.m_DpbDelayOffset = dpbDelayOffset;
    if (m_VclTemporalId == 0 && IsNonDiscardable(m_VclNalUnitType))
        s.m_PrevNonDiscardableNominalRemovalTime = s.m_AuNominalRemovalTime;

    CalcCPBArrivalTime(s, SchedSelIdx, false, nalHrd);
    s.m_PrevAuCpbRemovalTime = s.m_AuCpbRemovalTime;
    s.m_AuCpbRemovalTime = s.m_AuNominalRemovalTime;
    s.m_RemovalTime = s.m_AuNominalRemovalTime;
    s.m_DuFinalArrivalTime = s.m_AuFinalArrivalTime;
    s.m_DuNominalRemovalTime = s.m_AuNominalRemovalTime;
    s.m_FirstDuNominalRemovalTime = s.m_PrevAuNominalRemovalTime;
    return true;
}

bool HEVCParser::CalcCPBArrivalTime(HRDState& s, uint8_t SchedSelIdx, bool subPicHrdFlag, bool nalHrd)
{
    if (subPicHrdFlag)
        return true;
    const bool first = m_HrdFirstIndex == m_AccessUnitIndex;
    const InitialDelays initial = ChooseInitialDelays(m_BufferingPeriod, m_VclNalUnitType, first, SchedSelIdx, nalHrd);
    s.m_InitCpbRemovalDelay = Fraction(initial.m_Delay);
    s.m_InitCpbRemovalDelayOffset = Fraction(initial.m_Offset);
    Fraction initialArrival;
    if (first) {
        s.m_PrevAuFinalArrivalTime = Fraction();
    } else {
        s.m_PrevAuFinalArrivalTime = s.m_AuFinalArrivalTime;
        if (s.m_CbrFlag) {
            initialArrival = s.m_PrevAuFinalArrivalTime;
        } else {
            const bool bufferingPeriod = m_BufferingPeriod.m_AccessUnitIndex == m_AccessUnitIndex;
            const uint64_t ticks90k = bufferingPeriod ? initial.m_Delay : initial.m_Delay + initial.m_Offset;
            const Fraction earliest = s.m_AuNominalRemovalTime - HrdArithmetic::Ticks90kHz(ticks90k);
            initialArrival = s.m_PrevAuFinalArrivalTime < earliest ? earliest : s.m_PrevAuFinalArrivalTime;
        }
    }
    s.m_AuInitialArrivalTime = initialArrival;
    s.m_InitialArrivalTime = initialArrival;
    // The bit rate is never 0: (bit_rate_value_minus1 + 1) << (6 + scale),
    // or the level's MaxBR times 1100.
    s.m_AuFinalArrivalTime = initialArrival + Fraction(m_AccessUnitBits) / s.m_BitRate;
    s.m_FinalArrivalTime = s.m_AuFinalArrivalTime;
    return true;
}
