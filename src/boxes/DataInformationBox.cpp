/*
 * Parses the child boxes of a container first and then counts them, as exactly one must be [dref].
 */
#include "boxes/DataInformationBox.h"

bool DataInformationBox::Parse()
{
    if (!Box::Parse())
        return false;
    // Either parent is accepted; any other is reported and parsing goes on.
    if (!IsBoxParentOfType(fourCC('m', 'i', 'n', 'f')) && !IsBoxParentOfType(fourCC('m', 'e', 't', 'a')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[dinf] box expects [minf] as parent, found [%s]", BoxTypeToString(ParentType()).c_str()));
    // A size below the header size gives 0, where the subtraction would wrap.
    const uint64_t header = HeaderSize();
    SetProp(Property("inner_boxes_size", m_Size > header ? m_Size - header : 0, "%llu"));
    if (!ParseInnerBoxes())
        return false;
    // Needs m_Children, so it must follow ParseInnerBoxes().
    ValidateInnerBoxes();
    return true;
}

void DataInformationBox::ValidateInnerBoxes()
{
    int count = 0;
    for (const Parsable* child : m_Children) {
        // Children that are not boxes give null and are not counted.
        const Box* box = BoxOf(child);
        if (box && box->IsBoxOfType(fourCC('d', 'r', 'e', 'f')))
            ++count;
    }
    SetProp(Property("dref_count", uint64_t(count), "%llu"));
    if (count != 1)
        AddError(Error(fourCC('d', 'i', 'n', 'f'), 1, SEVERITY_ERROR, ByteOffset(),
                       "Found %d [dref] boxes, expected exactly 1", count));
}
