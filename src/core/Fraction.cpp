#include "core/Fraction.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/Console.h"

namespace {

using Int = __int128;
using UInt = unsigned __int128;

constexpr UInt INT_MAX_MAGNITUDE = (UInt(1) << 127) - 1;

UInt Magnitude(Int value)
{
    // Through the unsigned type, so that the most negative value has a magnitude too.
    return value < 0 ? UInt(0) - UInt(value) : UInt(value);
}

bool Fits64(UInt value)
{
    return (value >> 64) == 0;
}

bool Fits63(UInt value)
{
    return (value >> 63) == 0;
}

// The greatest common divisor of two 64-bit values by halving and
// subtracting (Stein's), in shifts and subtractions: several times faster
// than the divisions of Euclid's remainders.
uint64_t Gcd64(uint64_t a, uint64_t b)
{
    if (a == 0 || b == 0)
        return a | b;
    const int shift = __builtin_ctzll(a | b);
    a >>= __builtin_ctzll(a);
    do {
        b >>= __builtin_ctzll(b);
        if (a > b)
            std::swap(a, b);
        b -= a;
    } while (b != 0);
    return a << shift;
}

// The greatest common divisor in 64 bits where both values fit (the times
// and bit counts of the buffer models always do): a 128-bit remainder is a
// call into the compiler's library, several times slower.
UInt Gcd(UInt a, UInt b)
{
    if (Fits64(a | b))
        return Gcd64(uint64_t(a), uint64_t(b));
    return CalculateGCD(a, b);
}

// x / m and x % m, in one 64-bit division where x fits.
UInt Quotient(UInt x, UInt m)
{
    return Fits64(x | m) ? UInt(uint64_t(x) / uint64_t(m)) : x / m;
}

uint64_t Remainder(UInt x, uint64_t m)
{
    return Fits64(x) ? uint64_t(x) % m : uint64_t(x % m);
}

// Unsigned 256-bit value, just enough for exact products and sums of 128-bit parts.
struct UInt256 {
    UInt m_High;
    UInt m_Low;
};

UInt256 Multiply(UInt a, UInt b)
{
    const UInt a0 = uint64_t(a), a1 = a >> 64;
    const UInt b0 = uint64_t(b), b1 = b >> 64;
    const UInt p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const UInt middle = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);  // below 3 * 2^64
    UInt256 result;
    result.m_Low = (middle << 64) | uint64_t(p00);
    result.m_High = p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
    return result;
}

int Compare(const UInt256& a, const UInt256& b)
{
    if (a.m_High != b.m_High)
        return a.m_High < b.m_High ? -1 : 1;
    if (a.m_Low != b.m_Low)
        return a.m_Low < b.m_Low ? -1 : 1;
    return 0;
}

UInt256 Add(const UInt256& a, const UInt256& b)
{
    UInt256 sum;
    sum.m_Low = a.m_Low + b.m_Low;
    sum.m_High = a.m_High + b.m_High + (sum.m_Low < a.m_Low ? 1 : 0);
    return sum;
}

// a - b with a >= b.
UInt256 Subtract(const UInt256& a, const UInt256& b)
{
    UInt256 difference;
    difference.m_Low = a.m_Low - b.m_Low;
    difference.m_High = a.m_High - b.m_High - (a.m_Low < b.m_Low ? 1 : 0);
    return difference;
}

// Long division of a 256-bit value by a non-zero 128-bit divisor, a bit at a
// time; only reached when a sum has left the 128-bit range.
UInt256 DivideWithRemainder(const UInt256& dividend, UInt divisor, UInt& remainder)
{
    UInt256 quotient{0, 0};
    UInt r = 0;
    for (int bit = 255; bit >= 0; --bit) {
        const bool carry = (r >> 127) != 0;
        const UInt next = bit >= 128 ? (dividend.m_High >> (bit - 128)) & 1 : (dividend.m_Low >> bit) & 1;
        r = (r << 1) | next;
        if (carry || r >= divisor) {
            r -= divisor;  // wraps back into range when the shifted-out bit was set
            if (bit >= 128)
                quotient.m_High |= UInt(1) << (bit - 128);
            else
                quotient.m_Low |= UInt(1) << bit;
        }
    }
    remainder = r;
    return quotient;
}

std::string ToDecimal(bool negative, UInt magnitude)
{
    char digits[48];
    char* p = digits + sizeof(digits);
    *--p = '\0';
    do {
        *--p = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    return p;
}

}  // namespace

