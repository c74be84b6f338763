#pragma once

#include <cstdint>
#include <string>

// Greatest common divisor by Euclid's remainders. With negative arguments the
// result can be negative; callers that need a positive divisor fix the sign.
// A zero argument gives the other one.
template <typename T>
T CalculateGCD(T a, T b)
{
    T larger = a < b ? b : a;
    T smaller = a < b ? a : b;
    for (;;) {
        if (smaller == 0)
            return larger;
        if constexpr (T(-1) < T(0)) {
            // Any value is a multiple of -1; taking the remainder of the most
            // negative value by -1 would overflow.
            if (smaller == T(-1))
                return smaller;
        }
        const T r = larger % smaller;
        if (r == 0)
            return smaller;
        larger = smaller;
        smaller = r;
    }
}

// An exact rational number for the decoder buffer models, where times and bit
// counts must compare exactly. Every value is kept reduced with the sign on the
// numerator and a positive denominator; zero is 0/1.
//
// A value that cannot be represented (a zero denominator, division by zero, or
// a result beyond 128 bits) is reported once with an "Internal error: " line on
// standard output and becomes invalid. Like a floating-point NaN, an invalid
// value spreads through arithmetic, converts to NaN, and compares false with
// everything except through !=.
class Fraction {
public:
    using Int = __int128;

    Fraction();
    Fraction(int value);
    Fraction(unsigned value);
    Fraction(int64_t value);
    Fraction(uint64_t value);
    Fraction(int numerator, int denominator);
    Fraction(unsigned numerator, unsigned denominator);
    Fraction(int64_t numerator, int64_t denominator);
    Fraction(uint64_t numerator, uint64_t denominator);
    Fraction(Int numerator, Int denominator);

    Fraction operator+(const Fraction& other) const;
    Fraction operator-(const Fraction& other) const;
    Fraction operator*(const Fraction& other) const;
    Fraction operator/(const Fraction& other) const;
    Fraction& operator+=(const Fraction& other);
    Fraction& operator-=(const Fraction& other);

    bool operator==(const Fraction& other) const;
    bool operator!=(const Fraction& other) const;
    bool operator<(const Fraction& other) const;
    bool operator<=(const Fraction& other) const;
    bool operator>(const Fraction& other) const;
    bool operator>=(const Fraction& other) const;

    // The exact quotient cut (not rounded) to the 53 significant bits of a
    // double; NaN for an invalid value.
    double ToDouble() const;
    // The greatest integer not above the value; 0 for an invalid value.
    Int Floor() const;
    // "numerator/denominator" in decimal, e.g. "-3/4"; an invalid value is "0/0".
    std::string ToString() const;
    // Brings the value back to lowest terms with a positive denominator.
    void Reduce();

    bool IsValid() const { return m_Denominator != 0; }

private:
    using UInt = unsigned __int128;

    // Sets the value from a sign and two magnitudes (denominator not zero),
    // reducing them first.
    void Assign(bool negative, UInt numerator, UInt denominator, const char* operation);
    // As Assign, for magnitudes already in lowest terms.
    void Store(bool negative, UInt numerator, UInt denominator, const char* operation);
    void Invalidate(const char* operation, const char* problem);
    Fraction AddOrSubtract(const Fraction& other, bool subtract) const;
    static Fraction CancelledProduct(bool negative, UInt a, UInt b, UInt c, UInt d, const char* operation);
    // -1, 0 or 1; both values valid.
    int Compare(const Fraction& other) const;

    Int m_Numerator;
    Int m_Denominator;  // 0 marks an invalid value
};
