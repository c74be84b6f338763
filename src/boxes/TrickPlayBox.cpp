#include "boxes/TrickPlayBox.h"

#include <cstdio>
#include <vector>

#include "core/BitReader.h"

namespace {

const uint32_t TRIK_SOURCE = fourCC('t', 'r', 'i', 'k');
const uint8_t RESERVED_DEPENDENCY_LEVEL = 0x3F;

}  // namespace

bool TrickPlayBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('s', 't', 'b', 'l')) && !IsBoxParentOfType(fourCC('t', 'r', 'a', 'f')))
        AddError(Error(fourCC('F', 'I', 'L', 'E'), 10, SEVERITY_ERROR, ByteOffset(),
                       "[trik] box expects [stbl] or [traf] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    CheckVersion("[trik] box version is %d, expected 0");

    // One entry per byte to the end of the box (bounded by the data).
    const uint64_t left = BytesLeftInBox();
    m_SampleCount = left > UINT32_MAX ? UINT32_MAX : uint32_t(left);
    SetProp(Property("sample_count", m_SampleCount, "%llu"));
    char name[24];
    for (uint32_t i = 0; i < m_SampleCount; ++i) {
        const uint64_t offset = m_BitReader->BytePosition();
        const uint8_t entry = m_BitReader->ReadByte();
        const uint8_t pictureType = entry >> 6;
        const uint8_t dependencyLevel = entry & 0x3F;
        if (dependencyLevel == RESERVED_DEPENDENCY_LEVEL)
            AddError(Error(TRIK_SOURCE, 1, SEVERITY_ERROR, m_BitReader->BytePosition(),
                           "expected 0x0-0x3E and found 0x3F, a reserved value"));
        if (!RoomInMapFor(offset))
            continue;
        std::snprintf(name, sizeof name, "sample[%u]", i);
        SetProp(Property(name, std::vector<Property>{Property("picture_type", pictureType, "%llu"),
                                                     Property("dependency_level", dependencyLevel, "%llu")}));
    }
    return true;
}
