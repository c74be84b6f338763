#include "sampledesc/SampleAuxiliaryInformationOffsetsBox.h"

#include <cstdio>

#include "boxes/MovieFragmentBox.h"
#include "core/BitReader.h"
#include "sampledesc/SampleEncryptionBox.h"

namespace {

const uint32_t SAIO = fourCC('s', 'a', 'i', 'o');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');

}  // namespace

bool SampleAuxiliaryInformationOffsetsBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!ParseAuxiliaryInformationType(SAIO, "[saio] box version is %d, expected 0 or 1"))
        return true;

    uint64_t countOffset = 0;
    if (!FixedFieldsFit(4) || !ReadEntryCount(m_EntryCount, countOffset))
        return true;
    if (m_EntryCount != 1)
        AddError(Error(SAIO, 3, SEVERITY_ERROR, countOffset, "found %u", m_EntryCount));

    // Only the offsets inside the box are read and kept: a corrupt count
    // neither sizes an allocation nor reads past the box.
    const uint32_t offsetBytes = m_Version == 0 ? 4 : 8;
    const uint64_t left = BytesLeftInBox();
    const uint64_t present = m_EntryCount < left / offsetBytes ? m_EntryCount : left / offsetBytes;
    const uint64_t offsetsOffset = m_BitReader->BytePosition();
    m_Offsets.reserve(present);
    for (uint64_t i = 0; i < present; ++i)
        m_Offsets.push_back(offsetBytes == 4 ? m_BitReader->ReadLong() : m_BitReader->ReadLongLong());
    // offset<i>, beside the box's own values.
    ListedEntries("offset", Property::ENTRY_VALUES, present, m_OffsetsListed,
                  [&](uint64_t n) { return offsetsOffset + n * offsetBytes; });
    SetTable("offset", Property::ENTRY_VALUES, m_OffsetsListed);
    if (present < m_EntryCount) {
        AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, countOffset,
                       "[saio] box, entry_count %u needs %llu bytes, only %llu left in the box", m_EntryCount,
                       static_cast<unsigned long long>(uint64_t(m_EntryCount) * offsetBytes),
                       static_cast<unsigned long long>(left)));
        MoveToByte(EndByteOffset());
    }
    return true;
}

void SampleAuxiliaryInformationOffsetsBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    char name[32];
    for (uint64_t i = 0; i < m_OffsetsListed && i < m_Offsets.size(); ++i) {
        std::snprintf(name, sizeof name, "offset%llu", static_cast<unsigned long long>(i));
        entry(Property(name, m_Offsets[i], "%llu"));
    }
}

bool SampleAuxiliaryInformationOffsetsBox::ParsePass2Cenc()
{
    SampleEncryptionBox* senc = dynamic_cast<SampleEncryptionBox*>(FirstSiblingOfType(fourCC('s', 'e', 'n', 'c')));
    // The 'moof' that holds the 'traf'; a box without either has none.
    const Box* traf = BoxOf(m_Parent);
    const MovieFragmentBox* moof = traf ? dynamic_cast<const MovieFragmentBox*>(traf->Parent()) : nullptr;
    if (!senc || !moof) {
        AddError(Error(SAIO, 6, SEVERITY_ERROR, ByteOffset(), nullptr));
        return true;
    }
    if (m_Offsets.empty())
        return true;
    const uint64_t firstIv = senc->FirstIvOffset();
    if (m_Offsets[0] != firstIv - moof->ByteOffset())
        AddError(Error(SAIO, 5, SEVERITY_ERROR, ByteOffset(), "offset=%llu, [moof] offset=%llu, [senc] first IV offset=%llu",
                       static_cast<unsigned long long>(m_Offsets[0]),
                       static_cast<unsigned long long>(moof->ByteOffset()),
                       static_cast<unsigned long long>(firstIv)));
    return true;
}
