#pragma once

// Builds binary fixtures in memory the way a byte layout reads: one call per
// field, big-endian integers, MSB-first bit fields and nested boxes whose sizes
// are filled in when the box is closed.
//
//   ByteWriter w;
//   w.Box("moov", [&] {
//       w.FullBox("mvhd", 0, 0, [&] { w.U32(0).U32(0).U32(1000).U32(5000); });
//   });
//   BitReader reader(w.Data(), w.Size());

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

class ByteWriter {
public:
    // Whole bytes. Any pending bit field must be byte-aligned first.
    ByteWriter& U8(uint64_t v) { return Int(v, 1); }
    ByteWriter& U16(uint64_t v) { return Int(v, 2); }
    ByteWriter& U24(uint64_t v) { return Int(v, 3); }
    ByteWriter& U32(uint64_t v) { return Int(v, 4); }
    ByteWriter& U64(uint64_t v) { return Int(v, 8); }
    ByteWriter& U16LE(uint64_t v) { return IntLE(v, 2); }
    ByteWriter& U32LE(uint64_t v) { return IntLE(v, 4); }
    ByteWriter& U64LE(uint64_t v) { return IntLE(v, 8); }

    ByteWriter& Bytes(const std::vector<uint8_t>& bytes)
    {
        RequireAligned();
        m_Data.insert(m_Data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteWriter& Bytes(const void* bytes, size_t n)
    {
        RequireAligned();
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        m_Data.insert(m_Data.end(), p, p + n);
        return *this;
    }
    ByteWriter& Zeros(size_t n)
    {
        RequireAligned();
        m_Data.insert(m_Data.end(), n, 0);
        return *this;
    }
    // Text without terminator; StrZ adds the NUL.
    ByteWriter& Str(const std::string& s) { return Bytes(s.data(), s.size()); }
    ByteWriter& StrZ(const std::string& s) { return Str(s).U8(0); }
    ByteWriter& FourCC(const char* type)
    {
        if (std::strlen(type) != 4)
            throw std::invalid_argument("FourCC needs 4 characters");
        return Bytes(type, 4);
    }

    // n bits (1..64) of v, most significant first.
    ByteWriter& Bits(uint64_t v, unsigned n)
    {
        for (unsigned i = n; i-- > 0;) {
            if (m_BitCount == 0)
                m_Data.push_back(0);
            if ((v >> i) & 1)
                m_Data.back() |= uint8_t(0x80u >> m_BitCount);
            m_BitCount = (m_BitCount + 1) & 7;
        }
        return *this;
    }
    // Pads the current byte with zero bits.
    ByteWriter& Align()
    {
        m_BitCount = 0;
        return *this;
    }

    // Boxes: the 32-bit size is patched when the box closes. A large box writes
    // size 1 and a 64-bit size after the type.
    ByteWriter& BeginBox(const char* type, bool large = false)
    {
        RequireAligned();
        m_Open.push_back({m_Data.size(), large});
        U32(large ? 1 : 0).FourCC(type);
        if (large)
            U64(0);
        return *this;
    }
    ByteWriter& BeginFullBox(const char* type, unsigned version, uint32_t flags, bool large = false)
    {
        BeginBox(type, large);
        return U8(version).U24(flags);
    }
    ByteWriter& EndBox()
    {
        RequireAligned();
        if (m_Open.empty())
            throw std::logic_error("EndBox without BeginBox");
        const Open open = m_Open.back();
        m_Open.pop_back();
        const uint64_t size = m_Data.size() - open.start;
        if (open.large)
            Patch(open.start + 8, size, 8);
        else
            Patch(open.start, size, 4);
        return *this;
    }
    ByteWriter& Box(const char* type, const std::function<void()>& body = {})
    {
        BeginBox(type);
        if (body)
            body();
        return EndBox();
    }
    ByteWriter& FullBox(const char* type, unsigned version, uint32_t flags, const std::function<void()>& body = {})
    {
        BeginFullBox(type, version, flags);
        if (body)
            body();
        return EndBox();
    }

    // Overwrites bytes already written (planted faults: a wrong size, a bad field).
    ByteWriter& Patch(size_t offset, uint64_t v, unsigned bytes)
    {
        if (offset + bytes > m_Data.size())
            throw std::out_of_range("Patch beyond the data");
        for (unsigned i = 0; i < bytes; ++i)
            m_Data[offset + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
        return *this;
    }

    size_t Size() const { return m_Data.size(); }
    // Bits written so far, those of an unfinished byte included.
    uint64_t BitSize() const { return m_BitCount ? (m_Data.size() - 1) * 8 + m_BitCount : m_Data.size() * 8; }
    const uint8_t* Data() const { return m_Data.data(); }
    const std::vector<uint8_t>& Vector() const { return m_Data; }

private:
    struct Open {
        size_t start;
        bool large;
    };
    void RequireAligned() const
    {
        if (m_BitCount != 0)
            throw std::logic_error("byte field written in the middle of a bit field");
    }
    ByteWriter& Int(uint64_t v, unsigned bytes)
    {
        RequireAligned();
        for (unsigned i = 0; i < bytes; ++i)
            m_Data.push_back(uint8_t(v >> (8 * (bytes - 1 - i))));
        return *this;
    }
    ByteWriter& IntLE(uint64_t v, unsigned bytes)
    {
        RequireAligned();
        for (unsigned i = 0; i < bytes; ++i)
            m_Data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }

    std::vector<uint8_t> m_Data;
    std::vector<Open> m_Open;
    unsigned m_BitCount = 0;  // bits used in the last byte; 0 = aligned
};

}  // namespace test
