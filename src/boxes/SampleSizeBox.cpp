/*
 * Reads the uniform sample size and the sample count, and raises an error for each that is not
 * zero. Both reads are guarded, so a box too short for a field ends the parse with true and leaves
 * that member at 0. When sizes are listed one by one, the reader is moved past them without
 * reading them: a count of 3 steps over 12 bytes.
 */
#include "boxes/SampleSizeBox.h"

#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

// entry_size.
const uint32_t ENTRY_BYTES = 4;

}  // namespace

bool SampleSizeBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('s', 't', 'b', 'l'), "[stsz] box expects [stbl] as parent, found [%s]");
    CheckVersion("[stsz] box version is %d, expected 0");
    const uint32_t source = BoxErrorSource();

    const uint64_t sizeOffset = m_BitReader->BytePosition();
    if (!FieldFits(4, "sample_size"))
        return true;
    m_SampleSize = m_BitReader->ReadLong();
    SetProp(Property("sample_size", m_SampleSize, "%llu"));
    if (m_SampleSize != 0)
        AddError(Error(source, 3, SEVERITY_ERROR, sizeOffset, "found %u", m_SampleSize));

    // Taken before the read, so that findings on the count point at its own bytes.
    const uint64_t countOffset = m_BitReader->BytePosition();
    if (!FieldFits(4, "sample_count"))
        return true;
    m_SampleCount = m_BitReader->ReadLong();
    SetProp(Property("sample_count", m_SampleCount, "%llu"));
    if (m_SampleCount != 0)
        AddError(Error(source, 2, SEVERITY_ERROR, countOffset, "found %u", m_SampleCount));

    // A table of sizes follows only when the samples do not share one size.
    if (m_SampleSize == 0 && m_SampleCount != 0 && TableFits(m_SampleCount, ENTRY_BYTES, "sample_count", countOffset))
        MoveToByte(m_BitReader->BytePosition() + uint64_t(m_SampleCount) * ENTRY_BYTES);
    return true;
}
