#include "boxes/SampleToChunkBox.h"

#include "core/BitReader.h"
#include "core/Utilities.h"

namespace {

// first_chunk, samples_per_chunk and sample_description_index.
const uint32_t ENTRY_BYTES = 12;

}  // namespace

bool SampleToChunkBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('s', 't', 'b', 'l'), "[stsc] box expects [stbl] as parent, found [%s]");
    CheckVersion("[stsc] box version is %d");

    const uint64_t countOffset = m_BitReader->BytePosition();
    if (!FieldFits(4, "entry_count"))
        return true;
    m_EntryCount = m_BitReader->ReadLong();
    SetProp(Property("entry_count", m_EntryCount, "%llu"));
    if (m_EntryCount == 0)
        return true;

    AddError(Error(BoxErrorSource(), 1, SEVERITY_ERROR, countOffset, nullptr));
    if (TableFits(m_EntryCount, ENTRY_BYTES, "entry_count", countOffset))
        MoveToByte(m_BitReader->BytePosition() + uint64_t(m_EntryCount) * ENTRY_BYTES);
    return true;
}
