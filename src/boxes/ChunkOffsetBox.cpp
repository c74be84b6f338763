/*
 * Reports a non-zero entry count as a finding and has the table passed over without reading an
 * offset.
 */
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

    uint64_t countOffset = 0;
    // An unreadable count and a count of zero both end the parse as a success, with nothing to
    // skip.
    if (!ReadEntryCount(m_EntryCount, countOffset) || m_EntryCount == 0)
        return true;

    AddError(Error(BoxErrorSource(), 1, SEVERITY_ERROR, m_BitReader->BytePosition(), "Expected 0, found 0x%08x",
                   m_EntryCount));
    SkipTable(m_EntryCount, ENTRY_BYTES, countOffset);
    return true;
}
