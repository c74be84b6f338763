#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'tfhd': the track of a track fragment and the defaults of its samples.
// Demultiplexing and the encryption boxes read the members; each optional
// field holds a value only when its flag is set.
class TrackFragmentHeaderBox : public FullBox {
public:
    static constexpr uint32_t BASE_DATA_OFFSET_PRESENT = 0x000001;
    static constexpr uint32_t SAMPLE_DESCRIPTION_INDEX_PRESENT = 0x000002;
    static constexpr uint32_t DEFAULT_SAMPLE_DURATION_PRESENT = 0x000008;
    static constexpr uint32_t DEFAULT_SAMPLE_SIZE_PRESENT = 0x000010;
    static constexpr uint32_t DEFAULT_SAMPLE_FLAGS_PRESENT = 0x000020;

    TrackFragmentHeaderBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;

    uint32_t m_TrackId = 0;
    // The box held its track_ID: m_TrackId is the field's value.
    bool m_HasTrackId = false;
    uint64_t m_BaseDataOffset = 0;
    uint32_t m_SampleDescriptionIndex = 0;
    uint32_t m_DefaultSampleDuration = 0;
    uint32_t m_DefaultSampleSize = 0;
    uint32_t m_DefaultSampleFlags = 0;
};
