/*
 * Reads a content classification descriptor: a 32-bit entity, a 16-bit table number and text that
 * takes up the rest of the payload.
 */
#include "sampledesc/ContentClassificationDescriptor.h"

bool ContentClassificationDescriptor::Parse()
{
    OCIDescriptor::Parse();
    CheckTag(0x40, "expected 0x%x[ContentClassificationDescrTag]");
    m_ClassificationEntity = uint32_t(m_Fields.Read(32, "classificationEntity"));
    SetProp(Property("classification_entity", m_ClassificationEntity, "%llu"));
    m_ClassificationTable = uint16_t(m_Fields.Read(16, "classificationTable"));
    SetProp(Property("classification_table", m_ClassificationTable, "%llu"));
    // The two fixed fields take 4 + 2 bytes: a payload of 10 leaves 4 for the text, and one of 6
    // or less leaves none instead of wrapping below zero.
    const uint64_t length = PayloadSize() > 6 ? PayloadSize() - 6 : 0;
    m_ContentClassificationData = m_Fields.ReadText(length, "contentClassificationData");
    SetProp(Property("classification_data", m_ContentClassificationData));
    return true;
}
