/*
 * Checks an exact fraction type with 128-bit parts from construction through arithmetic,
 * comparison, conversion to double, floor and text, along with the divisor function beside it.
 * Many tests are tables of named rows that one loop runs, and results are mostly compared through
 * ToString, which shows sign, reduction and validity in one string. Errors are part of the
 * behaviour under test: an impossible result prints a message on standard output and yields an
 * invalid value, so tests capture the output and look at both. Bits and Exact let doubles be
 * judged to the last bit, and a random test holds narrow parts against wide ones.
 */
#include "core/Fraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace {

using Int = Fraction::Int;

// 2^127 itself does not fit in a signed 128-bit integer, so the maximum is put together as 2^126 +
// (2^126 - 1), where no step overflows.
const Int INT128_MAXIMUM = (Int(1) << 126) + ((Int(1) << 126) - 1);  // 2^127 - 1
// Reached by a subtraction, because the magnitude 2^127 has no positive counterpart that could be
// negated.
const Int INT128_MINIMUM = -INT128_MAXIMUM - 1;

uint64_t Bits(double value)
{
    // Comparing the representation makes a difference of one in the last place visible, and tells
    // zero from negative zero, which == on doubles does not.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Runs `action` and returns what it printed on standard output.
std::string Stdout(const std::function<void()>& action)
{
    // A failing EXPECT inside the action prints its report to standard output too, so it lands in
    // the returned text. Captures must not be nested: GoogleTest allows one capture of standard
    // output at a time.
    testing::internal::CaptureStdout();
    action();
    // Text still in the stdio buffer belongs to the action, so it is pushed out while the capture
    // is in place.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(FractionTest, ConstructorsReduceAndKeepTheSignOnTheNumerator)
{
    struct Case {
        const char* name;
        Fraction value;
        const char* text;
    };
    // The rows at the edges matter most. INT128_MINIMUM over -4 must give 2^125, although the
    // numerator's magnitude 2^127 does not fit in Int before reduction. Zero over anything but
    // zero has the single form 0/1, whatever the sign below it.
    const Case cases[] = {
        {"default", Fraction(), "0/1"},
        {"int", Fraction(-7), "-7/1"},
        {"unsigned", Fraction(4294967295u), "4294967295/1"},
        {"int64 minimum", Fraction(std::numeric_limits<int64_t>::min()), "-9223372036854775808/1"},
        {"uint64 maximum", Fraction(std::numeric_limits<uint64_t>::max()), "18446744073709551615/1"},
        {"negative denominator", Fraction(6, -4), "-3/2"},
        {"zero over negative", Fraction(0, -5), "0/1"},
        {"both negative", Fraction(-2, -4), "1/2"},
        {"unsigned pair", Fraction(4000000000u, 3000000000u), "4/3"},
        {"int64 pair", Fraction(int64_t(-9000000000), int64_t(3000000000)), "-3/1"},
        {"uint64 pair", Fraction(std::numeric_limits<uint64_t>::max(), uint64_t(5)), "3689348814741910323/1"},
        {"int128 pair", Fraction(Int(1) << 100, -(Int(1) << 98)), "-4/1"},
        {"most negative numerator", Fraction(INT128_MINIMUM, Int(1)), "-170141183460469231731687303715884105728/1"},
        {"most negative reduced", Fraction(INT128_MINIMUM, Int(-4)), "42535295865117307932921825928971026432/1"},
        {"largest denominator", Fraction(Int(-3), INT128_MAXIMUM), "-3/170141183460469231731687303715884105727"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.ToString(), c.text) << c.name;
        EXPECT_TRUE(c.value.IsValid()) << c.name;
    }
}

TEST(FractionTest, ArithmeticGivesReducedResults)
{
    struct Case {
        const char* name;
        Fraction result;
        const char* text;
    };
    // Worked by hand, 1/6 + 1/10 is 5/30 + 3/30 = 8/30, which reduces to 4/15. In the tick row
    // 900000/90000 is 10, and 10/172 reduces to 5/86.
    const Case cases[] = {
        {"sum over the least common denominator", Fraction(1, 6) + Fraction(1, 10), "4/15"},
        {"difference turns negative", Fraction(1, 2) - Fraction(3, 4), "-1/4"},
        {"sum to zero", Fraction(1, 3) + Fraction(-2, 6), "0/1"},
        {"difference to an integer", Fraction(7, 4) - Fraction(-1, 4), "2/1"},
        {"product", Fraction(2, 3) * Fraction(9, 4), "3/2"},
        {"product with zero", Fraction(0) * Fraction(-9, 4), "0/1"},
        {"product of negatives", Fraction(-2, 3) * Fraction(-3, 2), "1/1"},
        {"quotient by a negative", Fraction(1, 2) / Fraction(-1, 3), "-3/2"},
        {"quotient of negatives", Fraction(-4, 9) / Fraction(-2, 3), "2/3"},
        {"zero divided", Fraction(0) / Fraction(5, 7), "0/1"},
        {"90 kHz ticks", Fraction(uint64_t(900000), uint64_t(90000)) * Fraction(1, 172), "5/86"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.ToString(), c.text) << c.name;

    // The steps build on one another, so the second also proves that the first was stored: 4/15 -
    // 5/15 = -1/15.
    Fraction f(1, 6);
    f += Fraction(1, 10);
    EXPECT_EQ(f.ToString(), "4/15");
    f -= Fraction(1, 3);
    EXPECT_EQ(f.ToString(), "-1/15");
}

TEST(FractionTest, ComparisonsAreExact)
{
    const Fraction third(1, 3);
    EXPECT_TRUE(third == Fraction(2, 6));
    EXPECT_FALSE(third != Fraction(2, 6));
    EXPECT_TRUE(third < Fraction(1, 2));
    EXPECT_TRUE(Fraction(-1, 2) < third);
    EXPECT_TRUE(third <= Fraction(2, 6));
    EXPECT_TRUE(third >= Fraction(2, 6));
    EXPECT_FALSE(third > Fraction(2, 6));
    EXPECT_TRUE(Fraction(-1, 3) > Fraction(-1, 2));
    EXPECT_TRUE(Fraction(0) > Fraction(-1, 2));
    EXPECT_TRUE(Fraction(0) == Fraction(0, -3));

    // Cross products of these need about 254 bits: m/(m-1) = 1 + 1/(m-1) is just
    // below (m-1)/(m-2) = 1 + 1/(m-2).
    const Int m = INT128_MAXIMUM;
    // Neighbouring integers share no factor, so reduction leaves these parts at full width. The
    // cross products are m(m-2) = (m-1)^2 - 1 and (m-1)^2, one apart, so a comparison through
    // doubles or cut-off products would take a and b for equal.
    const Fraction a(m, m - 1), b(m - 1, m - 2);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a > b);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(b > a);
    // Changing both signs turns the order round, so the same pair now has to compare the other
    // way.
    EXPECT_TRUE(Fraction(-m, m - 1) > Fraction(-(m - 1), m - 2));
    // The two lowest integers, -2^127 and -(2^127 - 1). A comparison that negated both sides first
    // would overflow on the left one.
    EXPECT_TRUE(Fraction(INT128_MINIMUM, Int(1)) < Fraction(-m, Int(1)));
}

TEST(FractionTest, CancellingAcrossAvoidsNeedlessOverflow)
{
    const std::string out = Stdout([] {
        const Int big = Int(1) << 120;
        EXPECT_EQ((Fraction(big, Int(3)) * Fraction(Int(3), big)).ToString(), "1/1");
        EXPECT_EQ((Fraction(big, Int(7)) / Fraction(big, Int(5))).ToString(), "5/7");
        // The cross products of these sums leave 128 bits; the reduced results fit.
        const Int m = INT128_MAXIMUM;
        // m is odd, so m/2 is already reduced. Even over the common denominator 2 the numerator is
        // 2m = 2^128 - 2, too wide for Int, and only halving it brings back m.
        EXPECT_EQ((Fraction(m, Int(2)) + Fraction(m, Int(2))).ToString(),
                  "170141183460469231731687303715884105727/1");
        EXPECT_EQ((Fraction(-m, Int(2)) - Fraction(m, Int(2))).ToString(),
                  "-170141183460469231731687303715884105727/1");
        // m leaves 1 when divided by 3 and is odd, so m/6 does not reduce. The sum 2m/6 loses only
        // the factor 2 and ends as m/3.
        EXPECT_EQ((Fraction(m, Int(6)) + Fraction(m, Int(6))).ToString(), "170141183460469231731687303715884105727/3");
        // (2^127 - 1 + 2^127 - 2^101 + 1) / 2^100 = 2^28 - 2
        const Int twoTo100 = Int(1) << 100;
        EXPECT_EQ((Fraction(m, twoTo100) + Fraction(m - (Int(1) << 101) + 2, twoTo100)).ToString(), "268435454/1");
        // -m - 1 is exactly INT128_MINIMUM, the last value that fits. The limit is therefore not
        // symmetric, and a check on the magnitude alone would refuse this result.
        EXPECT_EQ((Fraction(-m, Int(1)) - Fraction(1)).ToString(), "-170141183460469231731687303715884105728/1");
        EXPECT_EQ((Fraction(m, Int(2)) - Fraction(-m, Int(2))).ToString(), "170141183460469231731687303715884105727/1");
        EXPECT_EQ((Fraction(m, Int(2)) + Fraction(-m, Int(2))).ToString(), "0/1");
    });
    // Empty output means that no operation above reported an overflow on its way to a result that
    // fits.
    EXPECT_EQ(out, "");
}

TEST(FractionTest, UnrepresentableResultsAreReportedAndBecomeInvalid)
{
    // Being static, m, p and q can be named in the lambdas below without a capture.
    static constexpr Int m = INT128_MAXIMUM;
    // They differ by 2, so a common factor would have to divide 2, and both are odd. Hence 1/p *
    // 1/q keeps its denominator of about 2^200, and so does 1/p + 1/q, as p + q shares no factor
    // with either.
    static constexpr Int p = (Int(1) << 100) + 1, q = (Int(1) << 100) + 3;  // odd and coprime
    struct Case {
        const char* name;
        // A function rather than a finished value, so that the fraction is made inside Stdout.
        // Built with the table, it would print its message before the capture began.
        std::function<Fraction()> make;
        const char* message;
    };
    // Several rows sit one step past the limit: 2^100 * 2^27 is 2^127, m + 1 is the same, and -m -
    // 2 is one below INT128_MINIMUM. m/3 + m/5 is 8m/15, which shares no factor to cancel, so 8m
    // really is too large.
    const Case cases[] = {
        {"zero denominator", [] { return Fraction(1, 0); },
         "Internal error: Fraction construction: zero denominator\n"},
        {"zero over zero", [] { return Fraction(uint64_t(0), uint64_t(0)); },
         "Internal error: Fraction construction: zero denominator\n"},
        {"negating the most negative value", [] { return Fraction(INT128_MINIMUM, Int(-1)); },
         "Internal error: Fraction construction: result does not fit in 128 bits\n"},
        {"division by zero", [] { return Fraction(1, 2) / Fraction(0); },
         "Internal error: Fraction division: division by zero\n"},
        {"zero divided by zero", [] { return Fraction(0) / Fraction(0, 3); },
         "Internal error: Fraction division: division by zero\n"},
        {"product too large", [] { return Fraction(Int(1) << 100, Int(1)) * Fraction(Int(1) << 27, Int(1)); },
         "Internal error: Fraction multiplication: result does not fit in 128 bits\n"},
        {"product denominator too large", [] { return Fraction(Int(1), p) * Fraction(Int(1), q); },
         "Internal error: Fraction multiplication: result does not fit in 128 bits\n"},
        {"quotient too large", [] { return Fraction(p, Int(1)) / Fraction(Int(1), q); },
         "Internal error: Fraction division: result does not fit in 128 bits\n"},
        {"sum too large", [] { return Fraction(m, Int(1)) + Fraction(1); },
         "Internal error: Fraction addition: result does not fit in 128 bits\n"},
        {"sum too large after exact reduction", [] { return Fraction(m, Int(3)) + Fraction(m, Int(5)); },
         "Internal error: Fraction addition: result does not fit in 128 bits\n"},
        {"sum denominator too large", [] { return Fraction(Int(1), p) + Fraction(Int(1), q); },
         "Internal error: Fraction addition: result does not fit in 128 bits\n"},
        {"difference too large", [] { return Fraction(-m, Int(1)) - Fraction(2); },
         "Internal error: Fraction subtraction: result does not fit in 128 bits\n"},
    };
    for (const Case& c : cases) {
        // Starts as a valid 0/1, so the checks below can pass only if the invalid value was
        // assigned. The whole output is compared, which also rules out a second message.
        Fraction result;
        const std::string out = Stdout([&] { result = c.make(); });
        EXPECT_EQ(out, c.message) << c.name;
        EXPECT_FALSE(result.IsValid()) << c.name;
        EXPECT_TRUE(std::isnan(result.ToDouble())) << c.name;
        EXPECT_EQ(result.ToString(), "0/0") << c.name;
    }
}

TEST(FractionTest, InvalidValuesSpreadSilentlyAndCompareFalse)
{
    Fraction invalid;
    // Making the invalid value prints its message once. That output is swallowed here, so the next
    // capture shows only what using the value prints.
    Stdout([&] { invalid = Fraction(3, 0); });
    const std::string out = Stdout([&] {
        // Invalidity wins on either side and zero does not absorb it: invalid * 0 is invalid, not
        // 0.
        const Fraction results[] = {invalid + 1,  Fraction(1) + invalid, invalid - 1,           invalid * 0,
                                    Fraction(0) * invalid, invalid / 1, Fraction(1) / invalid};
        for (const Fraction& r : results)
            EXPECT_FALSE(r.IsValid());
        Fraction f(1, 2);
        f += invalid;
        EXPECT_FALSE(f.IsValid());
        f = Fraction(1, 2);
        f -= invalid;
        EXPECT_FALSE(f.IsValid());
        f.Reduce();
        EXPECT_FALSE(f.IsValid());
    });
    EXPECT_EQ(out, "");

    const Fraction one(1);
    // The invalid value is also set against itself and, like a NaN, is unequal even then. For
    // callers this means that !(a < b) does not imply a >= b.
    for (const Fraction& other : {one, invalid}) {
        EXPECT_FALSE(invalid == other);
        EXPECT_TRUE(invalid != other);
        EXPECT_FALSE(invalid < other);
        EXPECT_FALSE(invalid <= other);
        EXPECT_FALSE(invalid > other);
        EXPECT_FALSE(invalid >= other);
        EXPECT_FALSE(other == invalid);
        EXPECT_TRUE(other != invalid);
        EXPECT_FALSE(other < invalid);
        EXPECT_FALSE(other >= invalid);
    }
}

TEST(FractionTest, ToDoubleCutsTheExactQuotientAfter53Bits)
{
    const Int m = INT128_MAXIMUM;
    struct Case {
        const char* name;
        Fraction value;
        uint64_t bits;
    };
    // The expected bits can be derived by hand. -2^127 has the exponent 127 + 1023 = 0x47E, and
    // the sign bit makes that 0xC7E. (m-1)/m lies closer to 1 than any double below 1, and the cut
    // gives the largest of those, 0x3FEF and all ones.
    const Case cases[] = {
        // 1/3 and 2/3: the bit after the 53rd is 0, so the cut equals rounding.
        {"1/3", Fraction(1, 3), 0x3FD5555555555555ull},
        {"2/3", Fraction(2, 3), 0x3FE5555555555555ull},
        // 1/10 rounds up to ...9A; cut it stays ...99.
        {"1/10", Fraction(1, 10), 0x3FB9999999999999ull},
        {"-1/10", Fraction(-1, 10), 0xBFB9999999999999ull},
        {"zero", Fraction(), 0x0000000000000000ull},
        {"seven", Fraction(7), 0x401C000000000000ull},
        // 2^64 - 1 needs 64 bits: the cut keeps 53 ones, rounding would give 2^64.
        {"uint64 maximum", Fraction(std::numeric_limits<uint64_t>::max()), 0x43EFFFFFFFFFFFFFull},
        // 2^127 - 1: 53 ones times 2^74.
        {"largest numerator", Fraction(m, Int(1)), 0x47DFFFFFFFFFFFFFull},
        {"most negative numerator", Fraction(INT128_MINIMUM, Int(1)), 0xC7E0000000000000ull},
        // 1/(2^127 - 1) is a hair above 2^-127; the hair is cut away.
        {"smallest magnitude", Fraction(Int(1), m), 0x3800000000000000ull},
        {"near one", Fraction(m - 1, m), 0x3FEFFFFFFFFFFFFFull},
        // 1001/30000 rounds up to ...72.
        {"NTSC frame duration", Fraction(uint64_t(1001), uint64_t(30000)), 0x3FA1156F8C384071ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bits(c.value.ToDouble()), c.bits) << c.name << " gives " << c.value.ToDouble();
    EXPECT_EQ(Fraction(-7, 2).ToDouble(), -3.5);
}

// The value of a double, exactly.
Fraction Exact(double value)
{
    int exponent = 0;
    // frexp gives a magnitude from 0.5 up to 1, so scaling by 2^53 leaves an integer that int64_t
    // holds without loss. For 0.75 the exponent becomes -53 and the result is 0.75 * 2^53 / 2^53 =
    // 3/4. The exponent left over must stay within 126 either way, or the shift leaves Int.
    const double mantissa = std::frexp(value, &exponent);
    const Fraction whole(int64_t(std::ldexp(mantissa, 53)));
    exponent -= 53;
    return exponent >= 0 ? whole * Fraction(Int(1) << exponent, Int(1)) : whole / Fraction(Int(1) << -exponent, Int(1));
}

// Values whose parts fit in 63 or 64 bits, as the times and bit counts of the
// buffer models do, take shorter roads through the arithmetic than wider
// ones. Their results are the exact values that the roads of wide parts give
// (the same values times 2^64, where each operation needs 128 bits, brought
// back), their identities hold up to parts of 63 bits, and their doubles are
// the exact quotients cut after 53 bits, as those of wide parts are.
TEST(FractionTest, PartsOf64BitsGiveTheExactResultsOfWideOnes)
{
    // The fixed seed repeats the same values on each run of a build, so a failure can be
    // reproduced.
    std::mt19937_64 random(20261216);
    // A part of at most `bits` bits, 1 at least where it cannot be 0.
    auto part = [&](unsigned bits, bool zero) -> int64_t {
        // The second shift drops a random number of further bits, so short parts turn up as well
        // as long ones. `bits` must be from 1 to 63: zero would shift by 64, and 64 could make the
        // value negative.
        const int64_t value = int64_t((random() >> (64 - bits)) >> (random() % bits));
        return zero || value != 0 ? value : 1;
    };
    auto value = [&](unsigned bits) {
        const int64_t numerator = part(bits, true);
        return Fraction(Int((random() & 1) ? -numerator : numerator), Int(part(bits, false)));
    };
    // With 31-bit parts, a sum has a numerator below 2 * 2^62 = 2^63. Times 2^64 that stays below
    // 2^127, so the wide road never overflows.
    const Fraction wide(Int(1) << 64, Int(1));
    for (int i = 0; i < 20000; ++i) {
        const Fraction x = value(31), y = value(31);
        SCOPED_TRACE(x.ToString() + " and " + y.ToString());
        const Fraction wx = x * wide, wy = y * wide;
        EXPECT_EQ((x + y).ToString(), ((wx + wy) / wide).ToString());
        EXPECT_EQ((x - y).ToString(), ((wx - wy) / wide).ToString());
        // Only one operand is scaled here and in the quotient. Scaling both would leave a factor
        // of 2^128 in the product and none in the quotient.
        EXPECT_EQ((x * y).ToString(), ((wx * y) / wide).ToString());
        if (y != Fraction()) {
            EXPECT_EQ((x / y).ToString(), ((wx / y) / wide).ToString());
        }
        EXPECT_EQ(x < y, wx < wy);
        EXPECT_EQ(x == y, wx == wy);
        // Dividing by a power of two changes only the exponent, so the 53 bits that were cut must
        // match exactly.
        EXPECT_EQ(Bits(x.ToDouble()), Bits(wx.ToDouble() / std::ldexp(1.0, 64)));
    }
    for (int i = 0; i < 20000; ++i) {
        const Fraction x = value(63), y = value(63);
        SCOPED_TRACE(x.ToString() + " and " + y.ToString());
        // A sum of 63-bit values can have a numerator of 127 bits and a denominator of 126, so the
        // way back to x starts from wide parts even though x is narrow.
        if (const Fraction sum = x + y; sum.IsValid()) {
            EXPECT_EQ((sum - y).ToString(), x.ToString());
        }
        if (const Fraction product = x * y; product.IsValid() && y != Fraction()) {
            EXPECT_EQ((product / y).ToString(), x.ToString());
        }
        EXPECT_EQ(x < y, y > x);
        // The order has to agree with the sign of the exact difference.
        EXPECT_EQ(x < y, (x - y).IsValid() ? x - y < Fraction() : x < y);
        // The double is the value or less than one unit of its last place
        // away from it, toward zero.
        if (x != Fraction()) {
            // The cut goes toward zero, so the bounds are tested on the magnitude. Zero is left
            // out because the next double after it is about 2^-1074, whose denominator Exact could
            // not hold.
            const double cut = std::fabs(x.ToDouble());
            const Fraction magnitude = x < Fraction() ? Fraction() - x : x;
            EXPECT_TRUE(Exact(cut) <= magnitude && magnitude < Exact(std::nextafter(cut, INFINITY))) << cut;
        }
    }
}

TEST(FractionTest, FloorIsTheIntegerAtOrBelow)
{
    struct Case {
        Fraction value;
        Int floor;
    };
    // Floor goes down where integer division goes toward zero: -7/2 gives -4, not -3.
    // INT128_MINIMUM is not a multiple of 3, so its truncated quotient is one too high and the row
    // subtracts 1.
    const Case cases[] = {
        {Fraction(7, 2), 3},
        {Fraction(-7, 2), -4},
        {Fraction(6, 2), 3},
        {Fraction(-6, 2), -3},
        {Fraction(), 0},
        {Fraction(-1, 3), -1},
        {Fraction(INT128_MINIMUM, Int(1)), INT128_MINIMUM},
        {Fraction(INT128_MINIMUM, Int(3)), INT128_MINIMUM / 3 - 1},
        // 853 1/3 cut to 16.16, times 27/32: a hair under 720.
        {Fraction(uint64_t(0x3555555), uint64_t(65536)) * Fraction(27, 32), 719},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.value.Floor() == c.floor) << c.value.ToString();
}

TEST(FractionTest, ToStringWritesTheSignOnTheNumerator)
{
    EXPECT_EQ(Fraction(-3, 4).ToString(), "-3/4");
    EXPECT_EQ(Fraction(3, -4).ToString(), "-3/4");
    // 2^63 is one more than int64_t holds, so the numerator must have been taken as unsigned to
    // print positive.
    EXPECT_EQ(Fraction(uint64_t(1) << 63, uint64_t(3)).ToString(), "9223372036854775808/3");
}

TEST(FractionTest, CalculateGCD)
{
    EXPECT_EQ(CalculateGCD(12, 18), 6);
    EXPECT_EQ(CalculateGCD(18, 12), 6);
    EXPECT_EQ(CalculateGCD(7, 0), 7);
    EXPECT_EQ(CalculateGCD(0, 7), 7);
    EXPECT_EQ(CalculateGCD(17u, 5u), 1u);
    // Signed arguments may give a negative divisor; its magnitude is right.
    EXPECT_EQ(std::abs(CalculateGCD(-6, 4)), 2);
    // The remainder of the lowest value by -1 is undefined in C++, since the quotient 2^127 does
    // not fit, so this pair cannot simply be passed to %.
    EXPECT_EQ(CalculateGCD(INT128_MINIMUM, Int(-1)), Int(-1));
    const unsigned __int128 big = (unsigned __int128)(1) << 127;
    // 2^127 and 3 * 2^124 share 2^124. The top bit is set in the first, so this holds only if the
    // arithmetic stays unsigned.
    EXPECT_TRUE(CalculateGCD(big, (big >> 3) * 3) == big >> 3);
}

}  // namespace
