#pragma once

#include <cstdint>
#include <vector>

#include "boxes/Box.h"
#include "core/HeldBytes.h"

// One reference of a segment index: a subsegment (media) or another index.
struct SegmentIndexReference {
    uint8_t m_ReferenceType = 0;  // 1 bit: 0 media, 1 another 'sidx'
    uint32_t m_ReferencedSize = 0;  // 31 bits
    uint32_t m_SubsegmentDuration = 0;
    bool m_StartsWithSap = false;
    uint8_t m_SapType = 0;  // 3 bits
    uint32_t m_SapDeltaTime = 0;  // 28 bits
};

// 'sidx': the segment index of a streaming file. Its timescale and
// reference_ID must match the file's first track, and in a streaming file
// with video every subsegment must start with a stream access point that a
// player can start decoding at.
class SegmentIndexBox : public FullBox {
public:
    SegmentIndexBox(BitReader* reader, const char* name, Box* parent) : FullBox(reader, name, parent) {}

    bool Parse() override;
    uint64_t HeldBytes() const override { return FullBox::HeldBytes() + held::Elements(m_References); }
    bool ParsePass2() override;
    // The references, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }

    // True when the first fragment of the track named by reference_ID starts
    // with a sync sample. Raises 'sidx' 1 when that fragment or its run cannot
    // be found, on every call.
    bool IsSyncSample();
    // The stream access point rule for media references when the indexed
    // track starts with a sync sample.
    void VerifySyncSAP();

    uint32_t m_ReferenceId = 0;
    uint32_t m_Timescale = 0;
    std::vector<SegmentIndexReference> m_References;

private:
    // Of m_References, those the box map lists.
    uint64_t m_ReferencesListed = 0;
    // Where the findings of pass 2 point: the reference_ID field.
    uint64_t ReferenceIdOffset();

    // False for a box too short for its header: pass 2 has nothing to compare.
    bool m_FieldsRead = false;
};
