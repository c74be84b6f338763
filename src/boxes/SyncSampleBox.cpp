#include "boxes/SyncSampleBox.h"

#include "core/BitReader.h"

bool SyncSampleBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    // Forward only: a box too short for its own header stays reported by the
    // size check of its parent.
    if (m_BitReader->BytePosition() < EndByteOffset())
        MoveToByte(EndByteOffset());
    return true;
}
