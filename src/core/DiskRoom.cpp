/*
 * Adds up input sizes and derives from them the bound that Left() measures takings against.
 */
#include "core/DiskRoom.h"

DiskRoom& DiskRoom::Run()
{
    static DiskRoom room;
    return room;
}

uint64_t& DiskRoom::Bound()
{
    static uint64_t bound = ROOM;
    return bound;
}

void DiskRoom::AddInput(uint64_t bytes)
{
    m_Inputs = bytes > UINT64_MAX - m_Inputs ? UINT64_MAX : m_Inputs + bytes;
}

uint64_t DiskRoom::Room() const
{
    const uint64_t bound = Bound();
    if (m_Inputs <= INPUT_FLOOR)
        return bound;
    const uint64_t past = m_Inputs - INPUT_FLOOR;
    // Divides, since the product could wrap; 65 MiB of inputs give 1792 + 29 = 1821 MiB.
    if (past > (UINT64_MAX - bound) / GROWTH_PER_INPUT_BYTE)
        return UINT64_MAX;
    return bound + past * GROWTH_PER_INPUT_BYTE;
}

void DiskRoom::Reset()
{
    // Neither m_Uncounted nor a changed Bound() is reset.
    m_Inputs = 0;
    m_Taken = 0;
}
