#pragma once

#include <cstdint>
#include <vector>

#include "core/HeldBytes.h"
#include "sampledesc/SampleAuxiliaryInformationBox.h"

// 'saio': where a track fragment's auxiliary information starts; for common
// encryption, the first IV of the fragment's 'senc', counted from the first
// byte of the 'moof'.
class SampleAuxiliaryInformationOffsetsBox : public SampleAuxiliaryInformationBox {
public:
    SampleAuxiliaryInformationOffsetsBox(BitReader* reader, const char* name, Box* parent)
        : SampleAuxiliaryInformationBox(reader, name, parent)
    {
    }

    bool Parse() override;
    uint64_t HeldBytes() const override
    {
        return SampleAuxiliaryInformationBox::HeldBytes() + held::Elements(m_Offsets);
    }
    bool VersionIsValid() const override { return m_Version == 0 || m_Version == 1; }
    // The first offset against the sibling 'senc'; always true.
    bool ParsePass2Cenc() override;
    // The offsets, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    uint32_t m_EntryCount = 0;
    // The offsets the box holds: entry_count of them, fewer when it ends first.
    std::vector<uint64_t> m_Offsets;

private:
    // Of m_Offsets, those the box map lists.
    uint64_t m_OffsetsListed = 0;
};
