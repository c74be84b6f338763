#include "sampledesc/LanguageDescriptor.h"

#include "core/Languages.h"
#include "core/Utilities.h"

bool LanguageDescriptor::Parse()
{
    // The language descriptor has been seen in streams: it skips the family's
    // untested-item warning.
    BaseDescriptor::Parse();
    CheckTag(0x43, "expected 0x%x[LanguageDescrTag]");
    ReadLanguageCode(m_LanguageCode, "languageCode");
    SetProp(Property("language", m_LanguageCode));
    if (!IsValidISO639_2_Language(m_LanguageCode))
        AddError(Error(fourCC('l', 'a', 'd', 's'), 1, SEVERITY_ERROR, NO_OFFSET, nullptr));
    return true;
}
