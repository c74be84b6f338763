#include "video/RbspReader.h"

void RbspReader::NextByte()
{
    m_Bit = 0;
    const uint8_t byte = m_Data[m_Index++];
    m_Zeros = byte == 0 ? (m_Zeros < 2 ? m_Zeros + 1 : 2) : 0;
    // 0x000003: the 0x03 was put there so that the payload never looks like a
    // start code; it is not payload.
    if (m_Zeros == 2 && m_Index < m_Size && m_Data[m_Index] == 0x03) {
        ++m_Index;
        ++m_EmulationBytes;
        m_Zeros = 0;
        if (!m_HasInvalidEscape && m_Index < m_Size && m_Data[m_Index] > 0x03) {
            m_HasInvalidEscape = true;
            m_InvalidEscape = m_Index;
        }
    }
}

uint64_t RbspReader::Read(unsigned n)
{
    if (n > 64) {
        m_Failed = true;
        n = 64;
    }
    uint64_t value = 0;
    while (n) {
        if (m_Index >= m_Size) {
            m_Failed = true;
            return n == 64 ? 0 : value << n;
        }
        const unsigned available = 8 - m_Bit;
        const unsigned take = available < n ? available : n;
        const unsigned byte = m_Data[m_Index];
        value = (value << take) | ((byte >> (available - take)) & ((1u << take) - 1));
        m_Bit += take;
        m_RbspBits += take;
        n -= take;
        if (m_Bit == 8)
            NextByte();
    }
    return value;
}

uint32_t RbspReader::ReadUE()
{
    // The zeros are counted to the first 1 bit even past 31, so that a code
    // refused for its length can be told from one cut by the unit's end.
    uint64_t leadingZeros = 0;
    for (;;) {
        if (m_Index >= m_Size) {
            m_Failed = true;
            return 0;
        }
        // Whole zero bytes at once, then the first 1 bit inside a byte.
        const unsigned rest = (m_Data[m_Index] << m_Bit) & 0xFF;
        if (rest == 0) {
            leadingZeros += 8 - m_Bit;
            m_RbspBits += 8 - m_Bit;
            NextByte();
        } else {
            const unsigned zeros = unsigned(__builtin_clz(rest)) - 24;
            leadingZeros += zeros;
            m_Bit += zeros + 1;
            m_RbspBits += zeros + 1;
            if (m_Bit == 8)
                NextByte();
            break;
        }
    }
    if (leadingZeros > 31) {
        m_Failed = true;
        m_LongCodeZeros = leadingZeros;
        return 0;
    }
    const uint64_t suffix = Read(unsigned(leadingZeros));
    return uint32_t((uint64_t(1) << leadingZeros) - 1 + suffix);
}

int32_t RbspReader::ReadSE()
{
    const uint32_t k = ReadUE();
    // k = 2^32 - 2 at most: both halves fit in 32 signed bits.
    return (k & 1) ? int32_t((uint64_t(k) + 1) / 2) : -int32_t(k / 2);
}

void RbspReader::Skip(uint64_t n)
{
    while (n >= 64) {
        Read(64);
        n -= 64;
        if (m_Failed && AtEnd())
            return;
    }
    Read(unsigned(n));
}

void RbspReader::AlignByte()
{
    if (m_Bit != 0 && m_Index < m_Size) {
        m_RbspBits += 8 - m_Bit;
        NextByte();
    }
}

void RbspReader::FindStopBit()
{
    m_StopBitKnown = true;
    // The last byte with a 1 bit that is not an emulation prevention byte;
    // trailing zero bytes (and the 0x03 that guard cabac_zero_words) follow it.
    uint64_t last = m_Size;
    for (uint64_t i = m_Size; i-- > 0;) {
        const uint8_t byte = m_Data[i];
        if (byte == 0)
            continue;
        if (byte == 0x03 && i >= 2 && m_Data[i - 1] == 0 && m_Data[i - 2] == 0)
            continue;
        last = i;
        break;
    }
    if (last == m_Size)
        return;  // no 1 bit at all: no stop bit
    // Payload bytes before it: its index less the emulation prevention bytes
    // in front of it, counted the way the reads step over them.
    uint64_t escapes = 0;
    unsigned zeros = 0;
    for (uint64_t i = 0; i < last; ++i) {
        const uint8_t byte = m_Data[i];
        if (zeros == 2 && byte == 0x03) {
            ++escapes;
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? (zeros < 2 ? zeros + 1 : 2) : 0;
    }
    const unsigned lowestOne = unsigned(__builtin_ctz(m_Data[last]));
    m_StopBit = (last - escapes) * 8 + (7 - lowestOne);
    m_HasStopBit = true;
}

bool RbspReader::MoreRbspData()
{
    if (!m_StopBitKnown)
        FindStopBit();
    return m_HasStopBit && m_RbspBits < m_StopBit;
}
