#include "sampledesc/SyncSampleEntry.h"

#include "core/BitReader.h"
#include "core/ParseReplay.h"
#include "core/Utilities.h"

bool SyncSampleEntry::Parse()
{
    const uint32_t sgpd = fourCC('s', 'g', 'p', 'd');
    const uint8_t byte = m_BitReader->ReadByte();
    const unsigned reserved = byte >> 6;
    m_NalUnitType = byte & 0x3F;
    // Bytes read again raise nothing that is kept: an entry, one of some
    // thousands in a box, makes no text of a finding that would be dropped.
    // Nor one past the bound on those of its kind listed, which is counted.
    const bool raise = !ParseReplay::Active();
    if (raise && reserved != 0 && !CountedUnlisted(Error(sgpd, 17, SEVERITY_ERROR, 0, nullptr)))
        AddError(Error(sgpd, 17, SEVERITY_ERROR, 0, "'reserved' value not 0, found %u", reserved));
    // The NAL unit types of HEVC's IRAP pictures.
    if (raise && (m_NalUnitType < 16 || m_NalUnitType > 21) &&
        !CountedUnlisted(Error(sgpd, 17, SEVERITY_ERROR, 0, nullptr)))
        AddError(Error(sgpd, 17, SEVERITY_ERROR, 0, "'NALUnitType' not a valid sync sample - %u",
                       unsigned(m_NalUnitType)));
    SetProp(Property("NALUnitType", m_NalUnitType, "%llu"));
    return true;
}
