#include "boxes/ChunkOffsetBox.h"

#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

// chunk_offset.
const uint32_t ENTRY_BYTES = 4;

}  // namespace

bool ChunkOffsetBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('s', 't', 'b', 'l'), "[stco] box expects [stbl] as parent, found [%s]");
    CheckVersion("[stco] box version is %d, expected 0");

    const uint64_t countOffset = m_BitReader->BytePosition();
    if (!FieldFits(4, "entry_count"))
        return true;
    m_EntryCount = m_BitReader->ReadLong();
    SetProp(Property("entry_count", m_EntryCount, "%llu"));
    if (m_EntryCount == 0)
        return true;

    AddError(Error(BoxErrorSource(), 1, SEVERITY_ERROR, m_BitReader->BytePosition(), "Expected 0, found 0x%08x",
                   m_EntryCount));
    if (TableFits(m_EntryCount, ENTRY_BYTES, "entry_count", countOffset))
        MoveToByte(m_BitReader->BytePosition() + uint64_t(m_EntryCount) * ENTRY_BYTES);
    return true;
}
