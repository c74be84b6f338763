#include "sampledesc/RegistrationDescriptor.h"

bool RegistrationDescriptor::Parse()
{
    BaseDescriptor::Parse();
    CheckTag(0x0D, "expected 0x%x[RegistrationDescrTag]");
    RaiseUntestedItem("RegistrationDescriptor");
    m_FormatIdentifier = uint32_t(m_Fields.Read(32, "formatIdentifier"));
    SetProp(Property("format_identifier", m_FormatIdentifier, "%llu"));
    // The additional identification information is not interpreted.
    const uint64_t ignored = PayloadSize() > 4 ? PayloadSize() - 4 : 0;
    m_Fields.Skip(ignored, "additionalIdentificationInfo");
    SetProp(Property("additional_info_ignored_size", ignored, "%llu"));
    return true;
}
