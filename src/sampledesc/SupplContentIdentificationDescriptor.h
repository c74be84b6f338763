/*
 * Extends the identification data set with a language and two length-prefixed texts, which Parse
 * fills in stream order and which are empty or zero until then.
 */
#pragma once

#include <cstdint>
#include <string>

#include "sampledesc/IPIdentificationDataSet.h"

// SupplementaryContentIdentificationDescriptor (tag 0x08).
class SupplContentIdentificationDescriptor : public IPIdentificationDataSet {
public:
    SupplContentIdentificationDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox,
                                         uint32_t channelCount, const Box* holdingBox)
        : IPIdentificationDataSet(reader, "SupplContentIdentDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    // Three letters and a closing NUL, so it is a valid C string even before Parse.
    char m_LanguageCode[4] = {0, 0, 0, 0};
    uint8_t m_TitleLength = 0;
    std::string m_Title;
    uint8_t m_ValueLength = 0;
    std::string m_Value;
};
