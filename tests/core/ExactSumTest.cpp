#include "core/ExactSum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Terms that doubles cannot sum without losing one to another, added and
// some taken away again: what is left is the sum of the others, exactly
// wherever that sum is a double.
TEST(ExactSumTest, TermsTakenAwayLeaveNoTrace)
{
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The last bit of one 64-bit word of the sum and the first of the next.
    const double wordEnd = std::ldexp(double((uint64_t(1) << 53) - 1), 11 - 1074);
    const struct {
        const char* name;
        std::vector<double> added;
        std::vector<double> takenAway;
        double sum;
    } cases[] = {
        {"nothing", {}, {}, 0.0},
        {"a large term between small ones", {0.5, 1e20, 0.25}, {1e20}, 0.75},
        {"a small term beside a large one", {1e20, 1.0, 1e-300}, {1e20, 1e-300}, 1.0},
        {"all taken away", {1.0 / 3, 2.0 / 3, 1e-310}, {2.0 / 3, 1e-310, 1.0 / 3}, 0.0},
        {"subnormal terms", {tiny, tiny, tiny, 0.0}, {}, 3 * tiny},
        {"a carry from one word to the next", {wordEnd, wordEnd}, {}, 2 * wordEnd},
        {"a borrow from the next word", {2 * wordEnd}, {wordEnd}, wordEnd},
        {"the largest double", {DBL_MAX, 1.0}, {1.0}, DBL_MAX},
        {"past the largest double", {DBL_MAX, DBL_MAX}, {}, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        ExactSum sum;
        for (double term : c.added)
            sum.Add(term);
        for (double term : c.takenAway)
            sum.Subtract(term);
        EXPECT_EQ(sum.Value(), c.sum) << c.name;
    }
}

// Thousands of terms over the whole range of doubles, added in one order
// and taken away in another, all but one: that one is the sum, to the bit.
TEST(ExactSumTest, OrderOfTermsDoesNotMatter)
{
    std::mt19937_64 random(66);
    std::uniform_real_distribution<double> mantissa(0.5, 1.0);
    std::uniform_int_distribution<int> exponent(-1070, 1000);
    std::vector<double> terms;
    for (int i = 0; i < 5000; ++i)
        terms.push_back(std::ldexp(mantissa(random), exponent(random)));
    ExactSum sum;
    for (double term : terms)
        sum.Add(term);
    const double kept = terms[1234];
    terms.erase(terms.begin() + 1234);
    std::shuffle(terms.begin(), terms.end(), random);
    for (double term : terms)
        sum.Subtract(term);
    EXPECT_EQ(sum.Value(), kept);
    sum.Subtract(kept);
    EXPECT_EQ(sum.Value(), 0.0);
}

// The sum of many terms that each round when added to a double, within the
// bound the value promises of the exact sum.
TEST(ExactSumTest, ValueIsCloseToTheExactSum)
{
    ExactSum sum;
    for (int i = 0; i < 3000; ++i)
        sum.Add(0.1);
    // 3000 x the double nearest 0.1, which lies 2^-57.x above 0.1.
    const long double exact = 3000 * static_cast<long double>(0.1);
    EXPECT_NEAR(sum.Value(), double(exact), double(exact) * 0x1p-50);
}

}  // namespace
