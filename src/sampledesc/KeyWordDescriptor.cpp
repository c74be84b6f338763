/*
 * Reads a language code and a counted list of keywords from a descriptor with tag 0x41. The
 * family's checks in OCIDescriptor::Parse() run first, then the fields are read in stream order,
 * because the UTF-8 flag and the count decide how the keywords are read.
 */
#include "sampledesc/KeyWordDescriptor.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/Languages.h"
#include "core/Utilities.h"

bool KeyWordDescriptor::Parse()
{
    OCIDescriptor::Parse();
    CheckTag(0x41, "expected 0x%x[KeyWordDescrTag]");
    ReadLanguageCode(m_LanguageCode, "languageCode");
    SetProp(Property("language", m_LanguageCode));
    // An unknown language is reported, but the keywords are still read.
    if (!IsValidISO639_2_Language(m_LanguageCode))
        AddError(Error(fourCC('k', 'w', 'd', 's'), 1, SEVERITY_ERROR, NO_OFFSET, nullptr));
    m_IsUTF8String = uint8_t(m_Fields.Read(1, "isUTF8_string"));
    SetProp(Property("is_UTF8_string", m_IsUTF8String, "%llu"));
    // The flag fills one bit; the rest of its byte is skipped so that the count starts on a byte
    // boundary.
    m_Fields.AlignByte();
    m_KeyWordCount = uint8_t(m_Fields.Read(8, "keyWordCount"));
    SetProp(Property("count", m_KeyWordCount, "%llu"));

    std::vector<Property> keywords;
    for (int i = 0; i < m_KeyWordCount; ++i) {
        // The length counts characters, not bytes: a length of 5 takes 5 bytes with the UTF-8 flag
        // set and 10 without it.
        const uint64_t length = m_Fields.Read(8, "keyWordLength");
        // Without UTF-8, the characters are 16 bits wide.
        const std::string keyword = m_Fields.ReadText(m_IsUTF8String ? length : 2 * length, "keyWord");
        char name[32];
        std::snprintf(name, sizeof name, "keyword[%d]", i);
        keywords.push_back(Property(name, std::vector<Property>{Property("keyword", keyword)}));
    }
    // Recorded even when the count is 0, as an empty list.
    SetProp(Property("keywords", std::move(keywords)));
    return true;
}
