#include "boxes/DecodingTimeToSampleBox.h"

#include <cstdint>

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
    if (!TableFits(m_EntryCount, ENTRY_BYTES, "entry_count", countOffset))
        return true;
    // A file whose samples sit in the movie box has its media duration here;
    // without it the edit list would be held against an empty track.
    uint64_t total = 0;
    for (uint32_t i = 0; i < m_EntryCount; ++i) {
        const uint64_t sampleCount = m_BitReader->ReadLong();
        const uint64_t sampleDelta = m_BitReader->ReadLong();
        const uint64_t duration = sampleCount * sampleDelta;  // both below 2^32: cannot overflow
        total = duration > UINT64_MAX - total ? UINT64_MAX : total + duration;
    }
    m_TotalDuration = total;
    return true;
}
