#pragma once

// Writes the NAL units of H.264 and H.265 for the video tests: an RBSP one
// call per syntax element, the NAL unit with its emulation prevention bytes
// put in behind its header, SEI messages with their type and size bytes,
// and length-prefixed samples. The codec writers (AvcWriter.h, HevcWriter.h)
// build their syntax on it.

#include <cstdint>
#include <utility>
#include <vector>

#include "support/ByteWriter.h"

namespace test {

using NalBytes = std::vector<uint8_t>;

// The bits of an RBSP, most significant first.
class RbspWriter {
public:
    RbspWriter& U(uint64_t value, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0;)
            Bit((value >> i) & 1);
        return *this;
    }
    RbspWriter& Flag(bool value) { return U(value ? 1 : 0, 1); }
    // ue(v) of any value below 2^63: leading zeros, a 1, the suffix.
    RbspWriter& UE(uint64_t value)
    {
        const uint64_t code = value + 1;
        unsigned bits = 0;
        while (bits < 64 && (code >> bits) > 1)
            ++bits;
        U(0, bits);
        return U(code, bits + 1);
    }
    RbspWriter& SE(int64_t value) { return UE(value > 0 ? uint64_t(value) * 2 - 1 : uint64_t(-value) * 2); }
    // A code of `zeros` leading zero bits, a 1 and as many suffix bits.
    RbspWriter& LongCode(unsigned zeros)
    {
        U(0, zeros);
        Bit(1);
        return U(0, zeros);
    }
    // rbsp_trailing_bits(): the stop bit and zero bits to the byte's end.
    RbspWriter& Trailing()
    {
        Bit(1);
        return Align();
    }
    RbspWriter& Align()
    {
        while (m_Bits % 8)
            Bit(0);
        return *this;
    }
    RbspWriter& Bytes(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes)
            U(b, 8);
        return *this;
    }
    bool Aligned() const { return m_Bits % 8 == 0; }
    const std::vector<uint8_t>& Data() const { return m_Data; }

private:
    void Bit(uint64_t bit)
    {
        if (m_Bits % 8 == 0)
            m_Data.push_back(0);
        if (bit)
            m_Data.back() |= uint8_t(0x80 >> (m_Bits % 8));
        ++m_Bits;
    }

    std::vector<uint8_t> m_Data;
    uint64_t m_Bits = 0;
};

// The VUI fields that H.264 and H.265 write alike, from aspect_ratio_info
// through chroma_loc_info; `Vui` is either codec's field set.
template <class Vui>
void WriteVuiHead(RbspWriter& w, const Vui& v)
{
    w.Flag(v.aspectRatioIdc.has_value());
    if (v.aspectRatioIdc) {
        w.U(*v.aspectRatioIdc, 8);
        if (*v.aspectRatioIdc == 255)
            w.U(v.sarWidth, 16).U(v.sarHeight, 16);
    }
    w.Flag(v.overscanAppropriate.has_value());
    if (v.overscanAppropriate)
        w.Flag(*v.overscanAppropriate);
    w.Flag(v.videoSignalType);
    if (v.videoSignalType) {
        w.U(v.videoFormat, 3).Flag(v.fullRange).Flag(v.colourDescription);
        if (v.colourDescription)
            w.U(v.colourPrimaries, 8).U(v.transferCharacteristics, 8).U(v.matrixCoefficients, 8);
    }
    w.Flag(v.chromaLocInfo);
    if (v.chromaLocInfo)
        w.UE(0).UE(0);
}

// A NAL unit: the header bytes, then the RBSP with an emulation prevention
// byte before every 00, 01, 02 or 03 that follows two zero bytes.
inline NalBytes NalUnit(const std::vector<uint8_t>& header, const std::vector<uint8_t>& rbsp)
{
    NalBytes unit = header;
    unsigned zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return unit;
}

// The one-byte header of H.264.
inline NalBytes NalUnit(uint8_t header, const std::vector<uint8_t>& rbsp)
{
    return NalUnit(std::vector<uint8_t>{header}, rbsp);
}

template <class T>
T EntryOf(const std::vector<T>& values, size_t i)
{
    return values.empty() ? T() : values[i < values.size() ? i : values.size() - 1];
}

// The payload bytes of an SEI message written as bits: padded to a byte
// with a 1 bit and zero bits when it does not end on one.
inline std::vector<uint8_t> SeiPayload(RbspWriter w)
{
    if (!w.Aligned())
        w.Trailing();
    return w.Data();
}

// The messages of an SEI NAL unit, (payloadType, payload bytes) in order,
// each after its type and size bytes.
using SeiMessages = std::vector<std::pair<unsigned, std::vector<uint8_t>>>;

inline RbspWriter SeiRbsp(const SeiMessages& messages)
{
    RbspWriter w;
    for (const auto& m : messages) {
        unsigned type = m.first;
        for (; type >= 255; type -= 255)
            w.U(0xFF, 8);
        w.U(type, 8);
        size_t size = m.second.size();
        for (; size >= 255; size -= 255)
            w.U(0xFF, 8);
        w.U(size, 8).Bytes(m.second);
    }
    return w;
}

// A sample: each unit after a big-endian length field of `lengthSize` bytes.
inline std::vector<uint8_t> Sample(const std::vector<NalBytes>& units, unsigned lengthSize = 4)
{
    ByteWriter w;
    for (const NalBytes& unit : units) {
        uint64_t length = unit.size();
        for (unsigned i = lengthSize; i-- > 0;)
            w.U8((length >> (8 * i)) & 0xFF);
        w.Bytes(unit);
    }
    return w.Vector();
}

}  // namespace test
