/*
 * Reads the box header and then the children, adding no checks.
 */
#include "boxes/ProtectionSchemeInfoBox.h"

bool ProtectionSchemeInfoBox::Parse()
{
    if (!Box::Parse())
        return false;
    return ParseInnerBoxes();
}
