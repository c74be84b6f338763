/*
 * Reads a two-level table, entries that each own a run of sub-sample records, into two flat
 * vectors. Records of all entries lie one after another in m_Records, and each entry points at its
 * first. Those pointers hold only while m_Records is left unchanged, so they are set after the
 * last record is added. ListTable and SampleInfoForSample rely on them and on the entries being in
 * file order.
 */
#include "boxes/SubSampleInformationBox.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/BitReader.h"

namespace {

const uint32_t SUBS_SOURCE = fourCC('s', 'u', 'b', 's');
// sample_delta and subsample_count.
const uint32_t ENTRY_BYTES = 4 + 2;
// subsample_size, subsample_priority, discardable and reserved.
const uint32_t RECORD_BYTES_VERSION_1 = 4 + 1 + 1 + 4;
// Versions other than 1 use a 16-bit size, making a record 8 bytes instead of 10.
const uint32_t RECORD_BYTES_OTHERS = 2 + 1 + 1 + 4;

}  // namespace

bool SubSampleInformationBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'f'), "[subs] box expects [traf] as parent, found [%s]");
    CheckVersion("[subs] box version is %d, expected 0 or 1");

    uint32_t entryCount = 0;
    uint64_t countOffset = 0;
    if (!FixedFieldsFit(4) || !ReadEntryCount(entryCount, countOffset))
        return true;
    // A different count is reported but does not stop the parse, so the entries present are still
    // read.
    if (entryCount != 1)
        AddError(Error(SUBS_SOURCE, 2, SEVERITY_ERROR, countOffset, "found %u", entryCount));
    // Only a lower bound, since it counts 6 bytes per entry and no records. It keeps the
    // reservations below in proportion to the size of the box.
    if (!TableFits(entryCount, ENTRY_BYTES, "entry_count", countOffset))
        return true;

    const bool wideSizes = m_Version == 1;
    const uint32_t recordBytes = wideSizes ? RECORD_BYTES_VERSION_1 : RECORD_BYTES_OTHERS;
    m_Entries.reserve(entryCount);
    // Where each entry's records start in m_Records; the pointers are set
    // once the records no longer move.
    std::vector<size_t> firstRecords;
    firstRecords.reserve(entryCount);
    m_EntriesListed = EntriesListed(entryCount, m_BitReader->BytePosition());
    const uint64_t entriesOffset = m_BitReader->BytePosition();
    for (uint32_t i = 0; i < entryCount; ++i) {
        // Checked again for each entry because earlier records use up space. Two version 0 entries
        // pass the first check with 17 bytes left, but if the first has one record it takes 14,
        // and the second no longer fits.
        if (!FieldFits(ENTRY_BYTES, "sample_delta"))
            break;
        SubSampleEntry entry;
        entry.m_SampleDelta = m_BitReader->ReadLong();
        if (entry.m_SampleDelta != 1)
            AddError(Error(SUBS_SOURCE, 3, SEVERITY_ERROR, ByteOffset(), "entry[%u]: %u ", i, entry.m_SampleDelta));
        const uint64_t subsampleCountOffset = m_BitReader->BytePosition();
        entry.m_SubsampleCount = m_BitReader->ReadShort();
        // Leaving here drops the entry before anything of it is stored, so firstRecords and
        // m_Entries keep the same length.
        if (!TableFits(entry.m_SubsampleCount, recordBytes, "subsample_count", subsampleCountOffset))
            break;

        firstRecords.push_back(m_Records.size());
        for (uint32_t j = 0; j < entry.m_SubsampleCount; ++j) {
            SubSampleRecord record;
            record.m_SubsampleSize = wideSizes ? m_BitReader->ReadLong() : m_BitReader->ReadShort();
            record.m_SubsamplePriority = m_BitReader->ReadByte();
            record.m_Discardable = m_BitReader->ReadByte();
            record.m_Reserved = m_BitReader->ReadLong();
            if (record.m_Reserved != 0)
                AddError(Error(SUBS_SOURCE, 1, SEVERITY_ERROR, ByteOffset(), "found [%u]", record.m_Reserved));
            m_Records.push_back(record);
        }
        m_Entries.push_back(entry);
    }
    // An entry without records gets null: its start index may equal the size of m_Records, which
    // is no valid element.
    for (size_t i = 0; i < m_Entries.size(); ++i)
        m_Entries[i].m_Subsamples = m_Entries[i].m_SubsampleCount ? &m_Records[firstRecords[i]] : nullptr;
    m_EntryCount = uint32_t(m_Entries.size());
    // entry[i]: sample_delta, subsample_count and the list of its
    // subsamples, subsample[j] with its four fields each.
    ListedEntries("entries", Property::ONE_LIST, std::min<uint64_t>(m_EntriesListed, m_Entries.size()),
                  m_EntriesListed, [&](uint64_t n) {
                      // Entries differ in length, so the offset is summed from the ones before. In
                      // version 0, an entry with 3 records puts the next one 6 + 3 * 8 = 30 bytes
                      // further on.
                      uint64_t offset = entriesOffset;
                      for (uint64_t i = 0; i < n && i < m_Entries.size(); ++i)
                          offset += ENTRY_BYTES + uint64_t(m_Entries[size_t(i)].m_SubsampleCount) * recordBytes;
                      return offset;
                  });
    SetTable("entries", Property::ONE_LIST, m_EntriesListed);
    return true;
}

// Turns the listed entries into nested properties, reaching the records through the pointers that
// Parse set.
void SubSampleInformationBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    // Large enough for both name forms with the longest numbers: entry[] around a 20-digit index
    // takes 28 characters with its terminator.
    char name[32];
    for (size_t i = 0; i < m_EntriesListed && i < m_Entries.size(); ++i) {
        const SubSampleEntry& sample = m_Entries[i];
        std::vector<Property> subsamples;
        subsamples.reserve(sample.m_SubsampleCount);
        for (uint32_t j = 0; j < sample.m_SubsampleCount; ++j) {
            const SubSampleRecord& record = sample.m_Subsamples[j];
            std::snprintf(name, sizeof name, "subsample[%u]", j);
            subsamples.emplace_back(name, std::vector<Property>{
                                              Property("subsample_size", record.m_SubsampleSize, "%llu"),
                                              Property("subsample_priority", record.m_SubsamplePriority, "%llu"),
                                              Property("subsample_discardable", record.m_Discardable, "%llu"),
                                              Property("reserved", record.m_Reserved, "%llu"),
                                          });
        }
        std::snprintf(name, sizeof name, "entry[%zu]", i);
        entry(Property(name, std::vector<Property>{Property("sample_delta", sample.m_SampleDelta, "%llu"),
                                                   Property("subsample_count", sample.m_SubsampleCount, "%llu"),
                                                   Property("subsamples", std::move(subsamples))}));
    }
}

// Deltas of 1 and 2 place the entries at samples 1 and 3: asking for 3 gives the second entry,
// asking for 2 gives null. A delta of 0 repeats the sum before it, so the earlier entry is the one
// found.
const SubSampleEntry* SubSampleInformationBox::SampleInfoForSample(uint32_t sampleNumber) const
{
    // 64 bits: deltas from the file must not wrap the running number around.
    uint64_t running = 0;
    for (const SubSampleEntry& entry : m_Entries) {
        running += entry.m_SampleDelta;
        if (running == sampleNumber)
            return &entry;
        // The sum never decreases, so no later entry can match.
        if (running > sampleNumber)
            break;
    }
    return nullptr;
}
