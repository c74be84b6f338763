/*
 * Checks the common header against the tags 0x07 and 0x08 and reads no payload field.
 */
#include "sampledesc/IPIdentificationDataSet.h"

bool IPIdentificationDataSet::Parse()
{
    BaseDescriptor::Parse();
    CheckTagRange(0x07, 0x08);
    RaiseUntestedItem("IPIdentificationDataSet");
    return true;
}
