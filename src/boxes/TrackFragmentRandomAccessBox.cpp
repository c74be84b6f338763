#include "boxes/TrackFragmentRandomAccessBox.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "boxes/TrackFragmentLookup.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t TFRA = fourCC('t', 'f', 'r', 'a');

// The big-endian value of 1 to 4 bytes that are known to lie inside the box.
uint32_t ReadNumber(BitReader& reader, unsigned bytes)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value = (value << 8) | reader.ReadByte();
    return value;
}

}  // namespace

bool TrackFragmentRandomAccessBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('m', 'f', 'r', 'a'), "[tfra] box expects [mfra] as parent, found [%s]");
    CheckVersion("[tfra] box version is %d, expected 0 or 1");
    // Without its header the box names no track: nothing to count or check.
    if (!FixedFieldsFit(12))
        return true;

    m_TrackId = m_BitReader->ReadLong();
    SetProp(Property("track_ID", m_TrackId, "%llu"));
    const uint32_t sizes = m_BitReader->ReadLong();
    m_Reserved = sizes >> 6;
    SetProp(Property("reserved", m_Reserved, "%llu"));
    m_LengthSizeOfTrafNum = uint8_t((sizes >> 4) & 3);
    SetProp(Property("traf_num_length", m_LengthSizeOfTrafNum, "%llu"));
    m_LengthSizeOfTrunNum = uint8_t((sizes >> 2) & 3);
    SetProp(Property("trun_num_length", m_LengthSizeOfTrunNum, "%llu"));
    m_LengthSizeOfSampleNum = uint8_t(sizes & 3);
    SetProp(Property("sample_num_length", m_LengthSizeOfSampleNum, "%llu"));
    const uint64_t countOffset = m_BitReader->BytePosition();
    m_NumberOfEntries = m_BitReader->ReadLong();
    SetProp(Property("num_entries", m_NumberOfEntries, "%llu"));

    FileProperties& registry = FileProperties::GlobalFileProperties();
    // A track has one 'tfra'. A later one for the same track is what the
    // track box reports, once, with the count: its entries are read for
    // their own fields, but not looked for among the track's fragments
    // again, nor the fragments' coverage checked again.
    const auto counted = registry.m_TfraCounts.find(m_TrackId);
    const bool first = counted == registry.m_TfraCounts.end() || counted->second == 0;
    if (first) {
        ListMovieFragments();
        ReadEntries(countOffset, true);
        ValidateMoofs();
        // What the checks read of the track's fragments is not kept with the box.
        std::vector<std::pair<uint64_t, size_t>>().swap(m_FragmentsByOffset);
        std::vector<Fragment>().swap(m_Fragments);
    } else {
        ReadEntries(countOffset, false);
    }

    ++registry.m_TfraCounts[m_TrackId];
    registry.m_RandomAccessBoxes.push_back(this);
    return true;
}

void TrackFragmentRandomAccessBox::ListMovieFragments()
{
    TrackFragmentLookup::FragmentsListedSoFar(m_TrackId, m_MovieFragments);
    m_FragmentsByOffset.reserve(m_MovieFragments.size());
    m_Fragments.reserve(m_MovieFragments.size());
    for (size_t i = 0; i < m_MovieFragments.size(); ++i) {
        const MovieFragmentRecord record = TrackFragmentLookup::RecordSoFar(m_MovieFragments[i]);
        Fragment fragment;
        fragment.m_ByteOffset = record.m_ByteOffset;
        fragment.m_SequenceNumber = record.m_SequenceNumber;
        fragment.m_HasSequenceNumber = record.Has(MovieFragmentRecord::SEQUENCE_NUMBER);
        m_Fragments.push_back(fragment);
        m_FragmentsByOffset.emplace_back(fragment.m_ByteOffset, i);
    }
    // Fragments are listed in file order, so this is nearly always sorted already.
    if (!std::is_sorted(m_FragmentsByOffset.begin(), m_FragmentsByOffset.end()))
        std::sort(m_FragmentsByOffset.begin(), m_FragmentsByOffset.end());
}

size_t TrackFragmentRandomAccessBox::FragmentAt(uint64_t byteOffset) const
{
    const auto found = std::lower_bound(m_FragmentsByOffset.begin(), m_FragmentsByOffset.end(),
                                        std::make_pair(byteOffset, size_t(0)));
    return found != m_FragmentsByOffset.end() && found->first == byteOffset ? found->second : NO_FRAGMENT;
}

