#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

class SampleGroupDescriptionEntry;

// 'sgpd': the group descriptions of one grouping type in a track fragment.
// Each description becomes an entry object of the class that the track's
// media type and the grouping type call for; the entries are the box's
// children. For common encryption ('seig') they give the IsEncrypted, IV
// size and KID that apply to the samples the 'sbgp' maps to them.
class SampleGroupDescriptionBox : public FullBox {
public:
    SampleGroupDescriptionBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Elements(m_Entries); }
    bool VersionIsValid() const override { return m_Version <= 1; }
    // The sample-to-group box of a grouping type looks it up by its own.
    uint32_t ChildKey() const override { return m_GroupingType; }
    // The entries are listed in the maps as a table's are.
    bool ItemsAreEntries() const override { return true; }

    // The k-th entry counted from 1; null for 0 or above the number of entries.
    SampleGroupDescriptionEntry* GetSampleEntry(uint32_t k) const;

    uint32_t m_GroupingType = 0;
    uint32_t m_DefaultLength = 0;
    uint32_t m_DescriptionLength = 0;  // the last description_length read
    uint32_t m_EntryCount = 0;
    // In file order; owned as the box's children. Entries that did not fit in
    // the box are not here.
    std::vector<SampleGroupDescriptionEntry*> m_Entries;
    // Of the entry_count entries, those the maps list.
    uint64_t m_EntriesListed = 0;
    // The track of the fragment, from its 'tfhd'; 0 until found.
    uint32_t m_TrackId = 0;

private:
    // Finds the track and its handler and reads the entries; false when the
    // entries cannot be read (the finding says why).
    bool ParseEntries(uint64_t countOffset);
    // Reads the entries, each an item of its own; false when the box cannot
    // be read on.
    bool ReadEntries(uint32_t handler, uint32_t fieldBytes, bool perEntryLength);
    // Creates the entry class for the handler and grouping type, named after
    // its index; `entryLength` is what the box says the entry's length is.
    std::unique_ptr<SampleGroupDescriptionEntry> CreateEntry(uint32_t handlerType, uint32_t index,
                                                             uint32_t entryLength);
    // The bytes of the fields of the entry class that CreateEntry makes.
    uint32_t EntryFieldBytes(uint32_t handlerType) const;
    // Where the n-th entry lies, the first at `entriesOffset`: each takes
    // `slot` bytes, or (with `lengths`) its description_length after it.
    uint64_t EntryOffset(uint64_t n, uint64_t entriesOffset, uint32_t slot, bool lengths) const;
};
