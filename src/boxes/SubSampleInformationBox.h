#pragma once

#include <cstdint>
#include <vector>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

// One sub-sample of a sample.
struct SubSampleRecord {
    uint32_t m_SubsampleSize = 0;
    uint8_t m_SubsamplePriority = 0;
    uint8_t m_Discardable = 0;
    uint32_t m_Reserved = 0;
};

// The sub-samples of one sample: m_SubsampleCount records from m_Subsamples.
struct SubSampleEntry {
    uint32_t m_SampleDelta = 0;
    uint16_t m_SubsampleCount = 0;
    // Points into the records of the box that owns the entry.
    const SubSampleRecord* m_Subsamples = nullptr;
};

// 'subs': splits each subtitle sample of a fragment into its document and
// images. The subtitle checks find a sample's entry with SampleInfoForSample.
class SubSampleInformationBox : public FullBox {
public:
    SubSampleInformationBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    SubSampleInformationBox(const SubSampleInformationBox&) = delete;
    SubSampleInformationBox& operator=(const SubSampleInformationBox&) = delete;

    bool Parse() override;
    uint64_t HeldBytes() const override
    {
        return FullBox::HeldBytes() + held::Elements(m_Entries) + held::Elements(m_Records);
    }
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    // The entry of the sample with this 1-based number: the first entry at
    // which the running sum of sample_delta equals it; null when none does.
    // The entry belongs to the box.
    const SubSampleEntry* SampleInfoForSample(uint32_t sampleNumber) const;
    // The entries and their sub-samples, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    // The entries read: entry_count once the box is known to hold them, fewer
    // when a sub-sample table runs past the box's end.
    uint32_t m_EntryCount = 0;
    std::vector<SubSampleEntry> m_Entries;

private:
    // Every sub-sample record of the box, entry after entry.
    std::vector<SubSampleRecord> m_Records;
    // Of m_Entries, those the box map lists.
    uint64_t m_EntriesListed = 0;
};
