#include "boxes/SampleTableBox.h"

bool SampleTableBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
