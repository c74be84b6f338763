#pragma once

#include <cstdint>

#include "core/Fraction.h"

// The exact arithmetic of the hypothetical reference decoders of H.264 and
// H.265 (Annex C of both), which derive bit rates, buffer sizes and times the
// same way. Everything is a `Fraction`: times in seconds, sizes in bits.
namespace HrdArithmetic {

// BitRate[SchedSelIdx] = (bit_rate_value_minus1 + 1) * 2^(6 + bit_rate_scale).
// The value is kept whole: for any ue(v) the syntax can carry (below 2^32)
// and a 4-bit scale it stays below 2^53.
inline uint64_t BitRate(uint64_t bitRateValueMinus1, unsigned bitRateScale)
{
    return (bitRateValueMinus1 + 1) << (6 + (bitRateScale & 15));
}

// CpbSize[SchedSelIdx] = (cpb_size_value_minus1 + 1) * 2^(4 + cpb_size_scale).
inline uint64_t CpbSize(uint64_t cpbSizeValueMinus1, unsigned cpbSizeScale)
{
    return (cpbSizeValueMinus1 + 1) << (4 + (cpbSizeScale & 15));
}

// A delay of the 90 kHz clock of the buffering period, in seconds.
inline Fraction Ticks90kHz(uint64_t ticks)
{
    return Fraction(ticks, uint64_t(90000));
}

// The clock tick num_units_in_tick / time_scale; time_scale must not be 0.
inline Fraction ClockTick(uint32_t numUnitsInTick, uint32_t timeScale)
{
    return Fraction(uint64_t(numUnitsInTick), uint64_t(timeScale));
}

// The final arrival time of `bits` that begin to arrive at `initialArrival`
// at `bitRate` bits per second (not 0).
inline Fraction FinalArrivalTime(const Fraction& initialArrival, uint64_t bits, uint64_t bitRate)
{
    return initialArrival + Fraction(bits, bitRate);
}

// The bits of an access unit of `bits` bits, arriving evenly from
// `initialArrival` to `finalArrival`, that are in the buffer at time `t`:
// none before the arrival begins, all once it has ended, and none of an
// access unit of no bits (whose arrival takes no time).
inline Fraction BitsArrivedBy(const Fraction& t, const Fraction& initialArrival, const Fraction& finalArrival,
                              uint64_t bits)
{
    if (!(t > initialArrival) || !(finalArrival > initialArrival))
        return Fraction();
    if (!(t < finalArrival))
        return Fraction(bits);
    return (t - initialArrival) / (finalArrival - initialArrival) * Fraction(bits);
}

}  // namespace HrdArithmetic
