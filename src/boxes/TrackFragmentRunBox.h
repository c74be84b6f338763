#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

class TrackFragmentHeaderBox;

// One sample of a track run. A field holds a value only when the run's flags
// say the field is present; readers test the flags before using it.
struct TrackRunSample {
    uint32_t m_SampleDuration = 0;
    uint32_t m_SampleSize = 0;
    uint32_t m_SampleFlags = 0;
    int64_t m_CompositionTimeOffset = 0;
};

// 'trun': the samples of a track fragment with their durations, sizes, flags
// and composition offsets. Demultiplexing, decryption and the subtitle checks
// walk the records; the fragment checks read the totals.
class TrackFragmentRunBox : public FullBox {
public:
    static constexpr uint32_t DATA_OFFSET_PRESENT = 0x000001;
    static constexpr uint32_t FIRST_SAMPLE_FLAGS_PRESENT = 0x000004;
    static constexpr uint32_t SAMPLE_DURATION_PRESENT = 0x000100;
    static constexpr uint32_t SAMPLE_SIZE_PRESENT = 0x000200;
    static constexpr uint32_t SAMPLE_FLAGS_PRESENT = 0x000400;
    static constexpr uint32_t SAMPLE_COMPOSITION_TIME_OFFSET_PRESENT = 0x000800;

    TrackFragmentRunBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Elements(m_Fields); }
    // The flags the track's type requires and the fragment duration limits.
    bool ParsePass2() override;
    // The track found and its handler, as the first header beside it names it.
    uint64_t LaterValuesText(int depth) const override;
    bool VersionIsValid() const override { return m_Version == 1; }
    // Writes the "Samples" list, one "Sample[i]" list of the fields present
    // per record, from the records themselves.
    void FormatXmlPropertyListNode(const Property& list, FILE* file, int depth) override;
    // The text of the list of sample `index` that it writes, where the box's
    // element is `depth` levels deep.
    uint64_t SampleText(int depth, uint64_t index) const;

    uint32_t GetSampleCount() const { return m_SampleCount; }

    // The run's duration in media timescale units, with the defaults resolved:
    // the sum of its own sample durations when it carries them, else
    // sample_count times the default duration of `tfhd` when that has one,
    // else times the track's 'trex' default; 0 when none applies.
    uint64_t ResolvedDuration(const TrackFragmentHeaderBox* tfhd) const;
    // The sum of the run's sample sizes, with the defaults resolved the same way.
    uint64_t ResolvedSize(const TrackFragmentHeaderBox* tfhd) const;
    // The size of a sample for which the run gives none: the default of
    // `tfhd` when it has one, else the track's 'trex' default, else 0.
    static uint32_t DefaultSampleSize(const TrackFragmentHeaderBox* tfhd);
    // The size of sample `index`: its own record's when the run carries sizes
    // (0 past the records read), else `defaultSize`.
    uint32_t SampleSize(uint32_t index, uint32_t defaultSize) const
    {
        if (!(Flags() & SAMPLE_SIZE_PRESENT))
            return defaultSize;
        return index < m_RecordCount ? m_Fields[size_t(index) * m_Stride + m_SizeField] : 0;
    }

    // The sample records read, each with the fields the box holds (the
    // others 0); none when the run has no per-sample fields, whose samples
    // all take the defaults.
    size_t RecordCount() const { return m_RecordCount; }
    TrackRunSample Sample(size_t index) const;
    // What the records take: the fields present, four bytes each.
    size_t RecordBytes() const { return m_Fields.capacity() * sizeof(uint32_t); }

    // How many of the run's samples a walk over their bytes visits: all of
    // them, but none of a run whose every sample is empty (no sizes of its
    // own and a default of 0), which holds no bytes whatever its count says;
    // a count of billions in a 12-byte run must not cost billions of steps.
    uint32_t SamplesWithBytes(uint32_t defaultSize) const
    {
        return (Flags() & SAMPLE_SIZE_PRESENT) || defaultSize != 0 ? m_SampleCount : 0;
    }

    // The fragment duration limits of audio and video tracks; always true.
    bool ValidateDuration(uint32_t handlerType, uint32_t trackId);

    // sample_count. When the run has per-sample fields, it holds exactly
    // this many records; a count that does not fit in the box leaves
    // both at 0 (the finding says why).
    uint32_t m_SampleCount = 0;
    int32_t m_DataOffset = 0;
    uint32_t m_FirstSampleFlags = 0;
    // The flags announce first_sample_flags and the box held it.
    bool m_HasFirstSampleFlags = false;
    uint64_t m_TotalDuration = 0;  // sum of the sample_duration fields read
    uint64_t m_TotalSize = 0;      // sum of the sample_size fields read

    // Seconds.
    const double m_MaxAudioFragmentDuration = 6.0;
    const double m_MaxVideoFragmentDuration = 10.01;
    const double m_DurationTolerance = 2e-7;

private:
    // The records as read: the fields present, in the order of the box, one
    // run of m_Stride words per sample. A fragmented file holds the records
    // of every fragment until the box map is written, and most runs carry
    // one or two of the four fields.
    std::vector<uint32_t> m_Fields;
    size_t m_RecordCount = 0;
    // Of the records, those the box map lists.
    uint64_t m_SamplesListed = 0;
    uint8_t m_Stride = 0;
    uint8_t m_SizeField = 0;

    // The fields after version and flags; false when the box ends too soon.
    bool ReadFields();
    void ReadSamples(uint32_t count);
    // The samples must lie after the start of their fragment and inside the file.
    void ValidateDataRange(const TrackFragmentHeaderBox& tfhd);

    // Where data_offset was read; the box itself when it is absent.
    uint64_t m_DataOffsetByteOffset = 0;
};
