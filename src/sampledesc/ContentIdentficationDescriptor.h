/*
 * Declares the descriptor that holds the flags, content type and identifier which Parse reads; the
 * optional members keep their defaults when their flag is not set.
 */
#pragma once

#include <cstdint>
#include <string>

#include "sampledesc/IPIdentificationDataSet.h"

// ContentIdentificationDescriptor (tag 0x07).
class ContentIdentficationDescriptor : public IPIdentificationDataSet {
public:
    // `ownerBox` is dropped and the base gets null, since Parse stores its results only in this
    // object.
    ContentIdentficationDescriptor(BitReader* reader, BaseDescriptor* parent, Box* ownerBox, uint32_t channelCount,
                                   const Box* holdingBox)
        : IPIdentificationDataSet(reader, "ContentIdentDescrTag", parent, nullptr, channelCount, holdingBox)
    {
        (void)ownerBox;
    }

    bool Parse() override;

    uint8_t m_Compatibility = 0;
    uint8_t m_ContentTypeFlag = 0;
    uint8_t m_ContentIdentifierFlag = 0;
    uint8_t m_ProtectedContent = 0;
    uint8_t m_Reserved = 0;
    uint8_t m_ContentType = 0;
    uint8_t m_ContentIdentifierType = 0;
    std::string m_ContentIdentifier;
};
