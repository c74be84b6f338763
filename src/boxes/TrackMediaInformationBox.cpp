#include "boxes/TrackMediaInformationBox.h"

bool TrackMediaInformationBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
