/*
 * Parses its own header and then whatever boxes it contains.
 */
#include "boxes/SchemeInformationBox.h"

bool SchemeInformationBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
