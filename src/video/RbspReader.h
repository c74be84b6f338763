#pragma once

#include <cstdint>

// Reads the raw byte sequence payload of one NAL unit (H.264 and H.265 alike)
// straight from the unit's bytes in the track file: emulation prevention bytes
// (the 0x03 of a 0x000003 sequence) are stepped over as they are met, so no
// unit is ever unescaped, copied or allocated for. Every read is bounded by the
// unit's end: a read past it yields zeros, stops at the end and sets a sticky
// failure flag, as does an Exp-Golomb code longer than 32 bits. The parsers of
// parameter sets, slice headers and SEI read through it and test Failed() to
// tell a unit cut short or corrupt from a good one.
class RbspReader {
public:
    RbspReader() = default;
    // `unit`: the NAL unit's bytes, header included; `fileOffset`: the position
    // of its first byte in the file it came from (for finding offsets).
    RbspReader(const uint8_t* unit, uint64_t size, uint64_t fileOffset = 0)
        : m_Data(unit), m_Size(unit ? size : 0), m_FileOffset(fileOffset)
    {
    }

    // u(n), n from 0 to 64.
    uint64_t Read(unsigned n);
    bool ReadFlag() { return Read(1) != 0; }
    // ue(v) and se(v). A code with more than 31 leading zeros (a value past
    // 32 bits) is refused: 0 is returned and the reader has failed.
    uint32_t ReadUE();
    int32_t ReadSE();
    // Skips n bits of the payload.
    void Skip(uint64_t n);

    // more_rbsp_data(): true while payload bits remain before the
    // rbsp_stop_one_bit, the last 1 bit of the unit before its trailing zero
    // bits and bytes (cabac_zero_words included).
    bool MoreRbspData();
    // byte_aligned(): the cursor stands on a byte boundary of the payload.
    bool ByteAligned() const { return m_Bit == 0; }
    // Moves to the next byte boundary (no move when already on one).
    void AlignByte();

    // A read ran past the unit's end or met an over-long Exp-Golomb code.
    bool Failed() const { return m_Failed; }
    // The leading zero bits of the last Exp-Golomb code refused for its
    // length (32 or more, followed by a 1 bit); 0 while none was.
    uint64_t LongCodeZeros() const { return m_LongCodeZeros; }
    bool AtEnd() const { return m_Index >= m_Size; }
    // Payload bits read so far (emulation prevention bytes not counted).
    uint64_t RbspBitPosition() const { return m_RbspBits; }
    // Position of the byte holding the cursor in the unit's file.
    uint64_t FilePosition() const { return m_FileOffset + m_Index; }
    // Bytes of the unit, emulation prevention bytes included.
    uint64_t Size() const { return m_Size; }
    const uint8_t* Data() const { return m_Data; }

    // Emulation prevention bytes stepped over so far.
    uint64_t EmulationPreventionBytes() const { return m_EmulationBytes; }

    // An emulation prevention byte followed by a byte above 0x03, which no
    // NAL unit may hold (H.264 7.4.1, H.265 7.4.2): true once the reads have
    // reached that byte, which `byte` and `fileOffset` then name. The reads
    // go on past it; the caller decides what the unit is worth.
    bool InvalidEscapeReached(uint8_t& byte, uint64_t& fileOffset) const
    {
        if (!m_HasInvalidEscape || m_Index < m_InvalidEscape || (m_Index == m_InvalidEscape && m_Bit == 0))
            return false;
        byte = m_Data[m_InvalidEscape];
        fileOffset = m_FileOffset + m_InvalidEscape;
        return true;
    }

private:
    void NextByte();
    // The payload bit position of the rbsp_stop_one_bit, found once.
    void FindStopBit();

    const uint8_t* m_Data = nullptr;
    uint64_t m_Size = 0;
    uint64_t m_FileOffset = 0;
    uint64_t m_Index = 0;   // byte holding the cursor
    unsigned m_Bit = 0;     // bits of that byte already read, 0..7
    unsigned m_Zeros = 0;   // zero bytes just before m_Index (capped at 2)
    uint64_t m_RbspBits = 0;
    uint64_t m_EmulationBytes = 0;
    uint64_t m_LongCodeZeros = 0;
    bool m_Failed = false;
    bool m_HasInvalidEscape = false;
    uint64_t m_InvalidEscape = 0;  // index of the first byte after 0x000003 above 0x03
    bool m_StopBitKnown = false;
    bool m_HasStopBit = false;
    uint64_t m_StopBit = 0;  // payload bit position of the rbsp_stop_one_bit
};
