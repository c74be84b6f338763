/*
 * Reads a content identification descriptor: one byte of flags, then an optional content type and
 * an optional identifier, each present only if its flag is set. Values outside the accepted ranges
 * raise findings under one source, told apart by number, and reading continues after them. The
 * flags therefore have to be read first, as they decide both what follows and how long the
 * identifier is.
 */
#include "sampledesc/ContentIdentficationDescriptor.h"

#include "core/Utilities.h"

namespace {

const uint32_t CIDS_SOURCE = fourCC('c', 'i', 'd', 's');

}  // namespace

bool ContentIdentficationDescriptor::Parse()
{
    IPIdentificationDataSet::Parse();
    CheckTag(0x07, "expected 0x%x[ContentIdentDescrTag]");
    auto raise = [&](unsigned id) { AddError(Error(CIDS_SOURCE, id, SEVERITY_ERROR, NO_OFFSET, nullptr)); };

    // This field and the four after it fill one byte: 2 + 1 + 1 + 1 + 3 bits.
    m_Compatibility = uint8_t(m_Fields.Read(2, "compatibility"));
    SetProp(Property("compatibility", m_Compatibility, "%llu"));
    if (m_Compatibility != 0)
        raise(1);
    m_ContentTypeFlag = uint8_t(m_Fields.Read(1, "contentTypeFlag"));
    SetProp(Property("content_type_flag", m_ContentTypeFlag, "%llu"));
    m_ContentIdentifierFlag = uint8_t(m_Fields.Read(1, "contentIdentifierFlag"));
    SetProp(Property("content_id_flag", m_ContentIdentifierFlag, "%llu"));
    m_ProtectedContent = uint8_t(m_Fields.Read(1, "protectedContent"));
    SetProp(Property("protected_content", m_ProtectedContent, "%llu"));
    m_Reserved = uint8_t(m_Fields.Read(3, "reserved"));
    SetProp(Property("reserved", m_Reserved, "%llu"));
    // All three reserved bits have to be set.
    if (m_Reserved != 7)
        raise(2);

    if (m_ContentTypeFlag) {
        m_ContentType = uint8_t(m_Fields.Read(8, "contentType"));
        SetProp(Property("content_type", m_ContentType, "%llu"));
        // Accepted are 0 to 8 and 255.
        if (m_ContentType >= 9 && m_ContentType <= 254)
            raise(3);
    }
    if (m_ContentIdentifierFlag) {
        m_ContentIdentifierType = uint8_t(m_Fields.Read(8, "contentIdentifierType"));
        SetProp(Property("content_id_type", m_ContentIdentifierType, "%llu"));
        if (m_ContentIdentifierType > 10)
            raise(4);
        // The identifier fills the rest of the descriptor.
        const uint64_t fixed = 2 + m_ContentTypeFlag;
        // `fixed` counts the flag byte, the identifier type and, if present, the content type:
        // with a content type, a payload of 20 leaves 17 bytes. A shorter payload gives 0, not a
        // wrapped length.
        const uint64_t length = PayloadSize() > fixed ? PayloadSize() - fixed : 0;
        SetProp(Property("content_id_bytes", length, "%llu"));
        m_ContentIdentifier = m_Fields.ReadText(length, "contentIdentifier");
        SetProp(Property("content_identifier", m_ContentIdentifier));
    }
    return true;
}
