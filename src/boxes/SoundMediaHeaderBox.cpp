/*
 * Reads the two 16-bit fields of a sound media header, balance and reserved, and raises an error
 * for each that is not zero. A box without room for both keeps their defaults of 0.
 */
#include "boxes/SoundMediaHeaderBox.h"

#include "core/BitReader.h"

namespace {

const uint32_t SMHD = fourCC('s', 'm', 'h', 'd');

}  // namespace

bool SoundMediaHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'i', 'n', 'f'), "[smhd] box expects [minf] as parent, found [%s]");
    CheckVersion("[smhd] box version is %d, expected 0");

    if (!FixedFieldsFit(4))
        return true;

    const uint64_t balanceOffset = m_BitReader->BytePosition();
    // Read as unsigned, so a balance stored as 0xFF00 is shown and reported as 65280.
    m_Balance = m_BitReader->ReadShort();
    SetProp(Property("balance", m_Balance, "%llu"));
    if (m_Balance != 0)
        AddError(Error(SMHD, 2, SEVERITY_ERROR, balanceOffset, "found %u", unsigned(m_Balance)));

    const uint64_t reservedOffset = m_BitReader->BytePosition();
    m_Reserved = m_BitReader->ReadShort();
    SetProp(Property("reserved", m_Reserved, "%llu"));
    if (m_Reserved != 0)
        AddError(Error(SMHD, 1, SEVERITY_ERROR, reservedOffset, "found %u", unsigned(m_Reserved)));
    return true;
}
