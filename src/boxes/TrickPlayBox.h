#pragma once

#include <cstdint>

#include "boxes/Box.h"

// 'trik': the picture type and dependency level of every video sample of a
// fragment, one byte each. The entries are not kept: they are read again
// from the box's bytes for the video stream checks and the maps.
class TrickPlayBox : public FullBox {
public:
    TrickPlayBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;

    uint32_t GetSampleCount() const { return m_SampleCount; }
    // The picture type of sample `index` (its entry's top two bits); false
    // for a sample the box has no entry for.
    bool PictureType(uint32_t index, uint8_t& pictureType) const;
    // The entries, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    uint32_t m_SampleCount = 0;

private:
    // Where the first entry lies, and how many entries the box map lists.
    uint64_t m_EntriesOffset = 0;
    uint64_t m_EntriesListed = 0;
};