Fraction::Fraction() : m_Numerator(0), m_Denominator(1) {}

Fraction::Fraction(int value) : m_Numerator(value), m_Denominator(1) {}

Fraction::Fraction(unsigned value) : m_Numerator(value), m_Denominator(1) {}

Fraction::Fraction(int64_t value) : m_Numerator(value), m_Denominator(1) {}

Fraction::Fraction(uint64_t value) : m_Numerator(value), m_Denominator(1) {}

Fraction::Fraction(int numerator, int denominator) : Fraction(Int(numerator), Int(denominator)) {}

Fraction::Fraction(unsigned numerator, unsigned denominator) : Fraction(Int(numerator), Int(denominator)) {}

Fraction::Fraction(int64_t numerator, int64_t denominator) : Fraction(Int(numerator), Int(denominator)) {}

Fraction::Fraction(uint64_t numerator, uint64_t denominator) : Fraction(Int(numerator), Int(denominator)) {}

Fraction::Fraction(Int numerator, Int denominator) : m_Numerator(0), m_Denominator(1)
{
    if (denominator == 0) {
        Invalidate("construction", "zero denominator");
        return;
    }
    Assign((numerator < 0) != (denominator < 0), Magnitude(numerator), Magnitude(denominator), "construction");
}

void Fraction::Invalidate(const char* operation, const char* problem)
{
    Console::Print("Internal error: Fraction %s: %s\n", operation, problem);
    m_Numerator = 0;
    m_Denominator = 0;
}

void Fraction::Assign(bool negative, UInt numerator, UInt denominator, const char* operation)
{
    if (numerator == 0) {
        m_Numerator = 0;
        m_Denominator = 1;
        return;
    }
    const UInt g = Gcd(numerator, denominator);
    Store(negative, Quotient(numerator, g), Quotient(denominator, g), operation);
}

void Fraction::Store(bool negative, UInt numerator, UInt denominator, const char* operation)
{
    if (numerator == 0) {
        m_Numerator = 0;
        m_Denominator = 1;
        return;
    }
    // The numerator may reach the most negative 128-bit value; the denominator
    // stays positive.
    const UInt numeratorLimit = INT_MAX_MAGNITUDE + (negative ? 1 : 0);
    if (numerator > numeratorLimit || denominator > INT_MAX_MAGNITUDE) {
        Invalidate(operation, "result does not fit in 128 bits");
        return;
    }
    m_Numerator = negative ? Int(UInt(0) - numerator) : Int(numerator);
    m_Denominator = Int(denominator);
}

void Fraction::Reduce()
{
    if (!IsValid()) {
        m_Numerator = 0;
        return;
    }
    Assign((m_Numerator < 0) != (m_Denominator < 0), Magnitude(m_Numerator), Magnitude(m_Denominator), "reduction");
}

