/*
 * Reads a descriptor whose payload is taken as one 8-bit id, after the check for tag 0x0A.
 */
#include "sampledesc/IPMPDescrPointer.h"

bool IPMPDescrPointer::Parse()
{
    BaseDescriptor::Parse();
    CheckTag(0x0A, "expected 0x%x[IPMPDescrPointerTag]");
    RaiseUntestedItem("IPMPDescrPointer");
    m_IPMP_DescriptorID = uint8_t(m_Fields.Read(8, "IPMP_DescriptorID"));
    // The property name has one more underscore than the field name given to the reader.
    SetProp(Property("IPMP_Descriptor_ID", m_IPMP_DescriptorID, "%llu"));
    return true;
}
