/*
 * Reads a language code and then two texts, a title and a value, each preceded by its own length
 * byte. The fields follow one another without padding, so the reads must stay in this order after
 * the base class has taken its part.
 */
#include "sampledesc/SupplContentIdentificationDescriptor.h"

#include "core/Languages.h"
#include "core/Utilities.h"

bool SupplContentIdentificationDescriptor::Parse()
{
    IPIdentificationDataSet::Parse();
    CheckTag(0x08, "expected 0x%x[SupplContentIdentDescrTag]");

    ReadLanguageCode(m_LanguageCode, "languageCode");
    SetProp(Property("language", m_LanguageCode));
    if (!IsValidISO639_2_Language(m_LanguageCode))
        AddError(Error(fourCC('s', 'c', 'd', 's'), 1, SEVERITY_ERROR, NO_OFFSET, nullptr));
    // One byte holds the length, so a text has at most 255 bytes; a length of 0 asks for an empty
    // one.
    m_TitleLength = uint8_t(m_Fields.Read(8, "supplContentIdentifierTitleLength"));
    SetProp(Property("title_length", m_TitleLength, "%llu"));
    m_Title = m_Fields.ReadText(m_TitleLength, "supplContentIdentifierTitle");
    SetProp(Property("title", m_Title));
    m_ValueLength = uint8_t(m_Fields.Read(8, "supplContentIdentifierValueLength"));
    SetProp(Property("value_length", m_ValueLength, "%llu"));
    m_Value = m_Fields.ReadText(m_ValueLength, "supplContentIdentifierValue");
    SetProp(Property("value", m_Value));
    return true;
}
