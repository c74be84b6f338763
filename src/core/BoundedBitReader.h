#pragma once

#include <cstdint>
#include <cstring>

#include "core/BitPeek.h"

// A bit cursor over one span of bytes that the caller owns (one audio sample,
// one NAL unit's payload, one box's payload), for the parsers of elementary
// streams. Unlike `BitReader`, nothing here counts failures or ends the
// process: a read past the span's end yields zero bits for what is missing,
// leaves the cursor at the end and sets a sticky overrun flag, which the
// parser turns into its own finding ("the sample ends before its field").
// So a stream parser can never read a byte outside its sample, whatever the
// stream says.
//
// Positions are bits from the start of the span; `Base` is the byte offset of
// the span in the file it came from, so findings can name file positions.
class BoundedBitReader {
public:
    BoundedBitReader() = default;
    BoundedBitReader(const uint8_t* data, uint64_t size, uint64_t base = 0)
        : m_Data(data), m_Size(data ? size : 0), m_Base(base)
    {
    }

    const uint8_t* Data() const { return m_Data; }
    uint64_t Size() const { return m_Size; }
    uint64_t Base() const { return m_Base; }

    uint64_t BitPosition() const { return m_BitPosition; }
    uint64_t BytePosition() const { return m_BitPosition >> 3; }
    // The byte holding the cursor, as an offset in the span's file.
    uint64_t FilePosition() const { return m_Base + (m_BitPosition >> 3); }
    uint64_t BitSize() const { return m_Size << 3; }
    uint64_t BitsLeft() const { return BitSize() - m_BitPosition; }
    bool AtEnd() const { return m_BitPosition >= BitSize(); }
    bool IsByteAligned() const { return (m_BitPosition & 7) == 0; }

    // True once any read or skip wanted bits that the span does not hold.
    bool Overrun() const { return m_Overrun; }
    void ClearOverrun() { m_Overrun = false; }
    // How many bits the reads and skips wanted beyond the span's end, all
    // told: BitPosition() + BitsPastEnd() is where the cursor would stand had
    // the span gone on (0 while Overrun() is false).
    uint64_t BitsPastEnd() const { return m_BitsPastEnd; }

    // n bits (0..64), most significant first. Past the end the missing bits
    // read as zero, the cursor stops at the end and Overrun() becomes true.
    uint64_t Read(unsigned n)
    {
        if (n <= 64 && n <= BitsLeft()) {
            const uint64_t value = n ? Peek(m_BitPosition, n) : 0;
            m_BitPosition += n;
            return value;
        }
        return ReadPastEnd(n);
    }
    bool ReadFlag() { return Read(1) != 0; }
    uint8_t ReadByte() { return static_cast<uint8_t>(Read(8)); }

    // The next n bits (0..64) without moving; missing bits read as zero and do
    // not set the flag.
    uint64_t Peek(unsigned n) const
    {
        if (n == 0 || n > 64)
            return 0;
        const uint64_t left = BitsLeft();
        if (n <= left)
            return Peek(m_BitPosition, n);
        return left ? Peek(m_BitPosition, unsigned(left)) << (n - left) : 0;
    }

    // The next 32 bits, the first in the top bit, as Peek(32) gives them but
    // with one load where 8 bytes remain: for table look-ups of codewords,
    // which take what they need from the top.
    uint32_t Peek32() const
    {
        const uint64_t byte = m_BitPosition >> 3;
        if (m_Size - byte >= 8) {
            uint64_t v;
            std::memcpy(&v, m_Data + byte, 8);
            return uint32_t((__builtin_bswap64(v) << (m_BitPosition & 7)) >> 32);
        }
        return uint32_t(Peek(32));
    }

    // Moves n bits on; false (cursor at the end, flag set) when fewer are left.
    bool Skip(uint64_t n)
    {
        if (n <= BitsLeft()) {
            m_BitPosition += n;
            return true;
        }
        AddPastEnd(n - BitsLeft());
        m_BitPosition = BitSize();
        m_Overrun = true;
        return false;
    }
    bool SkipBytes(uint64_t n) { return n <= (UINT64_MAX >> 3) ? Skip(n << 3) : Skip(UINT64_MAX); }

    // Rounds the cursor up to a byte boundary (never past the end).
    void AlignByte()
    {
        const uint64_t aligned = (m_BitPosition + 7) & ~uint64_t(7);
        m_BitPosition = aligned < BitSize() ? aligned : BitSize();
    }

    // Absolute moves inside the span; false and no move past its end.
    bool SetBitPosition(uint64_t bit)
    {
        if (bit > BitSize())
            return false;
        m_BitPosition = bit;
        return true;
    }
    bool SetBytePosition(uint64_t byte) { return byte <= m_Size && SetBitPosition(byte << 3); }

    // An absolute move that a field of the stream asks for (a length that
    // says where the next element starts). Past the span's end the cursor
    // stops at the end and the overrun flag is set, as if the bits up to
    // there had been read: the stream pointed outside its span.
    void MoveTo(uint64_t bit)
    {
        if (!SetBitPosition(bit)) {
            m_BitPosition = BitSize();
            m_Overrun = true;
        }
    }

    // The bytes from the byte holding the cursor, when `length` of them remain;
    // null otherwise.
    const uint8_t* BytesAt(uint64_t byteOffset, uint64_t length) const
    {
        if (byteOffset > m_Size || length > m_Size - byteOffset)
            return nullptr;
        return m_Data + byteOffset;
    }

private:
    // n in 1..64 bits at bit position pos; the caller has checked the bounds.
    uint64_t Peek(uint64_t pos, unsigned n) const { return PeekBitsUnchecked(m_Data, m_Size, pos, n); }

    uint64_t ReadPastEnd(unsigned n)
    {
        m_Overrun = true;
        AddPastEnd(n > BitsLeft() ? n - BitsLeft() : 0);
        if (n > 64)
            n = 64;
        const uint64_t left = BitsLeft();
        const uint64_t value = left ? Peek(m_BitPosition, unsigned(left)) << (n - left) : 0;
        m_BitPosition = BitSize();
        return value;
    }

    void AddPastEnd(uint64_t bits)
    {
        m_BitsPastEnd = bits > UINT64_MAX - m_BitsPastEnd ? UINT64_MAX : m_BitsPastEnd + bits;
    }

    const uint8_t* m_Data = nullptr;
    uint64_t m_Size = 0;
    uint64_t m_Base = 0;
    uint64_t m_BitPosition = 0;
    uint64_t m_BitsPastEnd = 0;
    bool m_Overrun = false;
};
