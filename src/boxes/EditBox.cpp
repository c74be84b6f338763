#include "boxes/EditBox.h"

bool EditBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
