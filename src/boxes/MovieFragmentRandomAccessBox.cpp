#include "boxes/MovieFragmentRandomAccessBox.h"

bool MovieFragmentRandomAccessBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
