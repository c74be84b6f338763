/*
 * Holds the run's single set of HRD limits and works out what new trace files add.
 */
#include "video/HrdRoom.h"

#include <algorithm>

#include "core/DiskRoom.h"

HrdRoom& HrdRoom::Run()
{
    static HrdRoom room;
    return room;
}

std::string HrdRoom::StepsPast() const
{
    return "would take the HRD models of this run past " + std::to_string(m_Steps.Allowed()) +
           " steps (a fixed room and one step for every " + std::to_string(STREAM_BYTES_PER_STEP) +
           " bytes of the video streams modelled), of which they have taken " + std::to_string(m_Steps.Taken());
}

uint64_t HrdRoom::FileBlocksAdded(uint64_t files) const
{
    const uint64_t share = DiskRoom::Run().Room() / FILE_BLOCKS_SHARE;
    // Stops at 0, as the unsigned difference would wrap.
    const uint64_t left = share > m_FileBlocks ? share - m_FileBlocks : 0;
    // Dividing first keeps the product within `left`, so it cannot overflow; a larger count gets
    // only the remainder.
    return files > left / CopyRoom::BLOCK ? left : files * CopyRoom::BLOCK;
}
