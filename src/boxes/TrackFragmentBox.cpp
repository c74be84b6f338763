#include "boxes/TrackFragmentBox.h"

bool TrackFragmentBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
