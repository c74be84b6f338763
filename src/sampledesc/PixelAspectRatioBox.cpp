/*
 * Reads the horizontal and vertical spacing of a 'pasp' box as two 32-bit values and records them.
 * A parent other than 'avc1' or 'encv' is reported, and the values are read all the same.
 */
#include "sampledesc/PixelAspectRatioBox.h"

#include "core/BitReader.h"

bool PixelAspectRatioBox::Parse()
{
    if (!Box::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('a', 'v', 'c', '1')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'v')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[pasp] box expects [avc1] or [encv] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    // Two fields of 4 bytes each; if they do not fit, both spacings stay 0.
    if (!FixedFieldsFit(8))
        return true;
    m_HSpacing = m_BitReader->ReadLong();
    SetProp(Property("horizontal_spacing", m_HSpacing, "%llu"));
    m_VSpacing = m_BitReader->ReadLong();
    SetProp(Property("vertical_spacing", m_VSpacing, "%llu"));
    return true;
}
