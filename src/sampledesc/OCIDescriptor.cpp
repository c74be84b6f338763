/*
 * Checks the common header against tags 0x40 to 0x5F; KeyWordDescriptor::Parse() runs this before
 * narrowing the tag to 0x41.
 */
#include "sampledesc/OCIDescriptor.h"

bool OCIDescriptor::Parse()
{
    BaseDescriptor::Parse();
    CheckTagRange(0x40, 0x5F);
    RaiseUntestedItem("OCIDescriptor");
    return true;
}
