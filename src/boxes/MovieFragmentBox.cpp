#include "boxes/MovieFragmentBox.h"

bool MovieFragmentBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
