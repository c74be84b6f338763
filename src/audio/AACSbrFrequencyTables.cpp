#include "audio/AACSbrFrequencyTables.h"

#include <algorithm>
#include <cmath>

namespace {

// The start and stop bands of the QMF bank at one SBR sampling rate:
// k0 = startMin + k0_offset[bs_start_freq], k2 = stopMin +
// k2_offset[bs_stop_freq] (up to 64) for bs_stop_freq below 14. k2_offset is
// the running sum of the sorted steps between
// round(stopMin * (64 / stopMin)^(i / 13)), i = 0 to 13.
struct SbrRateTables {
    uint8_t m_StartMin;
    uint8_t m_StopMin;
    int8_t k0_offset[16];
    uint8_t k2_offset[14];
};
// clang-format off
// 48 kHz: SBR over a 24 kHz core.
constexpr SbrRateTables SBR_RATE_48000 = {11, 21, {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20},
                                          {0, 2, 4, 6, 8, 11, 14, 17, 20, 24, 28, 33, 38, 43}};
// 44.1 kHz: SBR over a 22.05 kHz core.
constexpr SbrRateTables SBR_RATE_44100 = {12, 23, {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20},
                                          {0, 2, 4, 6, 8, 11, 14, 17, 20, 24, 28, 32, 36, 41}};
// clang-format on

// Bands per octave by bs_freq_scale 1 to 3.
constexpr int BANDS_PER_OCTAVE[4] = {0, 12, 10, 8};

// Sorted widths of `count` bands spread logarithmically from a to b.
void LogarithmicWidths(int a, int b, int count, int* widths)
{
    const double ratio = double(b) / double(a);
    for (int k = 0; k < count; ++k) {
        const double upper = std::trunc(a * std::pow(ratio, double(float(k + 1) / float(count))) + 0.5);
        const double lower = std::trunc(a * std::pow(ratio, double(float(k) / float(count))) + 0.5);
        widths[k] = int(upper - lower);
    }
    std::sort(widths, widths + count);
}

}  // namespace

void AACSbrFrequencyTables::Derive(const Header& header, bool rate44100)
{
    const SbrRateTables& rate = rate44100 ? SBR_RATE_44100 : SBR_RATE_48000;
    m_K0 = rate.m_StartMin + rate.k0_offset[header.bs_start_freq & 15];
    if (header.bs_stop_freq < 14)
        m_K2 = std::min(64, rate.m_StopMin + rate.k2_offset[header.bs_stop_freq]);
    else if (header.bs_stop_freq == 14)
        m_K2 = std::min(64, 2 * m_K0);
    else
        m_K2 = std::min(64, 3 * m_K0);
    SetMasterFrequencyBandTable(header);
    SetDerivedFrequencyBandTables(header);
}

void AACSbrFrequencyTables::SetMasterFrequencyBandTable(const Header& header)
{
    if (header.bs_freq_scale == 0)
        ComputeFMaster0(header);
    else
        ComputeFMasterNon0(header);
}

void AACSbrFrequencyTables::ComputeFMaster0(const Header& header)
{
    int dk = 1;
    int numBands = 0;
    if (header.bs_alter_scale == 0) {
        numBands = 2 * ((m_K2 - m_K0) / 2);
    } else {
        dk = 2;
        numBands = 2 * int(std::trunc((m_K2 - m_K0) / 4.0 + 0.5));
    }
    // A stop band below the start band leaves no band.
    numBands = std::clamp(numBands, 0, MAX_MASTER_BANDS);
    int widths[MAX_MASTER_BANDS];
    std::fill(widths, widths + numBands, dk);
    // What the equal widths miss of k2 is spread one unit per band: added
    // from the last band down, or taken from the first band up.
    int difference = m_K2 - (m_K0 + numBands * dk);
    for (int k = numBands - 1; difference > 0 && k >= 0; --k, --difference)
        ++widths[k];
    for (int k = 0; difference < 0 && k < numBands; ++k, ++difference)
        --widths[k];
    m_FMaster[0] = m_K0;
    for (int k = 1; k <= numBands; ++k)
        m_FMaster[k] = m_FMaster[k - 1] + widths[k - 1];
    m_NMaster = numBands;
}

void AACSbrFrequencyTables::ComputeFMasterNon0(const Header& header)
{
    const int bands = BANDS_PER_OCTAVE[header.bs_freq_scale & 3];
    const double warp = header.bs_alter_scale ? 1.3 : 1.0;
    const bool twoRegions = float(m_K2) / float(m_K0) > 2.2449f;
    const int k1 = twoRegions ? 2 * m_K0 : m_K2;

    // No bands where the region is empty or inverted.
    auto bandCount = [&](int a, int b, double scale) {
        if (b <= a)
            return 0;
        const double octaves = std::log(double(b) / double(a)) / (2 * std::log(2.0) * scale);
        return std::clamp(2 * int(std::trunc(bands * octaves + 0.5)), 0, MAX_MASTER_BANDS);
    };
    const int numBands0 = bandCount(m_K0, k1, 1.0);
    int widths0[MAX_MASTER_BANDS];
    LogarithmicWidths(m_K0, k1, numBands0, widths0);
    m_FMaster[0] = m_K0;
    for (int k = 1; k <= numBands0; ++k)
        m_FMaster[k] = m_FMaster[k - 1] + widths0[k - 1];
    m_NMaster = numBands0;
    if (!twoRegions)
        return;

    const int numBands1 = std::min(bandCount(k1, m_K2, warp), MAX_MASTER_BANDS - numBands0);
    int widths1[MAX_MASTER_BANDS];
    LogarithmicWidths(k1, m_K2, numBands1, widths1);
    // The upper region's narrowest band is widened up to the lower region's
    // widest, at the cost of its own widest.
    if (numBands0 > 0 && numBands1 > 0 && widths1[0] < widths0[numBands0 - 1]) {
        const int change = std::min(widths0[numBands0 - 1] - widths1[0],
                                    int(std::trunc((widths1[numBands1 - 1] - widths1[0]) * 0.5)));
        widths1[0] += change;
        widths1[numBands1 - 1] -= change;
        std::sort(widths1, widths1 + numBands1);
    }
    for (int k = 0; k < numBands1; ++k)
        m_FMaster[numBands0 + 1 + k] = m_FMaster[numBands0 + k] + widths1[k];
    m_NMaster = numBands0 + numBands1;
}

void AACSbrFrequencyTables::SetDerivedFrequencyBandTables(const Header& header)
{
    // A crossover band past the master table leaves no high band: the
    // stream is wrong, and its frames are read as having no envelope bands.
    const int xover = std::min<int>(header.bs_xover_band, m_NMaster);
    m_NHigh = m_NMaster - xover;
    m_NLow = m_NHigh - m_NHigh / 2;
    for (int i = 0; i <= m_NHigh; ++i)
        m_FTableHigh[i] = m_FMaster[i + xover];
    m_Kx = m_FTableHigh[0];
    m_NQ = 1;
    if (m_Kx > 0 && m_K2 > m_Kx) {
        const float octaves = float(std::log(double(m_K2) / double(m_Kx)) / std::log(2.0));
        m_NQ = std::clamp(int(std::trunc(header.bs_noise_bands * octaves + 0.5)), 1, MAX_MASTER_BANDS);
    }
}
