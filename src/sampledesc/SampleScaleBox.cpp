/*
 * Steps over the six payload bytes without keeping their values, and warns about the box whenever
 * its header parses.
 */
#include "sampledesc/SampleScaleBox.h"

#include "core/BitReader.h"

bool SampleScaleBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('a', 'v', 'c', '1')) && !IsBoxParentOfType(fourCC('e', 'n', 'c', 'v')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[stsl] box expects [avc1] or [encv] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    // constraint_flag, scale_method and the two display centres: not interpreted.
    if (FixedFieldsFit(6))
        m_BitReader->ReadBits(nullptr, 6 * 8);
    // Not tied to the size check above: a box too short for the six bytes gets this warning too.
    AddError(Error(fourCC('s', 't', 's', 'l'), 1, SEVERITY_WARNING, NO_OFFSET, nullptr));
    return true;
}
