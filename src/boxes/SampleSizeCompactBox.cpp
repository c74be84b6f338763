/*
 * Reads the reserved bytes, the field size and the sample count in file order, each behind a check
 * that the box still has room. Non-zero reserved bytes are warnings, one for each such byte, while
 * a non-zero count is an error. The field size is recorded but not judged.
 */
#include "boxes/SampleSizeCompactBox.h"

#include <cstdio>

#include "core/BitReader.h"
#include "core/Utilities.h"

bool SampleSizeCompactBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('s', 't', 'b', 'l'), "[stz2] box expects [stbl] as parent, found [%s]");
    CheckVersion("[stz2] box version is %d, expected 0");
    // There are no rows of its own: the rules are those of the regular sample size box.
    const uint32_t source = fourCC('s', 't', 's', 'z');

    const uint64_t reservedOffset = m_BitReader->BytePosition();
    if (!FieldFits(3, "reserved"))
        return true;
    for (uint8_t& byte : m_Reserved)
        byte = m_BitReader->ReadByte();
    // Three two-digit hex numbers, two spaces and the terminator take 9 characters, so the text is
    // not cut.
    char reserved[16];
    std::snprintf(reserved, sizeof reserved, "%02X %02X %02X", m_Reserved[0], m_Reserved[1], m_Reserved[2]);
    SetProp(Property("reserved", reserved));
    for (int i = 0; i < 3; ++i) {
        if (m_Reserved[i] != 0)
            AddError(Error(source, 1, SEVERITY_WARNING, reservedOffset, "reserved byte %d has a value of %02X", i,
                           unsigned(m_Reserved[i])));
    }

    if (!FieldFits(1, "field_size"))
        return true;
    m_FieldSize = m_BitReader->ReadByte();
    SetProp(Property("field_size", m_FieldSize, "%llu"));

    // Taken before the read, so the finding points at the count and not behind it.
    const uint64_t countOffset = m_BitReader->BytePosition();
    if (!FieldFits(4, "sample_count"))
        return true;
    m_SampleCount = m_BitReader->ReadLong();
    SetProp(Property("sample_count", m_SampleCount, "%llu"));
    if (m_SampleCount != 0) {
        AddError(Error(source, 2, SEVERITY_ERROR, countOffset, "found %u", m_SampleCount));
        // The sizes are not needed: the box is left at its declared end.
        MoveToByte(EndByteOffset());
    }
    return true;
}
