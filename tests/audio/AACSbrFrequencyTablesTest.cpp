// The SBR frequency band tables that a header selects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/AACSbrFrequencyTables.h"

namespace {

AACSbrFrequencyTables Derive(unsigned start, unsigned stop, unsigned freqScale = 2, unsigned alterScale = 1,
                             unsigned xover = 0, unsigned noiseBands = 2, bool rate44100 = false)
{
    AACSbrFrequencyTables t;
    t.Derive({uint8_t(start), uint8_t(stop), uint8_t(freqScale), uint8_t(alterScale), uint8_t(xover),
              uint8_t(noiseBands)},
             rate44100);
    return t;
}

std::vector<int> Master(const AACSbrFrequencyTables& t)
{
    return std::vector<int>(t.m_FMaster, t.m_FMaster + t.m_NMaster + 1);
}

TEST(AACSbrFrequencyTables, StartAndStopBands)
{
    const struct {
        unsigned start, stop;
        bool rate44100;
        int k0, k2;
    } cases[] = {
        {0, 0, false, 7, 21},     {5, 9, false, 13, 45},   {15, 14, false, 31, 62}, {15, 15, false, 31, 64},
        {0, 13, false, 7, 64},    {0, 14, false, 7, 14},   {0, 15, false, 7, 21},   {5, 9, true, 14, 47},
        {15, 13, true, 32, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.stop));
        const AACSbrFrequencyTables t = Derive(c.start, c.stop, 2, 1, 0, 2, c.rate44100);
        EXPECT_EQ(t.m_K0, c.k0);
        EXPECT_EQ(t.m_K2, c.k2);
    }
}

TEST(AACSbrFrequencyTables, StopStepsFollowTheirFormula)
{
    // k2 - stopMin for bs_stop_freq 0 to 13: the running sum of the sorted
    // steps between round(stopMin * (64 / stopMin)^(i / 13)).
    for (const bool rate44100 : {false, true}) {
        const int stopMin = rate44100 ? 23 : 21;
        std::vector<int> steps;
        for (int i = 0; i < 13; ++i)
            steps.push_back(int(std::lround(stopMin * std::pow(64.0 / stopMin, (i + 1) / 13.0))) -
                            int(std::lround(stopMin * std::pow(64.0 / stopMin, i / 13.0))));
        std::sort(steps.begin(), steps.end());
        int sum = 0;
        for (unsigned stop = 0; stop < 14; ++stop) {
            EXPECT_EQ(Derive(0, stop, 2, 1, 0, 2, rate44100).m_K2, std::min(64, stopMin + sum)) << stop;
            if (stop < 13)
                sum += steps[stop];
        }
    }
}

TEST(AACSbrFrequencyTables, MasterTables)
{
    // Two regions (45 / 13 > 2.2449) at 10 bands per octave, warped above k1.
    const AACSbrFrequencyTables warped = Derive(5, 9);
    EXPECT_EQ(Master(warped), (std::vector<int>{13, 14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 28, 31, 34, 37, 41, 45}));
    EXPECT_EQ(warped.m_NHigh, 16);
    EXPECT_EQ(warped.m_NLow, 8);
    EXPECT_EQ(warped.m_Kx, 13);
    EXPECT_EQ(warped.m_NQ, 4);

    // Two regions from k0 = 16 to 64 at 12 bands per octave: k1 = 32.
    const AACSbrFrequencyTables twelve = Derive(8, 13, 1, 0, 0, 2);
    ASSERT_EQ(twelve.m_K0, 16);
    ASSERT_EQ(twelve.m_K2, 64);
    EXPECT_EQ(twelve.m_NMaster, 24);
    EXPECT_EQ(twelve.m_FMaster[12], 32);
    EXPECT_EQ(twelve.m_FMaster[24], 64);

    // Linear bands of 1 (alter 0) and 2 (alter 1); the rest spread from the top.
    const AACSbrFrequencyTables ones = Derive(2, 0, 0, 0);  // 10 to 21: 10 bands, the last of 2
    EXPECT_EQ(Master(ones), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21}));
    const AACSbrFrequencyTables twos = Derive(0, 1, 0, 1);  // 7 to 23: 16 / 4 + 0.5 → 4 bands twice
    EXPECT_EQ(Master(twos), (std::vector<int>{7, 9, 11, 13, 15, 17, 19, 21, 23}));
    const AACSbrFrequencyTables narrower = Derive(3, 0, 0, 1);  // 11 to 21: 3 bands twice, 12 for 10
    EXPECT_EQ(Master(narrower), (std::vector<int>{11, 12, 13, 15, 17, 19, 21}));
}

TEST(AACSbrFrequencyTables, DerivedTablesAndTheirLimits)
{
    // A crossover band within the master table.
    const AACSbrFrequencyTables crossed = Derive(5, 9, 2, 1, 3);
    EXPECT_EQ(crossed.m_NHigh, 13);
    EXPECT_EQ(crossed.m_NLow, 7);
    EXPECT_EQ(crossed.m_Kx, 16);
    // Past the master table: no high bands, one noise band.
    const AACSbrFrequencyTables past = Derive(15, 0, 0, 0, 7);  // k0 31 > k2 21: no master band
    EXPECT_EQ(past.m_NMaster, 0);
    EXPECT_EQ(past.m_NHigh, 0);
    EXPECT_EQ(past.m_NLow, 0);
    EXPECT_EQ(past.m_NQ, 1);
    // No noise bands asked: one.
    EXPECT_EQ(Derive(5, 9, 2, 1, 0, 0).m_NQ, 1);
    // Every header stays within the tables' bounds.
    for (unsigned start = 0; start < 16; ++start)
        for (unsigned stop = 0; stop < 16; ++stop)
            for (unsigned scale = 0; scale < 4; ++scale)
                for (unsigned alter = 0; alter < 2; ++alter)
                    for (unsigned xover = 0; xover < 8; xover += 7) {
                        const AACSbrFrequencyTables t = Derive(start, stop, scale, alter, xover, 3);
                        ASSERT_LE(t.m_NMaster, AACSbrFrequencyTables::MAX_MASTER_BANDS);
                        ASSERT_GE(t.m_NHigh, 0);
                        ASSERT_LE(t.m_NHigh, t.m_NMaster);
                        ASSERT_GE(t.m_NQ, 1);
                        ASSERT_LE(t.m_NQ, AACSbrFrequencyTables::MAX_MASTER_BANDS);
                    }
}

}  // namespace
