#include "boxes/MovieFragmentRandomAccessOffsetBox.h"

#include "core/BitReader.h"

namespace {

const uint32_t MFRA = fourCC('m', 'f', 'r', 'a');

}  // namespace

bool MovieFragmentRandomAccessOffsetBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(MFRA, "[mfro] box expects [mfra] as parent, found [%s]");
    CheckVersion("[mfro] box version is %d, expected 0");
    if (!FieldFits(4, "size"))
        return true;

    m_MfraSize = m_BitReader->ReadLong();
    SetProp(Property("mfra_size", m_MfraSize, "%llu"));
    // A reader seeks back from the end of the file by this value to find the
    // index; anything but the exact size of the 'mfra' sends it elsewhere.
    const Box* mfra = BoxOf(m_Parent);
    if (mfra && mfra->IsBoxOfType(MFRA) && mfra->Size() != m_MfraSize)
        AddError(Error(fourCC('m', 'f', 'r', 'o'), 1, SEVERITY_ERROR, m_BitReader->BytePosition(), nullptr));
    return true;
}
