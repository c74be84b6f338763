// The hypothetical reference decoder of H.264 Annex C for each access unit
// of an AVC track, in exact arithmetic: the CPB of every SchedSelIdx of the
// SPS's NAL and VCL HRD parameters (or, without them, a default CPB from the
// media profile and the level) is filled and emptied access unit by access
// unit, and the conformance conditions of C.3 and the level limits of A.3.1
// are tested on the way. The model stops for good, with a finding, where the
// room of the run's models ends or it would keep more memory than a model
// may (HrdRoom).

#include <algorithm>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "video/AVCParser.h"
#include "video/HrdArithmetic.h"
#include "video/HrdRoom.h"

namespace {

const uint32_t AVCE = fourCC('A', 'V', 'C', 'E');

const uint64_t HD_DEFAULT_BIT_RATE = 25000000;
const uint64_t SD_DEFAULT_BIT_RATE = 10000000;

// MaxCPB of H.264 Table A-1 times 1200, the CPB of the default model.
struct DefaultCpbSize {
    uint8_t m_LevelIdc;
    uint64_t m_CpbSize;  // bits
};

// clang-format off
constexpr DefaultCpbSize DEFAULT_CPB_SIZES[] = {
    {9, 420000},
    {10, 210000},
    {11, 600000},
    {12, 1200000},
    {13, 2400000},
    {20, 2400000},
    {21, 4800000},
    {22, 4800000},
    {30, 12000000},
    {31, 16800000},
    {32, 24000000},
    {40, 30000000},
    {41, 75000000},
    {42, 75000000},
    {50, 162000000},
    {51, 288000000},
    {52, 288000000},
};
// clang-format on

// The limits of H.264 Table A-1 and the SliceRate of Table A-4 that the
// level tests use; a SliceRate of 1 where the level has none.
struct LevelLimits {
    uint8_t m_LevelIdc;
    uint8_t m_ConstraintSet3;  // 2: either value
    uint64_t m_MaxMBPS;        // macroblocks per second
    uint64_t m_MinCR;
    uint64_t m_SliceRate;
};

// clang-format off
constexpr LevelLimits LEVEL_LIMITS[] = {
    {9, 2, 1485, 2, 1},
    {10, 2, 1485, 2, 1},
    {11, 1, 1485, 2, 1},     // level 1b
    {11, 0, 3000, 2, 1},
    {12, 2, 6000, 2, 1},
    {13, 2, 11880, 2, 1},
    {20, 2, 11880, 2, 1},
    {21, 2, 19800, 2, 1},
    {22, 2, 20250, 2, 1},
    {30, 2, 40500, 2, 22},
    {31, 2, 108000, 4, 60},
    {32, 2, 216000, 4, 60},
    {40, 2, 245760, 4, 60},
    {41, 2, 245760, 2, 24},
    {42, 2, 522240, 2, 24},
    {50, 2, 589824, 2, 24},
    {51, 2, 983040, 2, 24},
    {52, 2, 2073600, 2, 24},
};
// clang-format on

const DefaultCpbSize* FindDefaultCpbSize(uint8_t levelIdc)
{
    for (const DefaultCpbSize& row : DEFAULT_CPB_SIZES)
        if (row.m_LevelIdc == levelIdc)
            return &row;
    return nullptr;
}

const LevelLimits* FindLevelLimits(uint8_t levelIdc, uint8_t constraintSet3)
{
    for (const LevelLimits& row : LEVEL_LIMITS)
        if (row.m_LevelIdc == levelIdc &&
            (row.m_ConstraintSet3 == 2 || row.m_ConstraintSet3 == (constraintSet3 ? 1 : 0)))
            return &row;
    return nullptr;
}

Fraction Max(const Fraction& a, const Fraction& b)
{
    return a < b ? b : a;
}

}  // namespace

void AVCParser::ReportUnknownLevel(const avc_seq_parameter_set_data& sps, uint64_t at)
{
    // The level is the set's: every access unit that uses the set has it,
    // and a set sent again with every IDR picture is still the same set.
    if (m_UnknownLevels.insert({sps.seq_parameter_set_id, unsigned(sps.level_idc)}).second)
        Report(AVCE, 35, SEVERITY_ERROR, at, "Unknown level_idc: %u", unsigned(sps.level_idc));
}

