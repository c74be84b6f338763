#include "boxes/MovieExtendsBox.h"

bool MovieExtendsBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
