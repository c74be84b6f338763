#pragma once

#include <cstdint>
#include <vector>

#include "core/HeldBytes.h"
#include "sampledesc/SampleAuxiliaryInformationBox.h"

// 'saiz': the size of each sample's auxiliary information in a track
// fragment; for common encryption, the length of each record of the
// fragment's 'senc', which that box compares record by record.
class SampleAuxiliaryInformationSizesBox : public SampleAuxiliaryInformationBox {
public:
    SampleAuxiliaryInformationSizesBox(BitReader* reader, const char* name, Box* parent)
        : SampleAuxiliaryInformationBox(reader, name, parent)
    {
    }

    bool Parse() override;
    uint64_t HeldBytes() const override
    {
        return SampleAuxiliaryInformationBox::HeldBytes() + held::Elements(m_SampleInfoSizes);
    }
    // The sample count against the sibling 'senc'; always true.
    bool ParsePass2Cenc() override;
    // The sizes, for the maps.
    void ListTable(const Property& table, const EntrySink& entry) const override;

    uint8_t m_DefaultSampleInfoSize = 0;
    uint32_t m_SampleCount = 0;
    // With a default size of 0, the sizes the box holds: sample_count of
    // them, fewer when the box ends first.
    std::vector<uint8_t> m_SampleInfoSizes;

private:
    // Of m_SampleInfoSizes, those the box map lists.
    uint64_t m_SizesListed = 0;
};
