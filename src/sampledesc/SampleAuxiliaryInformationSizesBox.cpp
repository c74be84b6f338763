#include "sampledesc/SampleAuxiliaryInformationSizesBox.h"

#include <cstdio>

#include "core/BitReader.h"
#include "sampledesc/SampleEncryptionBox.h"

namespace {

const uint32_t SAIZ = fourCC('s', 'a', 'i', 'z');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');
const uint32_t CENC = fourCC('c', 'e', 'n', 'c');
const uint32_t AUX_INFO_TYPE_PRESENT = 0x000001;

}  // namespace

bool SampleAuxiliaryInformationSizesBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('t', 'r', 'a', 'f')))
        AddError(Error(SAIZ, 1, SEVERITY_ERROR, ByteOffset(), "found parent [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    CheckVersion("[saiz] box version is %d, expected 0");

    if (Flags() & AUX_INFO_TYPE_PRESENT) {
        if (!FixedFieldsFit(8))
            return true;
        m_AuxInfoType = m_BitReader->ReadLong();
        m_AuxInfoTypeParameter = m_BitReader->ReadLong();
        SetProp(Property("aux_info_type", BoxTypeToString(m_AuxInfoType)));
        SetProp(Property("aux_info_type_parameter", m_AuxInfoTypeParameter, "%llu"));
    } else {
        AddError(Error(SAIZ, 2, SEVERITY_ERROR, ByteOffset() + HeaderSize() + 1, "flags found: %02X %02X %02X",
                       m_Flags[0], m_Flags[1], m_Flags[2]));
    }

    if (!FixedFieldsFit(1 + 4))
        return true;
    m_DefaultSampleInfoSize = m_BitReader->ReadByte();
    m_SampleCount = m_BitReader->ReadLong();
    SetProp(Property("default_sample_info_size", m_DefaultSampleInfoSize, "%llu"));
    SetProp(Property("sample_count", m_SampleCount, "%llu"));

    // Sizes that would lie past the end of the box are counted, not read.
    uint64_t missing = 0;
    if (m_DefaultSampleInfoSize == 0) {
        const uint64_t left = BytesLeftInBox();
        const uint64_t present = m_SampleCount < left ? m_SampleCount : left;
        missing = m_SampleCount - present;
        m_SampleInfoSizes.reserve(present);
        char name[32];
        for (uint64_t i = 0; i < present; ++i) {
            const uint8_t size = m_BitReader->ReadByte();
            m_SampleInfoSizes.push_back(size);
            std::snprintf(name, sizeof name, "sample_info_size%llu", static_cast<unsigned long long>(i));
            SetProp(Property(name, size, "%llu"));
        }
    }

    const uint64_t end = EndByteOffset();
    const uint64_t reached = m_BitReader->BytePosition() + missing;
    if (reached != end) {
        const bool extra = end > reached;
        AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, ByteOffset(),
                       "[saiz] default_sample_info_sizes is %d, found %llu %s bytes of data",
                       int(m_DefaultSampleInfoSize),
                       static_cast<unsigned long long>(extra ? end - reached : reached - end),
                       extra ? "extra" : "too few"));
    }
    MoveToByte(end);
    return true;
}

bool SampleAuxiliaryInformationSizesBox::ParsePass2()
{
    if (m_AuxInfoType == CENC)
        ParsePass2Cenc();
    else
        AddError(Error(SAIZ, 4, SEVERITY_ERROR, ByteOffset() + HeaderSize(), "expected 'cenc', but found '%s'",
                       BoxTypeToString(m_AuxInfoType).c_str()));
    return true;
}

bool SampleAuxiliaryInformationSizesBox::ParsePass2Cenc()
{
    const SampleEncryptionBox* senc =
        dynamic_cast<const SampleEncryptionBox*>(FirstSiblingOfType(fourCC('s', 'e', 'n', 'c')));
    if (!senc)
        AddError(Error(SAIZ, 6, SEVERITY_ERROR, ByteOffset(), nullptr));
    else if (senc->m_SampleCount != m_SampleCount)
        AddError(Error(SAIZ, 5, SEVERITY_ERROR, ByteOffset(), "[saiz] sampleCount is %u, [senc] sampleCount is %u",
                       m_SampleCount, senc->m_SampleCount));
    return true;
}
