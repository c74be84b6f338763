#include "boxes/MovieExtendsHeaderBox.h"

#include "core/BitReader.h"

bool MovieExtendsHeaderBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'v', 'e', 'x'), "[mehd] box expects [mvex] as parent, found [%s]");
    CheckVersion("[mehd] box version is %d, expected 0 or 1");

    // Any version other than 0 is read with the 64-bit field of version 1.
    const bool wide = m_Version != 0;
    if (!FixedFieldsFit(wide ? 8 : 4))
        return true;
    m_FragmentDuration = wide ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    SetProp(Property("fragment_duration", m_FragmentDuration, "%llu"));
    return true;
}
