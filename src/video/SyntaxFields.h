#pragma once

#include <cstdint>

// u(n), ue(v) and se(v) of a stream parser into record fields of any width,
// so that a parameter set's parse reads like its syntax table:
//
//   SyntaxFields<AVCParser> f(*this);
//   if (!f.U(8, sps.profile_idc) || !f.UE(sps.seq_parameter_set_id))
//       return fail();
//
// `Parser` reads through ReadBits (unsigned, uint64_t&),
// ReadUnsignedExpGolombCode (uint64_t&) and ReadSignedExpGolombCode
// (int64_t&), each false once the unit cannot give the value.
// Ceil(Log2(n)) for n >= 1 (0 for n of 0 or 1): the width of a u(v) field
// that indexes n entries.
inline unsigned CeilLog2(uint64_t n)
{
    unsigned bits = 0;
    while (bits < 64 && (uint64_t(1) << bits) < n)
        ++bits;
    return bits;
}

// se(v) from the codeNum k of its ue(v) code (H.264 9.1.1, H.265 9.2.2):
// 1, -1, 2, -2, ... for k = 1, 2, 3, 4, ...
inline int64_t SignedExpGolomb(uint64_t k)
{
    return (k & 1) ? int64_t((k + 1) / 2) : -int64_t(k / 2);
}

template <class Parser>
class SyntaxFields {
public:
    explicit SyntaxFields(Parser& parser) : m_Parser(parser) {}
    template <class T>
    bool U(unsigned n, T& field)
    {
        uint64_t value = 0;
        const bool read = m_Parser.ReadBits(n, value);
        field = static_cast<T>(value);
        return read;
    }
    template <class T>
    bool UE(T& field)
    {
        uint64_t value = 0;
        const bool read = m_Parser.ReadUnsignedExpGolombCode(value);
        field = static_cast<T>(value);
        return read;
    }
    template <class T>
    bool SE(T& field)
    {
        int64_t value = 0;
        const bool read = m_Parser.ReadSignedExpGolombCode(value);
        field = static_cast<T>(value);
        return read;
    }

    // A value coded as bytes that add up, every one 0xFF but the last (the
    // payloadType and payloadSize of an SEI message), kept whole.
    bool FfCoded(uint64_t& value)
    {
        value = 0;
        uint64_t byte = 0;
        do {
            if (!m_Parser.ReadBits(8, byte))
                return false;
            value += byte;
        } while (byte == 0xFF);
        return true;
    }

private:
    Parser& m_Parser;
};
