/*
 * Reads the entry count of a sample-to-chunk table and expects zero. An unreadable count and a
 * zero count both end the parse at once with true; otherwise one error is raised, however many
 * entries there are, and the rows are skipped.
 */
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

    uint64_t countOffset = 0;
    if (!ReadEntryCount(m_EntryCount, countOffset) || m_EntryCount == 0)
        return true;

    AddError(Error(BoxErrorSource(), 1, SEVERITY_ERROR, countOffset, nullptr));
    SkipTable(m_EntryCount, ENTRY_BYTES, countOffset);
    return true;
}
