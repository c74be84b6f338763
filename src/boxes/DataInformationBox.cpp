#include "boxes/DataInformationBox.h"

bool DataInformationBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
