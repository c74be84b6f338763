/*
 * Treats the rest of the box as one-byte entries, works out how many of them the box map has room
 * for, and checks every entry for the reserved dependency level. Only the count and the position
 * of the first entry are kept. PictureType and ListTable read the bytes again from that position,
 * so both depend on Parse having run.
 */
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
    // Larger boxes are capped at the greatest count that 32 bits hold.
    m_SampleCount = left > UINT32_MAX ? UINT32_MAX : uint32_t(left);
    SetProp(Property("sample_count", m_SampleCount, "%llu"));
    m_EntriesOffset = m_BitReader->BytePosition();
    // sample[i]: its picture type (2 bits) and dependency level (6 bits),
    // counted as ListTable lists it, without making it: a table may hold
    // millions of entries.
    m_EntriesListed = EntriesListed(m_SampleCount, m_EntriesOffset + ListedEntriesBound());
    // A separate reader measures the entries, leaving m_BitReader at the first one for the check
    // below.
    BoundedBitReader entries = BytesFrom(m_EntriesOffset);
    // Adds up the text each entry would take: "sample[12]" is 8 characters plus 2 digits, and 12
    // and 16 are the lengths of "picture_type" and "dependency_level". These must match the names
    // ListTable writes. Each call consumes the next byte, so entries have to be visited in order.
    m_EntriesListed = EntriesWithRoom(
        m_EntriesListed,
        [&](int depth, uint64_t i) {
            entries.Read(2);
            const uint64_t dependencyLevel = entries.Read(6);
            return MapListing::ListText(depth + 1, 8 + MapListing::Digits(i)) + MapListing::ItemText(depth + 2, 12, 1) +
                   MapListing::ItemText(depth + 2, 16, MapListing::Digits(dependencyLevel));
        },
        [&](uint64_t n) { return m_EntriesOffset + n; });
    SetTable("sample", Property::ENTRY_LISTS, m_EntriesListed);
    // Goes through all entries, not just the listed ones. Byte 0xBF, for example, is picture type
    // 2 with level 0x3F, and is reported.
    for (uint32_t i = 0; i < m_SampleCount; ++i) {
        const uint8_t dependencyLevel = m_BitReader->ReadByte() & 0x3F;
        if (dependencyLevel == RESERVED_DEPENDENCY_LEVEL &&
            !CountedUnlisted(Error(TRIK_SOURCE, 1, SEVERITY_ERROR, NO_OFFSET, nullptr)))
            AddError(Error(TRIK_SOURCE, 1, SEVERITY_ERROR, m_BitReader->BytePosition(),
                           "expected 0x0-0x3E and found 0x3F, a reserved value"));
    }
    return true;
}

bool TrickPlayBox::PictureType(uint32_t index, uint8_t& pictureType) const
{
    // On either false return pictureType is left untouched.
    if (index >= m_SampleCount)
        return false;
    BoundedBitReader entry = BytesFrom(m_EntriesOffset + index);
    if (entry.Size() == 0)
        return false;
    pictureType = uint8_t(entry.Read(2));
    return true;
}

void TrickPlayBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    BoundedBitReader entries = BytesFrom(m_EntriesOffset);
    char name[32];  // room for any index
    // Stops at the count Parse settled on, or sooner if the bytes run out.
    for (uint64_t i = 0; i < m_EntriesListed && !entries.AtEnd(); ++i) {
        const uint8_t pictureType = uint8_t(entries.Read(2));
        const uint8_t dependencyLevel = uint8_t(entries.Read(6));
        std::snprintf(name, sizeof name, "sample[%llu]", static_cast<unsigned long long>(i));
        entry(Property(name, std::vector<Property>{Property("picture_type", pictureType, "%llu"),
                                                   Property("dependency_level", dependencyLevel, "%llu")}));
    }
}