void TrackFragmentRandomAccessBox::ReadEntries(uint64_t countOffset, bool findFragments)
{
    const bool longFields = m_Version == 1;
    const unsigned trafBytes = m_LengthSizeOfTrafNum + 1u;
    const unsigned trunBytes = m_LengthSizeOfTrunNum + 1u;
    const unsigned sampleBytes = m_LengthSizeOfSampleNum + 1u;
    const uint32_t entryBytes = (longFields ? 16 : 8) + trafBytes + trunBytes + sampleBytes;
    // number_of_entry comes from the file: the table must lie inside the box
    // before anything is read or reserved for it.
    if (!TableFits(m_NumberOfEntries, entryBytes, "number_of_entry", countOffset)) {
        // Entries that were not read cannot tell which fragments they cover.
        m_AllEntriesFound = false;
        return;
    }

    std::map<uint64_t, uint32_t>& pointedAt = FileProperties::GlobalFileProperties().m_MoofRandomAccessCounts;
    for (uint32_t i = 0; i < m_NumberOfEntries; ++i) {
        const uint64_t time = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
        const uint64_t moofOffset = longFields ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
        const uint32_t trafNumber = ReadNumber(*m_BitReader, trafBytes);
        const uint32_t trunNumber = ReadNumber(*m_BitReader, trunBytes);
        const uint32_t sampleNumber = ReadNumber(*m_BitReader, sampleBytes);

        const size_t fragment = findFragments ? FragmentAt(moofOffset) : NO_FRAGMENT;
        if (fragment != NO_FRAGMENT) {
            ++pointedAt[moofOffset];
            Fragment& named = m_Fragments[fragment];
            named.m_Covered = true;
            if (sampleNumber == 1) {
                ++m_SyncEntriesFound;
                if (!named.m_HasSync) {
                    named.m_HasSync = true;
                    named.m_FirstSyncTime = time;
                }
            }
            ++m_EntriesFound;
        } else if (findFragments) {
            AddError(Error(TFRA, 1, SEVERITY_ERROR, ByteOffset(), "moof_Offset=%llu (0x%llx) for entry %u; trackID = %u",
                           static_cast<unsigned long long>(moofOffset), static_cast<unsigned long long>(moofOffset), i,
                           m_TrackId));
            m_AllEntriesFound = false;
        }
        if (trafNumber == 0)
            AddError(Error(TFRA, 2, SEVERITY_ERROR, ByteOffset(), "traf_number=%llu for entry %u; trackID = %u",
                           static_cast<unsigned long long>(trafNumber), i, m_TrackId));
        if (trunNumber == 0)
            AddError(Error(TFRA, 3, SEVERITY_ERROR, ByteOffset(), "trun_number=%llu for entry %u; trackID = %u",
                           static_cast<unsigned long long>(trunNumber), i, m_TrackId));
        if (sampleNumber == 0)
            AddError(Error(TFRA, 4, SEVERITY_ERROR, ByteOffset(), "sample_number=%llu for entry %u; trackID = %u",
                           static_cast<unsigned long long>(sampleNumber), i, m_TrackId));
    }
}

void TrackFragmentRandomAccessBox::ValidateMoofs()
{
    // An entry that points nowhere, fragments out of order or a track without
    // a usable timescale make the coverage meaningless.
    if (!m_AllEntriesFound)
        return;
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (registry.m_FragmentSequenceError)
        return;
    const auto timescale = registry.m_MediaTimescales.find(m_TrackId);
    if (timescale == registry.m_MediaTimescales.end() || timescale->second == 0)
        return;

    // Each entry marked the first fragment at its offset when it was read:
    // whether any entry points at it, and the first for its sample 1.
    const size_t fragmentCount = m_MovieFragments.size();
    std::vector<Property> times;
    for (size_t i = 0; i < fragmentCount; ++i) {
        const Fragment& fragment = m_Fragments[i];
        if (fragment.m_HasSync && fragment.m_HasSequenceNumber && RoomInMapFor(ByteOffset())) {
            char name[40];
            std::snprintf(name, sizeof name, "fragment_%u_time", fragment.m_SequenceNumber);
            times.emplace_back(name, fragment.m_FirstSyncTime, "%llu");
        }
        const unsigned long long offset = fragment.m_ByteOffset;
        if (!fragment.m_Covered)
            AddError(Error(TFRA, 5, SEVERITY_ERROR, ByteOffset(), "trackID = %u, [moof] at offset %llu (0x%llx)",
                           m_TrackId, offset, offset));
        else if (!fragment.m_HasSync)
            AddError(Error(TFRA, 7, SEVERITY_ERROR, ByteOffset(), "trackID = %u, [moof] at offset %llu (0x%llx)",
                           m_TrackId, offset, offset));
    }
    SetProp(Property("sample_num_1_entries", std::move(times)));
}
