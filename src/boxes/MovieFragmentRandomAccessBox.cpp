/*
 * Reads the children of an 'mfra' box, then counts the 'mfro' and 'tfra' boxes among them, where a
 * wrong 'mfro' count is an error that does not fail the parse.
 */
#include "boxes/MovieFragmentRandomAccessBox.h"

bool MovieFragmentRandomAccessBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(0, "[mfra] box expects (file) as parent, found [%s]");
    if (!ParseInnerBoxes())
        return false;
    ValidateInnerBoxes();
    return true;
}

bool MovieFragmentRandomAccessBox::ValidateInnerBoxes()
{
    uint32_t mfroCount = 0;
    uint32_t tfraCount = 0;
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        if (box->IsBoxOfType(fourCC('m', 'f', 'r', 'o')))
            ++mfroCount;
        else if (box->IsBoxOfType(fourCC('t', 'f', 'r', 'a')))
            ++tfraCount;
    }
    SetProp(Property("mfro_count", mfroCount, "%llu"));
    if (mfroCount != 1)
        AddError(Error(fourCC('m', 'f', 'r', 'a'), 1, SEVERITY_ERROR, ByteOffset(),
                       "found %d [mfro] boxes, expected exactly one", int(mfroCount)));
    // Recorded without a check: an index with no 'tfra', or with several, raises no error here.
    SetProp(Property("tfra_count", tfraCount, "%llu"));
    return true;
}
