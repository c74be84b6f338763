#include "sampledesc/SampleToGroupBox.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "boxes/TrackBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"
#include "sampledesc/SampleGroupDescriptionBox.h"
#include "sampledesc/SampleGroupDescriptionEntry.h"

namespace {

const uint32_t SBGP = fourCC('s', 'b', 'g', 'p');
const uint32_t SGPD = fourCC('s', 'g', 'p', 'd');
const uint32_t TFHD = fourCC('t', 'f', 'h', 'd');
const uint32_t TRUN = fourCC('t', 'r', 'u', 'n');
const uint32_t SEIG = fourCC('s', 'e', 'i', 'g');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
// sample_count and group_description_index.
const uint32_t ENTRY_BYTES = 8;
// Indices above this select an entry of the 'sgpd' in the same track fragment.
const uint32_t FRAGMENT_LOCAL_INDEX_BASE = 0x10000;

}  // namespace

bool SampleToGroupBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    if (!IsBoxParentOfType(fourCC('s', 't', 'b', 'l')) && !IsBoxParentOfType(fourCC('t', 'r', 'a', 'f')))
        AddError(Error(FILE_SOURCE, 10, SEVERITY_ERROR, ByteOffset(),
                       "[sbgp] box expects [stbl] or [traf] as parent, found [%s]",
                       BoxTypeToString(ParentType()).c_str()));
    // Version and flags read from beyond a box too small to hold them belong
    // to whatever follows; the parent reports the size.
    if (m_BitReader->BytePosition() > EndByteOffset())
        return true;
    CheckVersion("[sbgp] box version is %d, expected 0");

    if (!FixedFieldsFit(m_Version >= 1 ? 12 : 8))
        return true;
    m_GroupingType = m_BitReader->ReadLong();
    SetProp(Property("grouping_type", BoxTypeToString(m_GroupingType)));
    if (m_Version >= 1) {
        m_GroupingTypeParameter = m_BitReader->ReadLong();
        SetProp(Property("grouping_type_parameter", m_GroupingTypeParameter, "%llu"));
    }
    const uint64_t countOffset = m_BitReader->BytePosition();
    m_EntryCount = m_BitReader->ReadLong();
    SetProp(Property("entry_count", m_EntryCount, "%llu"));
    // The table is sized by the count only once the box is known to hold it.
    if (!TableFits(m_EntryCount, ENTRY_BYTES, "entry_count", countOffset))
        return true;

    const uint64_t entriesOffset = m_BitReader->BytePosition();
    m_Entries.reserve(m_EntryCount);
    for (uint32_t i = 0; i < m_EntryCount; ++i) {
        Entry entry;
        entry.m_SampleCount = m_BitReader->ReadLong();
        entry.m_GroupDescriptionIndex = m_BitReader->ReadLong();
        m_Entries.push_back(entry);
    }
    ListedEntries("entry", Property::ENTRY_LISTS, m_EntryCount, m_EntriesListed,
                  [&](uint64_t n) { return entriesOffset + n * ENTRY_BYTES; });
    SetTable("entry", Property::ENTRY_LISTS, m_EntriesListed);
    return true;
}

void SampleToGroupBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    for (size_t i = 0; i < m_EntriesListed && i < m_Entries.size(); ++i) {
        const std::string name = "entry[" + std::to_string(i) + "]";
        entry(Property(name.c_str(),
                       std::vector<Property>{
                           Property("sample_count", m_Entries[i].m_SampleCount, "%llu"),
                           Property("group_description_index", m_Entries[i].m_GroupDescriptionIndex, "%llu"),
                       }));
    }
}

bool SampleToGroupBox::ParsePass2()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const TrackFragmentHeaderBox* tfhd = dynamic_cast<const TrackFragmentHeaderBox*>(FirstSiblingOfType(TFHD));
    const TrackBox* trak = tfhd ? dynamic_cast<const TrackBox*>(registry.TrackBoxById(tfhd->m_TrackId)) : nullptr;
    const TrackFragmentRunBox* trun = dynamic_cast<const TrackFragmentRunBox*>(FirstSiblingOfType(TRUN));
    uint64_t fragmentSamples = 0;
    m_EncryptedSampleCount = 0;
    if (trak && trak->m_IsEncrypted && trun) {
        fragmentSamples = trun->GetSampleCount();
        m_EncryptedSampleCount = fragmentSamples;
    }

    // The first description box of this grouping type among the siblings.
    // At the top level there is none to find: a description box reads its
    // entries only in a track fragment, so no index selects one there.
    const Box* parent = BoxOf(Parent());
    const SampleGroupDescriptionBox* sgpd =
        parent ? dynamic_cast<const SampleGroupDescriptionBox*>(parent->FirstChildOfType(SGPD, m_GroupingType))
               : nullptr;

    if (m_GroupingType == SEIG) {
        // Only the samples of the run count: entries that map more samples
        // than the run has must not take the count below zero.
        uint64_t firstSample = 0;
        for (const Entry& entry : m_Entries) {
            const uint64_t endSample = firstSample + entry.m_SampleCount;
            const uint32_t g = entry.m_GroupDescriptionIndex;
            if (g != 0) {
                const SampleGroupDescriptionEntry* group =
                    sgpd ? sgpd->GetSampleEntry(uint32_t(g - FRAGMENT_LOCAL_INDEX_BASE)) : nullptr;
                if (!group) {
                    AddError(Error(SBGP, 1, SEVERITY_ERROR, ByteOffset(), "group_description_index = %u", g));
                } else if (group->m_FieldsRead && !group->IsEncrypted()) {
                    if (const uint8_t* kid = group->GetKID()) {
                        if (std::any_of(kid, kid + 16, [](uint8_t b) { return b != 0; })) {
                            char text[16 * 3 + 1];
                            for (int i = 0; i < 16; ++i)
                                std::snprintf(text + 3 * i, 4, "%02X ", kid[i]);
                            AddError(Error(SBGP, 3, SEVERITY_ERROR, ByteOffset(),
                                           "group_description_index = 0x%x, KID: %s", g, text));
                        }
                    }
                    const uint64_t from = std::min(firstSample, fragmentSamples);
                    const uint64_t to = std::min(endSample, fragmentSamples);
                    m_EncryptedSampleCount -= to - from;
                }
            }
            firstSample = endSample;
        }
    }

    if (m_EncryptedSampleCount != 0 && m_EncryptedSampleCount != fragmentSamples) {
        AddError(Error(SBGP, 4, SEVERITY_ERROR, ByteOffset(), "fragment samples: %u; number of encrypted samples: %u",
                       unsigned(fragmentSamples), unsigned(m_EncryptedSampleCount)));
        if (tfhd && !ParseReplay::Active())
            registry.m_InconsistentEncryptionTrackIds.insert(tfhd->m_TrackId);
    }
    return Parsable::ParsePass2();
}

uint32_t SampleToGroupBox::GroupDescIndex(uint32_t sampleIndex) const
{
    // A look-up behind the last one starts the walk again from the first entry.
    if (sampleIndex < m_CursorFirstSample) {
        m_CursorEntry = 0;
        m_CursorFirstSample = 0;
    }
    while (m_CursorEntry < m_Entries.size()) {
        const Entry& entry = m_Entries[m_CursorEntry];
        if (sampleIndex < m_CursorFirstSample + entry.m_SampleCount)
            return entry.m_GroupDescriptionIndex;
        m_CursorFirstSample += entry.m_SampleCount;
        ++m_CursorEntry;
    }
    return 0;
}
