#include "boxes/DecodingTimeToSampleBox.h"

#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

// sample_count and sample_delta.
const uint32_t ENTRY_BYTES = 8;

}  // namespace

bool DecodingTimeToSampleBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('s', 't', 'b', 'l'), "[stts] box expects [stbl] as parent, found [%s]");
    CheckVersion("[stts] box version is %d, expected 0");

    const uint64_t countOffset = m_BitReader->BytePosition();
    if (!FieldFits(4, "entry_count"))
        return true;
    m_EntryCount = m_BitReader->ReadLong();
    SetProp(Property("entry_count", m_EntryCount, "%llu"));
    if (m_EntryCount == 0)
        return true;

    AddError(
        Error(BoxErrorSource(), 1, SEVERITY_WARNING, m_BitReader->BytePosition(), "entry_count is %x", m_EntryCount));
    // The entries are not kept: once they are known to lie inside the box they
    // are stepped over in one move.
    if (TableFits(m_EntryCount, ENTRY_BYTES, "entry_count", countOffset))
        MoveToByte(m_BitReader->BytePosition() + uint64_t(m_EntryCount) * ENTRY_BYTES);
    return true;
}
