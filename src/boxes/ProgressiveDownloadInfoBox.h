#pragma once

#include "boxes/Box.h"

// 'pdin': pairs of download rate and initial playback delay.
class ProgressiveDownloadInfoBox : public FullBox {
public:
    ProgressiveDownloadInfoBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}
    bool Parse() override;
    // The pairs, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

private:
    // Where the pairs start, and how many the box map lists.
    uint64_t m_PairsOffset = 0;
    uint64_t m_PairsListed = 0;
};
