/*
 * Reads an entry count and then the entries as child boxes, checking the stated count and the
 * children found separately, so each can be reported without the other.
 */
#include "boxes/DataReferenceBox.h"

#include "core/BitReader.h"

namespace {

const uint32_t DREF = fourCC('d', 'r', 'e', 'f');

}  // namespace

bool DataReferenceBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('d', 'i', 'n', 'f'), "[dref] box expects [dinf] as parent, found [%s]");
    CheckVersion("[dref] box version is %d, expected 0");

    // The 8 bytes are version and flags plus entry_count: with a header of 8, a box of 28 bytes
    // has 28 - 16 = 12 for its entries.
    const uint64_t fixed = uint64_t(HeaderSize()) + 8;
    SetProp(Property("inner_boxes_size", m_Size > fixed ? m_Size - fixed : 0, "%llu"));

    // A box too short for the count still returns true, with m_EntryCount left at 0.
    if (!FixedFieldsFit(4))
        return true;
    m_EntryCount = m_BitReader->ReadLong();
    if (m_EntryCount != 1)
        AddError(Error(DREF, 1, SEVERITY_ERROR, m_BitReader->BytePosition(), "Expected 1, found 0x%x", m_EntryCount));

    // The entries are boxes; they are read by their sizes, whatever the count
    // says, and checked whatever their own parse gave.
    ParseInnerBoxes();
    int children = 0;
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        // Boxes of a wrong type are counted too.
        ++children;
        if (!box->IsBoxOfType(fourCC('u', 'r', 'l', ' ')))
            AddError(
                Error(DREF, 2, SEVERITY_ERROR, ByteOffset(), "found [%s] box", BoxTypeToString(box->Type()).c_str()));
    }
    if (children != 1)
        AddError(Error(DREF, 3, SEVERITY_ERROR, m_BitReader->BytePosition(), "found %d [url] boxes in [dref] box",
                       children));
    return true;
}
