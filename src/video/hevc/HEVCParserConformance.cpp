// The bitstream conformance tests of H.265 C.4 that the HRD model runs
// after each access unit for each SchedSelIdx: items 1 (initial CPB removal
// delay), 2 (overflow), 3 (underflow), 8 (picture order count span) and 10
// (decoding unit removal delays). Item 5 is the tier and level test; items
// 4, 6, 7 and 9 need nothing that the model keeps. Each item reports at
// most 10 failures in a process, over all its tracks and files.

#include <cmath>

#include "core/Utilities.h"
#include "video/hevc/HEVCParser.h"

namespace {

const uint32_t HRDE = fourCC('H', 'R', 'D', 'E');

const int REPORT_LIMIT = 10;

}  // namespace

bool HEVCParser::BelowReportLimit(unsigned item)
{
    int& count = Reports().m_ConformanceErrors[item];
    if (count >= REPORT_LIMIT)
        return false;
    ++count;
    return true;
}

bool HEVCParser::TestBitstreamConformance1(HRDState& s, uint8_t SchedSelIdx, bool hasBufferingPeriod)
{
    if (Reports().m_ConformanceErrors[1] >= REPORT_LIMIT || !hasBufferingPeriod ||
        m_AccessUnitIndex == m_HrdFirstIndex)
        return true;
    const Fraction deltaTime90k = Fraction(90000) * (s.m_AuNominalRemovalTime - s.m_PrevAuFinalArrivalTime);
    const double delta = deltaTime90k.ToDouble();
    const double ceiling = std::ceil(delta);
    const double floor = std::floor(delta);
    const double initial = s.m_InitCpbRemovalDelay.ToDouble();
    const unsigned long long au = static_cast<unsigned long long>(m_AccessUnitIndex);
    if (!s.m_CbrFlag) {
        if (initial > ceiling && BelowReportLimit(1))
            Report(HRDE, 12, SEVERITY_ERROR, ReaderPosition(),
                   "(1): Shall be true: InitCpbRemovalDelay[%d] (%.0f) <= Ceil(deltaTime90k[%llu]) (%.0f)",
                   int(SchedSelIdx), initial, au, ceiling);
    } else if ((floor > initial || initial > ceiling) && BelowReportLimit(1)) {
        Report(HRDE, 12, SEVERITY_ERROR, ReaderPosition(),
               "(1): Shall be true: Floor(deltaTime90k[%llu]) (%.0f) <= InitCpbRemovalDelay[%d] (%.0f) <= "
               "Ceil(deltaTime90k[%llu]) (%.0f)",
               au, floor, int(SchedSelIdx), initial, au, ceiling);
    }
    return true;
}

bool HEVCParser::TestBitstreamConformance2(HRDState& s)
{
    // The most the CPB held while the access unit arrived: just before each
    // removal during its arrival, and at its final arrival.
    if (s.m_PeakFullness > s.m_CpbSize && BelowReportLimit(2))
        Report(HRDE, 12, SEVERITY_ERROR, ReaderPosition(),
               "(2): The CPB shall never overflow: AU #%llu at time %.5f, there were %.0f bits in the CPB of size %.0f",
               static_cast<unsigned long long>(m_AccessUnitIndex), s.m_PeakTime.ToDouble(),
               s.m_PeakFullness.ToDouble(), s.m_CpbSize.ToDouble());
    return true;
}

bool HEVCParser::TestBitstreamConformance3(HRDState& s)
{
    const unsigned long long au = static_cast<unsigned long long>(m_AccessUnitIndex);
    if (s.m_DuNominalRemovalTime < s.m_DuFinalArrivalTime && BelowReportLimit(3))
        Report(HRDE, 12, SEVERITY_ERROR, ReaderPosition(),
               "(3): CPB underflow encountered: DuNominalRemovalTime(%llu) (%.5f) is less than DuFinalArrivalTime(%llu) "
               "(%.5f)",
               au, s.m_DuNominalRemovalTime.ToDouble(), au, s.m_DuFinalArrivalTime.ToDouble());
    return true;
}

bool HEVCParser::TestBitstreamConformance4(HRDState& /*s*/, bool)
{
    return true;
}

bool HEVCParser::TestBitstreamConformance5(HRDState& s, const hevc_seq_parameter_set_data& sps,
                                           const hevc_pic_parameter_set_data& pps, bool subPicHrd)
{
    TestTierLevelConformance(s, sps, pps, subPicHrd);
    return true;
}

bool HEVCParser::TestBitstreamConformance6(HRDState& /*s*/)
{
    return true;
}

bool HEVCParser::TestBitstreamConformance7(HRDState& /*s*/)
{
    return true;
}

bool HEVCParser::TestBitstreamConformance8(HRDState& s, bool noRaslOutputFlag)
{
    if (m_VclNalUnitType < BLA_W_LP || m_VclNalUnitType > RSV_IRAP_VCL23 || !noRaslOutputFlag)
        return true;
    const int64_t half = int64_t(m_MaxPicOrderCntLsb / 2);
    const int64_t span = s.m_MaxPicOrderCnt - s.m_MinPicOrderCnt;
    if (span >= half && BelowReportLimit(8))
        Report(HRDE, 12, SEVERITY_ERROR, ReaderPosition(),
               "(8): The value of maxPicOrderCnt (%lld) minus minPicOrderCnt (%lld) = %lld shall be less than "
               "MaxPicOrderCntLsb (%llu) / 2 = %lld",
               static_cast<long long>(s.m_MaxPicOrderCnt), static_cast<long long>(s.m_MinPicOrderCnt),
               static_cast<long long>(span), static_cast<unsigned long long>(m_MaxPicOrderCntLsb),
               static_cast<long long>(half));
    return true;
}

bool HEVCParser::TestBitstreamConformance9(HRDState& /*s*/)
{
    return true;
}

bool HEVCParser::TestBitstreamConformance10(HRDState& s, bool subPicCpbParams, const Fraction& clockSubTick)
{
    if (!subPicCpbParams)
        return true;
    // The increments of the picture timing message in force, added up as it
    // was read; with a common increment (du_common_cpb_removal_delay_flag)
    // every decoding unit has that one.
    const hevc_pic_timing& pt = m_PicTiming;
    const Fraction sum =
        pt.du_common_cpb_removal_delay_flag
            ? Fraction(pt.du_common_cpb_removal_delay_increment_minus1 + 1) * Fraction(pt.num_decoding_units_minus1)
            : Fraction(pt.m_DuCpbRemovalDelayIncrementSum);
    const Fraction removalSpan = s.m_AuNominalRemovalTime - s.m_FirstDuNominalRemovalTime;
    if (clockSubTick * sum != removalSpan && BelowReportLimit(10))
        Report(HRDE, 12, SEVERITY_ERROR, ReaderPosition(),
               "(10): Shall be true: ClockSubTick (%.5f) * tmpCpbRemovalDelaySum (%llu) == AuNominalRemovalTime[%llu] "
               "(%.5f) - DuNominalRemovalTime[0] (%.5f)",
               clockSubTick.ToDouble(), static_cast<unsigned long long>(sum.ToDouble()),
               static_cast<unsigned long long>(m_AccessUnitIndex), s.m_AuNominalRemovalTime.ToDouble(),
               s.m_FirstDuNominalRemovalTime.ToDouble());
    return true;
}
