/*
 * Parses the child boxes first, since the count of [tenc] boxes is taken from them afterwards.
 */
#include "sampledesc/SchemeInformationBox.h"

#include <vector>

bool SchemeInformationBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('s', 'i', 'n', 'f'), "[schi] box expects [sinf] as parent, found [%s]");
    if (!ParseInnerBoxes())
        return false;

    std::vector<Box*> tenc;
    ChildrenOfType(fourCC('t', 'e', 'n', 'c'), tenc);
    // Both none and duplicates are findings, but neither fails the parse.
    if (tenc.size() != 1)
        AddError(Error(fourCC('s', 'c', 'h', 'i'), 1, SEVERITY_ERROR, ByteOffset(), "Found %d [tenc] boxes",
                       int(tenc.size())));
    return true;
}
