#include "sampledesc/SampleAuxiliaryInformationBox.h"

#include "core/BitReader.h"

namespace {

const uint32_t CENC = fourCC('c', 'e', 'n', 'c');
const uint32_t AUX_INFO_TYPE_PRESENT = 0x000001;

}  // namespace

bool SampleAuxiliaryInformationBox::ParseAuxiliaryInformationType(uint32_t source, const char* versionDetail)
{
    m_Source = source;
    if (!IsBoxParentOfType(fourCC('t', 'r', 'a', 'f')))
        AddError(Error(source, 1, SEVERITY_ERROR, ByteOffset(), "found parent [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    CheckVersion(versionDetail);

    if (Flags() & AUX_INFO_TYPE_PRESENT) {
        if (!FixedFieldsFit(8))
            return false;
        m_AuxInfoType = m_BitReader->ReadLong();
        m_AuxInfoTypeParameter = m_BitReader->ReadLong();
        SetProp(Property("aux_info_type", BoxTypeToString(m_AuxInfoType)));
        SetProp(Property("aux_info_type_parameter", m_AuxInfoTypeParameter, "%llu"));
    } else {
        AddError(Error(source, 2, SEVERITY_ERROR, ByteOffset() + HeaderSize() + 1, "flags found: %02X %02X %02X",
                       m_Flags[0], m_Flags[1], m_Flags[2]));
    }
    return true;
}

bool SampleAuxiliaryInformationBox::ParsePass2()
{
    if (m_AuxInfoType == CENC)
        ParsePass2Cenc();
    else
        AddError(Error(m_Source, 4, SEVERITY_ERROR, ByteOffset() + HeaderSize(), "expected 'cenc', but found '%s'",
                       BoxTypeToString(m_AuxInfoType).c_str()));
    return true;
}
