/*
 * Checks the tag range, steps over the payload unread and warns with its size in hexadecimal.
 */
#include "sampledesc/ExtensionDescriptor.h"

#include "core/Utilities.h"

bool ExtensionDescriptor::Parse()
{
    BaseDescriptor::Parse();
    CheckTagRange(0x60, 0xFE);
    RaiseUntestedItem("ExtensionDescriptor");
    // Nothing is skipped unless left is positive; a negative value would become huge when cast to
    // unsigned.
    const int64_t left = BytesLeftToEnd();
    if (left > 0)
        m_Fields.Skip(uint64_t(left), "extension payload");
    AddError(Error(fourCC('e', 'x', 'd', 's'), 1, SEVERITY_WARNING, ByteOffset(), "number of bytes: %llx",
                   static_cast<unsigned long long>(m_Size)));
    return true;
}
