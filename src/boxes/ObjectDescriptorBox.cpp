#include "boxes/ObjectDescriptorBox.h"

bool ObjectDescriptorBox::Parse()
{
    // Not even the header is read: the box keeps the type and size the
    // factory found and is passed over whole.
    MoveToByte(EndByteOffset());
    return true;
}
