#pragma once

#include <cstdint>
#include <vector>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

// 'sbgp': maps runs of samples to the group descriptions of one grouping
// type. For common encryption ('seig') pass 2 counts the fragment's samples
// that are encrypted, which tells the fragment checks and demultiplexing
// whether the fragment is encrypted, clear or (wrongly) a mix.
class SampleToGroupBox : public FullBox {
public:
    struct Entry {
        uint32_t m_SampleCount = 0;
        uint32_t m_GroupDescriptionIndex = 0;
    };

    SampleToGroupBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Elements(m_Entries); }
    bool ParsePass2() override;
    // Its siblings look it up by its grouping type.
    uint32_t ChildKey() const override { return m_GroupingType; }
    // The entries, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    // The group_description_index of a sample (counted from 0): that of the
    // first entry whose running total of sample_count exceeds the index; 0
    // when the entries cover fewer samples. Asked with rising indices, as
    // the samples of a fragment are walked, the whole walk is linear in the
    // entries and samples.
    uint32_t GroupDescIndex(uint32_t sampleIndex) const;

    uint32_t m_GroupingType = 0;
    uint32_t m_GroupingTypeParameter = 0;
    uint32_t m_EntryCount = 0;
    // Empty when the count does not fit in the box (the finding says so).
    std::vector<Entry> m_Entries;
    // Of m_Entries, those the box map lists.
    uint64_t m_EntriesListed = 0;
    // The samples of the fragment's run that are not mapped to a clear group.
    uint64_t m_EncryptedSampleCount = 0;

private:
    // Where the last look-up ended: the entry and the index of its first sample.
    mutable size_t m_CursorEntry = 0;
    mutable uint64_t m_CursorFirstSample = 0;
};
