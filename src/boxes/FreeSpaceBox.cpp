#include "boxes/FreeSpaceBox.h"

#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"

namespace {

const uint32_t FREE_SOURCE = fourCC('f', 'r', 'e', 'e');

}  // namespace

bool FreeSpaceBox::Parse()
{
    if (!Box::Parse())
        return false;

    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (registry.m_FileKind != FILE_KIND_UVU)
        AddError(Error(FREE_SOURCE, 1, SEVERITY_WARNING, ByteOffset() + HeaderSize(), nullptr));

    if (IsBoxParentOfType(fourCC('m', 'o', 'o', 'v'))) {
        if (registry.m_MoovFreeBoxOffset != 0)
            AddError(Error(FREE_SOURCE, 2, SEVERITY_ERROR, ByteOffset(), "[free] appears multiple times in [moov] box"));
        // Bytes read again file nothing: the last 'free' of the file stays the one told.
        if (!ParseReplay::Active())
            registry.m_MoovFreeBoxOffset = m_StartBitPosition;
        SetProp(Property("updated_moovFreeBoxOffset", m_StartBitPosition, "%llu"));
    } else {
        AddError(Error(FREE_SOURCE, 2, SEVERITY_ERROR, ByteOffset(), "[free] found in [%s] box",
                       BoxTypeToString(ParentType()).c_str()));
    }

    // The content is not read. Only ever forward: a box that declares less
    // than its header is left to the caller's size check.
    if (EndByteOffset() > m_BitReader->BytePosition())
        MoveToByte(EndByteOffset());
    return true;
}