bool AVCParser::SimulateHRD(bool idrInAccessUnit)
{
    const uint64_t n = m_AccessUnitIndex;
    if (m_HrdStopped)
        return false;
    avc_seq_parameter_set_data* sps = GetSPS(m_ActiveSpsId);
    if (!sps || !sps->vui_parameters_present_flag)
        return false;
    const avc_vui_parameters& vui = sps->vui_parameters;
    const bool nalHrd = vui.nal_hrd_parameters_present_flag != 0;
    const bool vclHrd = vui.vcl_hrd_parameters_present_flag != 0;
    const bool hasHrd = nalHrd || vclHrd;
    const ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    const uint64_t at = m_SampleLastByte;

    // Without HRD parameters, or until the first buffering period, the
    // delays of option -e stand in.
    bool bufferingPeriod = m_BufferingPeriodIndex == n;
    if (!hasHrd || m_BufferingPeriodIndex == ~uint64_t(0)) {
        if (options.m_InitialCpbRemovalDelay == HRD_VALUE_NOT_SET ||
            options.m_InitialCpbRemovalDelayOffset == HRD_VALUE_NOT_SET) {
            if (!m_NoHrdReported) {
                Report(AVCE, 30, SEVERITY_WARNING, at,
                       "Buffering Period SEI message not found and no HRD parameters were specified on the command "
                       "line or in the config file.");
                m_NoHrdReported = true;
            }
            return false;
        }
        for (unsigned i = 0; i < 32; ++i) {
            m_NalInitialCpbRemovalDelay[i] = m_VclInitialCpbRemovalDelay[i] = options.m_InitialCpbRemovalDelay;
            m_NalInitialCpbRemovalDelayOffset[i] = m_VclInitialCpbRemovalDelayOffset[i] =
                options.m_InitialCpbRemovalDelayOffset;
        }
        bufferingPeriod = true;
    }

    // Two clock ticks per access unit since the latest buffering-period
    // access unit before this one.
    uint32_t removalDelay = 0;
    if (n > 0)
        removalDelay = m_PrevAuWasBufferingPeriod ? 2 : m_CpbRemovalDelayTicks + 2;
    if (n > 0 && idrInAccessUnit)
        bufferingPeriod = true;
    if (vui.time_scale == 0)
        return false;

    // The default model: a bit rate by the media profile, a CPB by the level.
    uint64_t defaultBitRate = 0;
    const DefaultCpbSize* defaultCpb = nullptr;
    if (!hasHrd) {
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        if (registry.isProfileType(MediaProfiles::HD_MEDIA_PROFILE))
            defaultBitRate = HD_DEFAULT_BIT_RATE;
        else if (registry.isProfileType(MediaProfiles::SD_MEDIA_PROFILE))
            defaultBitRate = SD_DEFAULT_BIT_RATE;
        else
            return false;
        defaultCpb = FindDefaultCpbSize(sps->level_idc);
        if (!defaultCpb) {
            ReportUnknownLevel(*sps, at);
            return false;
        }
    }

    // The model stops for good where it keeps more memory than a model may,
    // or where the room of the run's models ends: a step for each CPB of the
    // access unit (the default model's one is a NAL one).
    const unsigned nalCpbs = !hasHrd ? 1 : nalHrd ? vui.nal_hrd_parameters.CpbCount() : 0;
    const unsigned vclCpbs = hasHrd && vclHrd ? vui.vcl_hrd_parameters.CpbCount() : 0;
    m_HrdStatesUsed = std::max({m_HrdStatesUsed, nalCpbs, vclCpbs});
    uint64_t held = 0;
    for (unsigned i = 0; i < m_HrdStatesUsed; ++i)
        held += m_NalHrdStates[i].HeldBytes() + m_VclHrdStates[i].HeldBytes();
    if (held > HrdRoom::Run().HeldBytes()) {
        m_HrdStopped = true;
        Report(AVCE, 39, SEVERITY_INFO, at,
               "The HRD model stops at access unit %llu: its CPBs keep %llu bytes of memory, past the %llu that a "
               "model keeps; the conformance conditions and level limits are not tested from this access unit on",
               static_cast<unsigned long long>(n), static_cast<unsigned long long>(held),
               static_cast<unsigned long long>(HrdRoom::Run().HeldBytes()));
        return false;
    }
    const uint64_t steps = nalCpbs + vclCpbs;
    if (!HrdRoom::Run().TakeSteps(steps)) {
        m_HrdStopped = true;
        Report(AVCE, 39, SEVERITY_INFO, at,
               "The HRD model stops at access unit %llu: its %llu CPBs %s; the conformance conditions and level "
               "limits are not tested from this access unit on",
               static_cast<unsigned long long>(n), static_cast<unsigned long long>(steps),
               HrdRoom::Run().StepsPast().c_str());
        return false;
    }

    // The access unit is simulated from here on.
    if (bufferingPeriod)
        m_BufferingPeriodIndex = n;
    m_CpbRemovalDelayTicks = removalDelay;
    // An unknown level leaves the CPB model running without the level tests.
    if (!FindLevelLimits(sps->level_idc, sps->constraint_set3_flag))
        ReportUnknownLevel(*sps, at);
    if (hasHrd) {
        struct Model {
            bool present;
            const avc_hrd_parameters& hrd;
            hrd_state* states;
            const uint32_t* delays;
            const uint32_t* offsets;
            uint64_t auBytesWithPrefixes;
            uint64_t auBytes;
        };
        const Model models[] = {
            {nalHrd, vui.nal_hrd_parameters, m_NalHrdStates, m_NalInitialCpbRemovalDelay,
             m_NalInitialCpbRemovalDelayOffset, m_AuNalBytesWithPrefixes, m_AuNalBytes},
            {vclHrd, vui.vcl_hrd_parameters, m_VclHrdStates, m_VclInitialCpbRemovalDelay,
             m_VclInitialCpbRemovalDelayOffset, m_AuVclBytesWithPrefixes, m_AuVclBytes},
        };
        for (const Model& model : models) {
            if (!model.present)
                continue;
            const avc_hrd_parameters& hrd = model.hrd;
            for (unsigned i = 0; i < hrd.CpbCount(); ++i)
                SimulateHRD(removalDelay, HrdArithmetic::BitRate(hrd.bit_rate_value_minus1[i], hrd.bit_rate_scale),
                            HrdArithmetic::CpbSize(hrd.cpb_size_value_minus1[i], hrd.cpb_size_scale),
                            hrd.cbr_flag[i] != 0, model.states[i], model.delays[i], model.offsets[i],
                            model.auBytesWithPrefixes, model.auBytes, sps);
        }
    } else {
        // Both delay arrays hold the -e values here.
        SimulateHRD(removalDelay, defaultBitRate, defaultCpb->m_CpbSize, options.m_CbrMode, m_NalHrdStates[0],
                    m_VclInitialCpbRemovalDelay[0], m_VclInitialCpbRemovalDelayOffset[0], m_AuNalBytesWithPrefixes,
                    m_AuNalBytes, sps);
    }

    m_PrevAuWasBufferingPeriod = m_BufferingPeriodIndex == n;
    ++m_AccessUnitIndex;
    m_AuVclBytesWithPrefixes = 0;
    m_AuNalBytesWithPrefixes = 0;
    m_AuNalBytes = 0;
    m_AuVclBytes = 0;
    return true;
}

