#include "boxes/MovieBox.h"

bool MovieBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
