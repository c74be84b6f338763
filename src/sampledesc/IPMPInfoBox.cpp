#include "sampledesc/IPMPInfoBox.h"

bool IPMPInfoBox::Parse()
{
    // A declared size inside the box's own header is still a malformed box:
    // the reader goes past the header so that the parent reports it like any
    // other box whose size is too small.
    const uint64_t minimum = ByteOffset() + HeaderSize();
    MoveToByte(EndByteOffset() < minimum ? minimum : EndByteOffset());
    return true;
}
