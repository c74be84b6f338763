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

    uint64_t countOffset = 0;
    if (!ReadEntryCount(m_EntryCount, countOffset) || m_EntryCount == 0)
        return true;

    AddError(
        Error(BoxErrorSource(), 1, SEVERITY_WARNING, m_BitReader->BytePosition(), "entry_count is %x", m_EntryCount));
    SkipTable(m_EntryCount, ENTRY_BYTES, countOffset);
    return true;
}
