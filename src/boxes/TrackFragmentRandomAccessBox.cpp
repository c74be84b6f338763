#include "boxes/TrackFragmentRandomAccessBox.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "boxes/TrackFragmentLookup.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t TFRA = fourCC('t', 'f', 'r', 'a');

// The big-endian value of `bytes` bytes that are known to lie inside the
// box, from the reader of the analysis or from the box's bytes read again.
template <class Bytes>
uint64_t ReadNumber(Bytes& bytes, unsigned count)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value = (value << 8) | bytes.ReadByte();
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
    m_EntriesOffset = m_BitReader->BytePosition();

    FileProperties& registry = FileProperties::GlobalFileProperties();
    // A track has one 'tfra'. A later one for the same track is what the
    // track box reports, once, with the count: its entries are read for
    // their own fields, but not looked for among the track's fragments
    // again, nor the fragments' coverage checked again.
    const auto counted = registry.m_TfraCounts.find(m_TrackId);
    const bool first = counted == registry.m_TfraCounts.end() || counted->second == 0;
    if (first) {
        // What the checks read of the track's fragments is not kept with the box.
        Fragments fragments;
        TrackFragmentLookup::FragmentsListedSoFar(m_TrackId, m_MovieFragments);
        ListMovieFragments(fragments);
        ReadEntries(countOffset, &fragments);
        ValidateMoofs(fragments);
    } else {
        ReadEntries(countOffset, nullptr);
    }

    ++registry.m_TfraCounts[m_TrackId];
    registry.m_RandomAccessBoxes.push_back(this);
    return true;
}

void TrackFragmentRandomAccessBox::ListMovieFragments(Fragments& fragments) const
{
    fragments.m_ByOffset.reserve(m_MovieFragments.size());
    fragments.m_List.reserve(m_MovieFragments.size());
    for (size_t i = 0; i < m_MovieFragments.size(); ++i) {
        const MovieFragmentRecord record = TrackFragmentLookup::RecordSoFar(m_MovieFragments[i]);
        Fragment fragment;
        fragment.m_ByteOffset = record.m_ByteOffset;
        fragment.m_SequenceNumber = record.m_SequenceNumber;
        fragment.m_HasSequenceNumber = record.Has(MovieFragmentRecord::SEQUENCE_NUMBER);
        fragments.m_List.push_back(fragment);
        fragments.m_ByOffset.emplace_back(fragment.m_ByteOffset, i);
    }
    // Fragments are listed in file order, so this is nearly always sorted already.
    if (!std::is_sorted(fragments.m_ByOffset.begin(), fragments.m_ByOffset.end()))
        std::sort(fragments.m_ByOffset.begin(), fragments.m_ByOffset.end());
}

size_t TrackFragmentRandomAccessBox::Fragments::At(uint64_t byteOffset) const
{
    const auto found = std::lower_bound(m_ByOffset.begin(), m_ByOffset.end(), std::make_pair(byteOffset, size_t(0)));
    return found != m_ByOffset.end() && found->first == byteOffset ? found->second : NO_FRAGMENT;
}

bool TrackFragmentRandomAccessBox::Fragments::Name(uint64_t moofOffset, uint32_t sampleNumber, uint64_t time)
{
    const size_t fragment = At(moofOffset);
    if (fragment == NO_FRAGMENT)
        return false;
    Fragment& named = m_List[fragment];
    named.m_Covered = true;
    if (sampleNumber == 1 && !named.m_HasSync) {
        named.m_HasSync = true;
        named.m_FirstSyncTime = time;
    }
    return true;
}

template <class Bytes>
TrackFragmentRandomAccessBox::Entry TrackFragmentRandomAccessBox::ReadEntry(Bytes& bytes) const
{
    const unsigned timeBytes = m_Version == 1 ? 8 : 4;
    Entry entry;
    entry.m_Time = ReadNumber(bytes, timeBytes);
    entry.m_MoofOffset = ReadNumber(bytes, timeBytes);
    entry.m_TrafNumber = uint32_t(ReadNumber(bytes, m_LengthSizeOfTrafNum + 1u));
    entry.m_TrunNumber = uint32_t(ReadNumber(bytes, m_LengthSizeOfTrunNum + 1u));
    entry.m_SampleNumber = uint32_t(ReadNumber(bytes, m_LengthSizeOfSampleNum + 1u));
    return entry;
}

