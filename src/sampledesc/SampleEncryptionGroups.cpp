/*
 * Maps a sample of a track fragment to its 'seig' description in two steps: the sample-to-group
 * box yields an index, which then selects an entry in the fragment's own description box. The
 * constructor finds both boxes once and ForSample only reads through those pointers, so the boxes
 * must outlive this object.
 */
#include "sampledesc/SampleEncryptionGroups.h"

#include "boxes/Box.h"
#include "sampledesc/SampleGroupDescriptionBox.h"
#include "sampledesc/SampleGroupDescriptionEntry.h"
#include "sampledesc/SampleToGroupBox.h"

namespace {

const uint32_t SBGP = fourCC('s', 'b', 'g', 'p');
const uint32_t SGPD = fourCC('s', 'g', 'p', 'd');
const uint32_t SEIG = fourCC('s', 'e', 'i', 'g');
// Indices above this select an entry of the 'sgpd' in the same track fragment.
const uint32_t FRAGMENT_LOCAL_INDEX_BASE = 0x10000;

}  // namespace

SampleEncryptionGroups::SampleEncryptionGroups(const Box* traf)
{
    if (!traf)
        return;
    m_SampleToGroup = dynamic_cast<const SampleToGroupBox*>(traf->FirstChildOfType(SBGP, SEIG));
    m_Descriptions = dynamic_cast<const SampleGroupDescriptionBox*>(traf->FirstChildOfType(SGPD, SEIG));
}

SampleEncryptionGroups::SampleGroup SampleEncryptionGroups::ForSample(uint32_t sampleIndex) const
{
    SampleGroup group;
    if (!m_SampleToGroup)
        return group;
    group.m_GroupDescriptionIndex = m_SampleToGroup->GroupDescIndex(sampleIndex);
    if (group.m_GroupDescriptionIndex == 0)
        return group;
    // Unsigned subtraction: 0x10001 becomes 1, while a movie-level index such as 3 wraps to
    // 0xFFFF0003, which selects no entry.
    const SampleGroupDescriptionEntry* entry =
        m_Descriptions ? m_Descriptions->GetSampleEntry(uint32_t(group.m_GroupDescriptionIndex - FRAGMENT_LOCAL_INDEX_BASE))
                       : nullptr;
    if (!entry || !entry->m_FieldsRead) {
        group.m_Membership = MISSING_ENTRY;
        return group;
    }
    group.m_Membership = GROUP_ENTRY;
    group.m_Entry = entry;
    return group;
}
