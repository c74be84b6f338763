/*
 * Reads a descriptor whose payload is taken as one 16-bit ES id, after the common header and the
 * check for tag 0x09.
 */
#include "sampledesc/IPIDescrPointer.h"

bool IPIDescrPointer::Parse()
{
    BaseDescriptor::Parse();
    CheckTag(0x09, "expected 0x%x[IPIDescrPointerTag)]");
    RaiseUntestedItem("IPIDescrPointer");
    m_IPI_ES_Id = uint16_t(m_Fields.Read(16, "IPI_ES_Id"));
    SetProp(Property("IPI_ES_Id", m_IPI_ES_Id, "%llu"));
    return true;
}
