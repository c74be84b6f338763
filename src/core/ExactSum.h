#pragma once

#include <cstddef>
#include <cstdint>

// A sum of finite, non-negative doubles held exactly, as the whole multiple
// of 2^-1074 (the smallest double) that it is, so that terms may be added
// and taken away again in any order and leave the sum of those that remain,
// without a trace of the others: a running total of doubles would carry the
// rounding of every term that ever passed through it.
//
//   ExactSum sum;
//   sum.Add(0.1);
//   sum.Add(1e20);
//   sum.Subtract(1e20);
//   sum.Value();   // 0.1 exactly
class ExactSum {
public:
    // A finite term, not negative.
    void Add(double term);
    // Takes away a term that was added.
    void Subtract(double term);
    // The sum as a double, within 2^-50 of it relative to it and 2^-1072
    // absolute; infinity where it lies past the doubles' range.
    double Value() const;

private:
    void Change(double term, bool subtract);

    // From 2^-1074 up: the largest double is below 2^1024, and 2^64 of them
    // below 2^1088, some 2,162 bits.
    static constexpr size_t LIMBS = 34;
    uint64_t m_Limbs[LIMBS] = {};
};
