#include "boxes/TrackBox.h"

bool TrackBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
