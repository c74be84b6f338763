#include "core/ExactSum.h"

#include <cmath>
#include <cstring>

namespace {

// The term as mantissa x 2^(shift - 1074): a normal double's stored
// exponent e gives 1.f x 2^(e - 1023) = (2^52 + f) x 2^(e - 1 - 1074); a
// subnormal's is f x 2^-1074.
void Split(double term, uint64_t& mantissa, unsigned& shift)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &term, sizeof bits);
    const unsigned exponent = unsigned(bits >> 52) & 0x7FF;
    mantissa = bits & ((uint64_t(1) << 52) - 1);
    shift = 0;
    if (exponent != 0) {
        mantissa |= uint64_t(1) << 52;
        shift = exponent - 1;
    }
}

}  // namespace

void ExactSum::Add(double term)
{
    Change(term, false);
}

void ExactSum::Subtract(double term)
{
    Change(term, true);
}

void ExactSum::Change(double term, bool subtract)
{
    uint64_t mantissa = 0;
    unsigned shift = 0;
    Split(term, mantissa, shift);
    if (mantissa == 0)
        return;
    // The mantissa's bits in the word they begin in and in the next, and
    // the carry (or borrow) on from there.
    const unsigned offset = shift % 64;
    const uint64_t parts[2] = {mantissa << offset, offset == 0 ? 0 : mantissa >> (64 - offset)};
    uint64_t carry = 0;
    for (size_t limb = shift / 64, i = 0; limb < LIMBS && (i < 2 || carry != 0); ++limb, ++i) {
        const uint64_t part = i < 2 ? parts[i] : 0;
        const uint64_t before = m_Limbs[limb];
        if (subtract) {
            m_Limbs[limb] = before - part - carry;
            carry = part > before || (part == before && carry != 0) ? 1 : 0;
        } else {
            m_Limbs[limb] = before + part + carry;
            carry = m_Limbs[limb] < before || (carry != 0 && m_Limbs[limb] == before) ? 1 : 0;
        }
    }
}

double ExactSum::Value() const
{
    size_t top = LIMBS;
    while (top > 0 && m_Limbs[top - 1] == 0)
        --top;
    if (top == 0)
        return 0.0;
    // The three highest limbs hold the sum to 2^-128 of it; each converts
    // with one rounding and the two additions add two more.
    double value = 0.0;
    for (size_t i = top; i > 0 && i + 3 > top; --i)
        value += std::ldexp(double(m_Limbs[i - 1]), int(64 * (i - 1)) - 1074);
    return value;
}
