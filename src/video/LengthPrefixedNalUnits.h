#pragma once

#include <cstdint>

// The NAL units of one sample in the ISO/IEC 14496-15 layout (H.264 and
// H.265 alike): each unit preceded by a big-endian length field of 1 to 4
// bytes. The walk looks at the sample's bytes where they lie (the mapped
// track file) and never past what the caller says is there: a length field
// cut by the end of the bytes ends the walk, and a unit whose length runs
// past the sample is handed out cut at the sample's end, as the last unit.
//
//   LengthPrefixedNalUnits units(bytes, available, sampleSize, 4, trackFileOffset);
//   NalUnitSpan unit;
//   while (units.Next(unit)) { ... unit.m_Data, unit.m_Size ... }
//   if (units.StopReason() == LengthPrefixedNalUnits::LENGTH_FIELD_CUT) ...
struct NalUnitSpan {
    const uint8_t* m_Data = nullptr;  // the unit's first (header) byte
    uint64_t m_Size = 0;              // bytes of the unit that lie in the sample
    uint32_t m_Length = 0;            // the length field's value
    uint64_t m_LengthFieldOffset = 0;  // file offset of the length field
    uint64_t m_Offset = 0;             // file offset of the unit's first byte
    // The length field names more bytes than the sample holds after it.
    bool m_Cut = false;
};

class LengthPrefixedNalUnits {
public:
    enum Stop {
        NOT_YET,           // units may follow
        END_OF_SAMPLE,     // the last unit ended at the sample's end
        LENGTH_FIELD_CUT,  // a length field does not fit in what is left
        UNIT_CUT,          // the last unit ran past the sample's end
    };

    // `sample`: the sample's first byte; `available`: how many of its bytes
    // can be read (fewer than `sampleSize` when the file ends inside it);
    // `lengthSize`: 1 to 4 bytes; `fileOffset`: where the sample starts.
    LengthPrefixedNalUnits(const uint8_t* sample, uint64_t available, uint64_t sampleSize, unsigned lengthSize,
                           uint64_t fileOffset)
        : m_Sample(sample),
          m_End(available < sampleSize ? available : sampleSize),
          m_SampleSize(sampleSize),
          m_LengthSize(lengthSize),
          m_FileOffset(fileOffset)
    {
        if (!sample)
            m_End = 0;
    }

    // The next unit; false once the walk has stopped (see Stop()).
    bool Next(NalUnitSpan& unit)
    {
        if (m_Stop != NOT_YET)
            return false;
        if (m_Position >= m_SampleSize) {
            m_Stop = END_OF_SAMPLE;
            return false;
        }
        if (m_LengthSize == 0 || m_LengthSize > 4 || m_End - m_Position < m_LengthSize) {
            m_Stop = LENGTH_FIELD_CUT;
            return false;
        }
        uint32_t length = 0;
        for (unsigned i = 0; i < m_LengthSize; ++i)
            length = (length << 8) | m_Sample[m_Position + i];
        unit.m_LengthFieldOffset = m_FileOffset + m_Position;
        m_Position += m_LengthSize;
        unit.m_Length = length;
        unit.m_Offset = m_FileOffset + m_Position;
        unit.m_Data = m_Sample + m_Position;
        const uint64_t left = m_End - m_Position;
        unit.m_Cut = length > m_SampleSize - m_Position;
        unit.m_Size = length < left ? length : left;
        m_Position += length;
        if (unit.m_Cut || unit.m_Size < length)
            m_Stop = UNIT_CUT;
        return true;
    }

    Stop StopReason() const { return m_Stop; }
    // File offset where the walk stopped reading.
    uint64_t FilePosition() const { return m_FileOffset + m_Position; }

private:
    const uint8_t* m_Sample;
    uint64_t m_End;
    uint64_t m_SampleSize;
    unsigned m_LengthSize;
    uint64_t m_FileOffset;
    uint64_t m_Position = 0;
    Stop m_Stop = NOT_YET;
};
