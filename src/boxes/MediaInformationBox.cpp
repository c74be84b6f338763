#include "boxes/MediaInformationBox.h"

bool MediaInformationBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
