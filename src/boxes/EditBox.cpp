/*
 * Parses the children of an edit box, then counts the edit lists among them and reports more than
 * one.
 */
#include "boxes/EditBox.h"

#include "core/Utilities.h"

bool EditBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'k'), "[edts] box expects [trak] as parent, found [%s]");
    if (!ParseInnerBoxes())
        return false;
    // Has to come after the children are parsed, since it counts them.
    ValidateInnerBoxes();
    return true;
}

void EditBox::ValidateInnerBoxes()
{
    std::vector<Box*> editLists;
    ChildrenOfType(fourCC('e', 'l', 's', 't'), editLists);
    SetProp(Property("elst_count", editLists.size(), "%llu"));
    // Having none is allowed.
    if (editLists.size() >= 2)
        AddError(Error(BoxErrorSource(), 1, SEVERITY_ERROR, ByteOffset(), "expected 0 or 1 [elst] box; found %d",
                       int(editLists.size())));
}