bool AVCParser::SimulateHRD(uint32_t cpbRemovalDelayTicks, uint64_t bitRate, uint64_t cpbSize, bool cbr,
                            hrd_state& state, uint32_t initialCpbRemovalDelay, uint32_t initialCpbRemovalDelayOffset,
                            uint64_t auBytesWithPrefixes, uint64_t auBytes, avc_seq_parameter_set_data* sps)
{
    const uint64_t n = m_AccessUnitIndex;
    const uint64_t at = m_SampleLastByte;
    const bool bufferingPeriod = m_BufferingPeriodIndex == n;
    const avc_vui_parameters& vui = sps->vui_parameters;
    const Fraction cpbBits(cpbSize);

    // Nominal removal time: the initial delay for the first access unit,
    // else clock ticks after the latest buffering-period access unit.
    Fraction removalTime;
    if (n == 0) {
        removalTime = HrdArithmetic::Ticks90kHz(initialCpbRemovalDelay);
        state.m_AnchorRemovalTime = removalTime;
    } else {
        const Fraction tick =
            vui.time_scale ? HrdArithmetic::ClockTick(vui.num_units_in_tick, vui.time_scale) : Fraction();
        removalTime = state.m_AnchorRemovalTime + tick * Fraction(uint64_t(cpbRemovalDelayTicks));
        if (bufferingPeriod)
            state.m_AnchorRemovalTime = removalTime;
    }

    // Arrival: right after the previous access unit with CBR, else not
    // before the initial delay (with its offset outside a buffering period)
    // ahead of the removal time.
    Fraction initialArrival;
    if (n > 0) {
        initialArrival = state.m_PrevFinalArrivalTime;
        if (!cbr) {
            const uint64_t delay = bufferingPeriod ? uint64_t(initialCpbRemovalDelay)
                                                   : uint64_t(initialCpbRemovalDelay) + initialCpbRemovalDelayOffset;
            initialArrival = Max(initialArrival, removalTime - HrdArithmetic::Ticks90kHz(delay));
        }
    }
    const uint64_t bits = 8 * auBytesWithPrefixes;
    const Fraction finalArrival = HrdArithmetic::FinalArrivalTime(initialArrival, bits, bitRate);

    // The earlier access units removed while this one arrives.
    while (!state.m_PendingRemovals.empty() && state.m_PendingRemovals.front().first < finalArrival) {
        const Fraction t = state.m_PendingRemovals.front().first;
        const Fraction fullness =
            state.m_CpbFullness + HrdArithmetic::BitsArrivedBy(t, initialArrival, finalArrival, bits);
        if (fullness > cpbBits)
            Report(AVCE, 32, SEVERITY_ERROR, at,
                   "The CPB shall never overflow: at time %.3f, there were %.3f bits in the CPB of size %.0f",
                   t.ToDouble(), fullness.ToDouble(), cpbBits.ToDouble());
        state.m_CpbFullness -= Fraction(state.m_PendingRemovals.front().second);
        state.m_PendingRemovals.pop_front();
    }
    state.m_CpbFullness += Fraction(bits);
    if (state.m_CpbFullness > cpbBits)
        Report(AVCE, 32, SEVERITY_ERROR, at,
               "The CPB shall never overflow: at time %.3f, there were %.0f bits in the CPB of size %.0f",
               finalArrival.ToDouble(), state.m_CpbFullness.ToDouble(), cpbBits.ToDouble());
    if (removalTime < finalArrival)
        Report(AVCE, 33, SEVERITY_ERROR, at, "The CPB shall never underflow: t sub r,n(n) is less than t sub af(n)");

    // The level limits (A.3.1) and the slices per picture; the access unit
    // is removed at its nominal removal time, so t_r(0) - t_r,n(0) is 0.
    const LevelLimits* limits = FindLevelLimits(sps->level_idc, sps->constraint_set3_flag);
    if (limits) {
        using Int = Fraction::Int;
        const Int heightInMbs = Int(2 - (sps->frame_mbs_only_flag ? 1 : 0)) *
                                Int(sps->pic_height_in_map_units_minus1 + 1) / Int(1 + m_SliceHeader.field_pic_flag);
        const Fraction picSizeInMbs(Int(sps->pic_width_in_mbs_minus1 + 1) * heightInMbs, Int(1));
        const Fraction maxMbps(limits->m_MaxMBPS);
        const Fraction interval = removalTime - state.m_PrevRemovalTime;
        const Fraction firstPicture = Max(picSizeInMbs, fR * maxMbps);
        const Fraction minCr(limits->m_MinCR);
        const Fraction sliceRate(limits->m_SliceRate);
        if (n > 0 && interval < Max(picSizeInMbs / maxMbps, fR))
            Report(AVCE, 34, SEVERITY_ERROR, at, "t sub r,n(n) - t sub r(n-1) >= Max(PicSizeInMbs / MaxMBPS, fR)");
        if (n == 0 && Fraction(auBytes) > Fraction(384) * firstPicture / minCr)
            Report(AVCE, 34, SEVERITY_ERROR, at,
                   "Sum(NumBytesInNALUnit) <= 384 * (Max(PicSizeInMbs, fR * MaxMBPS) + MaxMBPS * (t sub r(0) - t sub "
                   "r,n(0))) / MinCR");
        if (n > 0 && Fraction(auBytes) > Fraction(384) * maxMbps * interval / minCr)
            Report(AVCE, 34, SEVERITY_ERROR, at,
                   "Sum(NumBytesInNALUnit) <= 384 * MaxMBPS * (t sub r(n) - t sub r(n-1)) / MinCR");
        if (sps->profile_idc >= 100) {
            const Fraction slices{uint64_t(m_SliceCount)};
            if (n == 0 && slices > firstPicture / sliceRate)
                Report(AVCE, 34, SEVERITY_ERROR, at,
                       "Number of slices in picture 0 <= (Max(PicSizeInMbs, fR * MaxMBPS) + MaxMBPS * (t sub r(0) - t "
                       "sub r,n(0))) / SliceRate");
            if (n > 0 && slices > maxMbps * interval / sliceRate)
                Report(AVCE, 34, SEVERITY_ERROR, at,
                       "Number of slices in picture n <= MaxMBPS * (t sub r(n) - t sub r(n-1)) / SliceRate");
        }
    }

    state.m_PrevFinalArrivalTime = finalArrival;
    state.m_PrevRemovalTime = removalTime;
    state.m_PendingRemovals.emplace_back(removalTime, bits);
    return limits != nullptr;
}
