#include "sampledesc/HEVCConfigurationBox.h"

bool HEVCConfigurationBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('h', 'v', 'c', '1')) && !IsBoxParentOfType(fourCC('h', 'e', 'v', '1')) &&
        !IsBoxParentOfType(fourCC('e', 'n', 'c', 'v')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[hvcC] box expects [hvc1], [hev1], or [encv] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    MoveToByte(EndByteOffset());
    return true;
}