Fraction Fraction::AddOrSubtract(const Fraction& other, bool subtract) const
{
    const char* operation = subtract ? "subtraction" : "addition";
    Fraction result;
    if (!IsValid() || !other.IsValid()) {
        result.m_Denominator = 0;
        return result;
    }
    // a/b + c/d over the smaller common denominator (b/g) * d; the sum can then
    // only share factors with g.
    const UInt b = UInt(m_Denominator), d = UInt(other.m_Denominator);
    if (Fits63(Magnitude(m_Numerator) | b | Magnitude(other.m_Numerator) | d)) {
        // Parts of 63 bits, as the buffer models' times and bit counts have:
        // the cross products and their sum cannot overflow, and every common
        // divisor and division but one is of 64 bits.
        const uint64_t g = Gcd64(uint64_t(b), uint64_t(d));
        const uint64_t bg = uint64_t(b) / g, dg = uint64_t(d) / g;
        const Int left = m_Numerator * Int(dg), right = other.m_Numerator * Int(bg);
        const Int sum = subtract ? left - right : left + right;
        if (sum == 0)
            return result;
        const UInt magnitude = Magnitude(sum);
        const uint64_t g2 = g == 1 ? 1 : Gcd64(Remainder(magnitude, g), g);
        result.Store(sum < 0, Quotient(magnitude, g2), UInt(bg) * (uint64_t(d) / g2), operation);
        return result;
    }
    const UInt g = Gcd(b, d);
    const UInt bg = b / g, dg = d / g;

    Int left, right, sum;
    const bool overflow = __builtin_mul_overflow(m_Numerator, Int(dg), &left) ||
                          __builtin_mul_overflow(other.m_Numerator, Int(bg), &right) ||
                          (subtract ? __builtin_sub_overflow(left, right, &sum)
                                    : __builtin_add_overflow(left, right, &sum));
    bool negative;
    UInt numerator;
    UInt g2;
    if (!overflow) {
        if (sum == 0)
            return result;
        negative = sum < 0;
        const UInt magnitude = Magnitude(sum);
        g2 = Gcd(magnitude, g);
        numerator = magnitude / g2;
    } else {
        // The cross products leave 128 bits; the reduced result may still fit,
        // so do the sum exactly.
        const UInt256 p = Multiply(Magnitude(m_Numerator), dg);
        const UInt256 q = Multiply(Magnitude(other.m_Numerator), bg);
        const bool pNegative = m_Numerator < 0;
        const bool qNegative = (other.m_Numerator < 0) != subtract;
        UInt256 magnitude;
        if (pNegative == qNegative) {
            magnitude = Add(p, q);  // each below 2^254
            negative = pNegative;
        } else {
            const int order = ::Compare(p, q);
            if (order == 0)
                return result;
            magnitude = order > 0 ? Subtract(p, q) : Subtract(q, p);
            negative = order > 0 ? pNegative : qNegative;
        }
        UInt remainder;
        DivideWithRemainder(magnitude, g, remainder);
        g2 = Gcd(remainder, g);
        const UInt256 reduced = DivideWithRemainder(magnitude, g2, remainder);
        if (reduced.m_High != 0) {
            result.Invalidate(operation, "result does not fit in 128 bits");
            return result;
        }
        numerator = reduced.m_Low;
    }
    UInt denominator;
    if (__builtin_mul_overflow(bg, d / g2, &denominator)) {
        result.Invalidate(operation, "result does not fit in 128 bits");
        return result;
    }
    result.Store(negative, numerator, denominator, operation);
    return result;
}

Fraction Fraction::operator+(const Fraction& other) const
{
    return AddOrSubtract(other, false);
}

Fraction Fraction::operator-(const Fraction& other) const
{
    return AddOrSubtract(other, true);
}

Fraction& Fraction::operator+=(const Fraction& other)
{
    *this = AddOrSubtract(other, false);
    return *this;
}

Fraction& Fraction::operator-=(const Fraction& other)
{
    *this = AddOrSubtract(other, true);
    return *this;
}

Fraction Fraction::CancelledProduct(bool negative, UInt a, UInt b, UInt c, UInt d, const char* operation)
{
    // (a/b) * (c/d) with both factors in lowest terms: cancelling across them
    // leaves the product in lowest terms, so it overflows only when the result
    // does not fit.
    Fraction result;
    const UInt g1 = Gcd(a, d), g2 = Gcd(c, b);
    if (Fits64(a | b | c | d)) {
        // Products of two 64-bit values fit.
        result.Store(negative, Quotient(a, g1) * Quotient(c, g2), Quotient(b, g2) * Quotient(d, g1), operation);
        return result;
    }
    UInt numerator, denominator;
    if (__builtin_mul_overflow(a / g1, c / g2, &numerator) || __builtin_mul_overflow(b / g2, d / g1, &denominator)) {
        result.Invalidate(operation, "result does not fit in 128 bits");
        return result;
    }
    result.Store(negative, numerator, denominator, operation);
    return result;
}

Fraction Fraction::operator*(const Fraction& other) const
{
    Fraction result;
    if (!IsValid() || !other.IsValid()) {
        result.m_Denominator = 0;
        return result;
    }
    if (m_Numerator == 0 || other.m_Numerator == 0)
        return result;
    return CancelledProduct((m_Numerator < 0) != (other.m_Numerator < 0), Magnitude(m_Numerator),
                            UInt(m_Denominator), Magnitude(other.m_Numerator), UInt(other.m_Denominator),
                            "multiplication");
}

Fraction Fraction::operator/(const Fraction& other) const
{
    Fraction result;
    if (!IsValid() || !other.IsValid()) {
        result.m_Denominator = 0;
        return result;
    }
    if (other.m_Numerator == 0) {
        result.Invalidate("division", "division by zero");
        return result;
    }
    if (m_Numerator == 0)
        return result;
    // (a/b) / (c/d) = (a/b) * (d/c).
    return CancelledProduct((m_Numerator < 0) != (other.m_Numerator < 0), Magnitude(m_Numerator),
                            UInt(m_Denominator), UInt(other.m_Denominator), Magnitude(other.m_Numerator),
                            "division");
}