void TrackFragmentRandomAccessBox::ReadEntries(uint64_t countOffset, Fragments* fragments)
{
    const uint32_t entryBytes =
        (m_Version == 1 ? 16 : 8) + m_LengthSizeOfTrafNum + m_LengthSizeOfTrunNum + m_LengthSizeOfSampleNum + 3u;
    // number_of_entry comes from the file: the table must lie inside the box
    // before anything is read or reserved for it.
    if (!TableFits(m_NumberOfEntries, entryBytes, "number_of_entry", countOffset)) {
        // Entries that were not read cannot tell which fragments they cover.
        m_AllEntriesFound = false;
        return;
    }

    std::map<uint64_t, uint32_t>& pointedAt = FileProperties::GlobalFileProperties().m_MoofRandomAccessCounts;
    for (uint32_t i = 0; i < m_NumberOfEntries; ++i) {
        const Entry entry = ReadEntry(*m_BitReader);
        const uint64_t moofOffset = entry.m_MoofOffset;
        if (fragments && fragments->Name(moofOffset, entry.m_SampleNumber, entry.m_Time)) {
            ++pointedAt[moofOffset];
            m_SyncEntriesFound += entry.m_SampleNumber == 1;
            ++m_EntriesFound;
        } else if (fragments) {
            AddError(Error(TFRA, 1, SEVERITY_ERROR, ByteOffset(), "moof_Offset=%llu (0x%llx) for entry %u; trackID = %u",
                           static_cast<unsigned long long>(moofOffset), static_cast<unsigned long long>(moofOffset), i,
                           m_TrackId));
            m_AllEntriesFound = false;
        }
        if (entry.m_TrafNumber == 0)
            AddError(Error(TFRA, 2, SEVERITY_ERROR, ByteOffset(), "traf_number=%llu for entry %u; trackID = %u",
                           static_cast<unsigned long long>(entry.m_TrafNumber), i, m_TrackId));
        if (entry.m_TrunNumber == 0)
            AddError(Error(TFRA, 3, SEVERITY_ERROR, ByteOffset(), "trun_number=%llu for entry %u; trackID = %u",
                           static_cast<unsigned long long>(entry.m_TrunNumber), i, m_TrackId));
        if (entry.m_SampleNumber == 0)
            AddError(Error(TFRA, 4, SEVERITY_ERROR, ByteOffset(), "sample_number=%llu for entry %u; trackID = %u",
                           static_cast<unsigned long long>(entry.m_SampleNumber), i, m_TrackId));
    }
}

void TrackFragmentRandomAccessBox::ValidateMoofs(const Fragments& fragments)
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
    for (const Fragment& fragment : fragments.m_List) {
        const unsigned long long offset = fragment.m_ByteOffset;
        if (!fragment.m_Covered)
            AddError(Error(TFRA, 5, SEVERITY_ERROR, ByteOffset(), "trackID = %u, [moof] at offset %llu (0x%llx)",
                           m_TrackId, offset, offset));
        else if (!fragment.m_HasSync)
            AddError(Error(TFRA, 7, SEVERITY_ERROR, ByteOffset(), "trackID = %u, [moof] at offset %llu (0x%llx)",
                           m_TrackId, offset, offset));
    }
    // The times of the fragments' first samples: one per fragment, made
    // again from the entries when the maps are written.
    ListedEntries("sample_num_1_entries", Property::ONE_LIST, m_MovieFragments.size(), m_TimesListed,
                  [&](uint64_t) { return m_EntriesOffset; });
    SetTable("sample_num_1_entries", Property::ONE_LIST, m_MovieFragments.size());
}

void TrackFragmentRandomAccessBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    Fragments fragments;
    ListMovieFragments(fragments);
    BoundedBitReader entries = BytesFrom(m_EntriesOffset);
    for (uint32_t i = 0; i < m_NumberOfEntries && !entries.Overrun(); ++i) {
        const Entry read = ReadEntry(entries);
        fragments.Name(read.m_MoofOffset, read.m_SampleNumber, read.m_Time);
    }
    char name[40];
    uint64_t listed = 0;
    for (const Fragment& fragment : fragments.m_List) {
        if (!fragment.m_HasSync || !fragment.m_HasSequenceNumber)
            continue;
        if (listed++ == m_TimesListed)
            break;
        std::snprintf(name, sizeof name, "fragment_%u_time", fragment.m_SequenceNumber);
        entry(Property(name, fragment.m_FirstSyncTime, "%llu"));
    }
}
