#include "boxes/DataEntryUrlBox.h"

namespace {

const uint32_t URL = fourCC('u', 'r', 'l', ' ');

}  // namespace

bool DataEntryUrlBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('d', 'r', 'e', 'f'), "[url] box expects [dref] as parent, found [%s]");
    CheckVersion("[url ] box version is %d, expected 0");
    if ((m_Flags[2] & 1) == 0)
        AddError(Error(URL, 1, SEVERITY_ERROR, NO_OFFSET, nullptr));
    // A location string is not read: the parent's size check reports it.
    if (m_Size > uint64_t(HeaderSize()) + 4)
        AddError(Error(URL, 2, SEVERITY_ERROR, NO_OFFSET, nullptr));
    return true;
}