int Fraction::Compare(const Fraction& other) const
{
    // Signs first; equal signs compare |a| * d with |c| * b exactly in 256 bits.
    const int sign = m_Numerator < 0 ? -1 : (m_Numerator > 0 ? 1 : 0);
    const int otherSign = other.m_Numerator < 0 ? -1 : (other.m_Numerator > 0 ? 1 : 0);
    if (sign != otherSign)
        return sign < otherSign ? -1 : 1;
    if (sign == 0)
        return 0;
    const UInt a = Magnitude(m_Numerator), b = UInt(m_Denominator);
    const UInt c = Magnitude(other.m_Numerator), d = UInt(other.m_Denominator);
    if (Fits64(a | b | c | d)) {
        const UInt left = a * d, right = c * b;
        const int order = left < right ? -1 : (left > right ? 1 : 0);
        return sign < 0 ? -order : order;
    }
    const int order = ::Compare(Multiply(Magnitude(m_Numerator), UInt(other.m_Denominator)),
                                Multiply(Magnitude(other.m_Numerator), UInt(m_Denominator)));
    return sign < 0 ? -order : order;
}

bool Fraction::operator==(const Fraction& other) const
{
    return IsValid() && other.IsValid() && Compare(other) == 0;
}

bool Fraction::operator!=(const Fraction& other) const
{
    return !(*this == other);
}

bool Fraction::operator<(const Fraction& other) const
{
    return IsValid() && other.IsValid() && Compare(other) < 0;
}

bool Fraction::operator<=(const Fraction& other) const
{
    return IsValid() && other.IsValid() && Compare(other) <= 0;
}

bool Fraction::operator>(const Fraction& other) const
{
    return IsValid() && other.IsValid() && Compare(other) > 0;
}

bool Fraction::operator>=(const Fraction& other) const
{
    return IsValid() && other.IsValid() && Compare(other) >= 0;
}

double Fraction::ToDouble() const
{
    if (!IsValid())
        return std::numeric_limits<double>::quiet_NaN();
    if (m_Numerator == 0)
        return 0.0;
    // Long division, one quotient bit at a time, until the quotient holds 53
    // significant bits; the bits after them are dropped, not rounded. Both parts
    // stay within 2^127, so the exponent always fits a double.
    const UInt n = Magnitude(m_Numerator), d = UInt(m_Denominator);
    if (Fits64(n | d)) {
        // The same 53 bits in one or two divisions: floor(n * 2^s / d) for
        // the s that gives it 53 significant bits, 52 - floor(log2(n / d))
        // or one more. n * 2^s stays below 2^116.
        const int shift = 52 - (63 - __builtin_clzll(uint64_t(n))) + (63 - __builtin_clzll(uint64_t(d)));
        if (shift >= 0) {
            UInt quotient = (n << shift) / d;
            int exponent = -shift;
            if ((quotient >> 52) == 0) {
                quotient = (n << (shift + 1)) / d;
                --exponent;
            }
            const double magnitude = std::ldexp(double(uint64_t(quotient)), exponent);
            return m_Numerator < 0 ? -magnitude : magnitude;
        }
    }
    UInt quotient = n / d;
    UInt remainder = n % d;
    int exponent = 0;
    int bits = 0;
    for (UInt q = quotient; q != 0; q >>= 1)
        ++bits;
    if (bits > 53) {
        exponent = bits - 53;
        quotient >>= exponent;
    } else {
        while (bits < 53) {
            remainder <<= 1;  // remainder < d <= 2^127 - 1: no bit is lost
            quotient <<= 1;
            --exponent;
            if (remainder >= d) {
                remainder -= d;
                quotient |= 1;
            }
            if (quotient != 0)
                ++bits;
        }
    }
    const double magnitude = std::ldexp(double(uint64_t(quotient)), exponent);
    return m_Numerator < 0 ? -magnitude : magnitude;
}

Fraction::Int Fraction::Floor() const
{
    if (!IsValid())
        return 0;
    // Division truncates toward zero; below zero a remainder means one less.
    const Int quotient = m_Numerator / m_Denominator;
    return m_Numerator < 0 && m_Numerator % m_Denominator != 0 ? quotient - 1 : quotient;
}

std::string Fraction::ToString() const
{
    return ToDecimal(m_Numerator < 0, Magnitude(m_Numerator)) + "/" + ToDecimal(false, UInt(m_Denominator));
}
