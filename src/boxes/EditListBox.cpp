#include "boxes/EditListBox.h"

#include <cstdio>
#include <string>

#include "boxes/DecodingTimeToSampleBox.h"
#include "boxes/HandlerReferenceBox.h"
#include "boxes/MediaHeaderBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t TRAK = fourCC('t', 'r', 'a', 'k');
const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');
const uint32_t MDIA = fourCC('m', 'd', 'i', 'a');
const uint32_t MDHD = fourCC('m', 'd', 'h', 'd');
const uint32_t HDLR = fourCC('h', 'd', 'l', 'r');
const uint32_t SOUN = fourCC('s', 'o', 'u', 'n');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');

// a / b + 0.5, truncated, worked exactly as (2a + b) / 2b: a 64-bit floating
// quotient of large values can land on the wrong side of a half. Saturates
// instead of returning a value no 64-bit integer holds. a stays below 2^97.
uint64_t RoundedQuotient(unsigned __int128 a, uint64_t b)
{
    const unsigned __int128 q = (2 * a + b) / (2 * static_cast<unsigned __int128>(b));
    return q > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(q);
}

}  // namespace

bool EditListBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    bool wellFormed = IsBoxParentOfType(fourCC('e', 'd', 't', 's')) && VersionIsValid();
    CheckParent(fourCC('e', 'd', 't', 's'), "[elst] box expects [edts] as parent, found [%s]");
    CheckVersion("[elst] box version is %d, expected 0 or 1");

    m_EntryCountOffset = m_BitReader->BytePosition();
    if (FieldFits(4, "entry_count")) {
        m_EntryCount = m_BitReader->ReadLong();
        SetProp(Property("entry_count", m_EntryCount, "%llu"));
        if (m_EntryCount != 1) {
            wellFormed = false;
            AddError(Error(BoxErrorSource(), 1, SEVERITY_ERROR, m_EntryCountOffset, "found %u", m_EntryCount));
        }
        const uint32_t entryBytes = m_Version == 1 ? 20 : 12;
        if (TableFits(m_EntryCount, entryBytes, "entry_count", m_EntryCountOffset))
            ReadEntries();
        else
            wellFormed = false;
    } else {
        wellFormed = false;
    }

    // The track header's own field: what a box records is for the maps, and
    // leaves memory for the spool once a long file's trees do.
    if (const Box* trak = FirstAncestorOfType(TRAK)) {
        const TrackHeaderBox* tkhd = dynamic_cast<const TrackHeaderBox*>(trak->FirstChildOfType(TKHD));
        m_TrackId = tkhd ? tkhd->m_TrackId : 0;
    }

    FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.m_EditListBoxes.push_back(this);
    if (wellFormed && m_TrackId != 0)
        registry.m_EditLists[m_TrackId] = this;
    return true;
}

void EditListBox::ReadEntries()
{
    const uint32_t entryBytes = m_Version == 1 ? 20 : 12;
    const uint64_t entriesOffset = m_BitReader->BytePosition();
    // The count has been checked against the bytes in the box, so this
    // reservation is bounded by the size of the input.
    m_Entries.reserve(m_EntryCount);
    for (uint32_t i = 0; i < m_EntryCount; ++i) {
        entryInfo entry;
        entry.index = i;
        if (m_Version == 1) {
            entry.segment_duration = m_BitReader->ReadLongLong();
            entry.media_time = static_cast<int64_t>(m_BitReader->ReadLongLong());
        } else {
            entry.segment_duration = m_BitReader->ReadLong();
            entry.media_time = static_cast<int32_t>(m_BitReader->ReadLong());
        }
        entry.media_rate_integer = static_cast<int16_t>(m_BitReader->ReadShort());
        entry.media_rate_fraction = static_cast<int16_t>(m_BitReader->ReadShort());
        m_Entries.push_back(entry);
    }
    // entry[i]: its four fields.
    ListedEntries("entry", Property::ENTRY_LISTS, m_EntryCount, m_EntriesListed,
                  [&](uint64_t n) { return entriesOffset + n * entryBytes; });
    SetTable("entry", Property::ENTRY_LISTS, m_EntriesListed);
}

void EditListBox::ListTable(const Property& /*table*/, const EntrySink& entry) const
{
    char name[32];  // room for any index
    for (size_t i = 0; i < m_EntriesListed && i < m_Entries.size(); ++i) {
        const entryInfo& edit = m_Entries[i];
        // Negative values show as their two's complement in 64 bits.
        std::vector<Property> fields;
        fields.reserve(4);
        fields.emplace_back("segment_duration", edit.segment_duration, "%llu");
        fields.emplace_back("mediaTime", static_cast<uint64_t>(edit.media_time), "%llu");
        fields.emplace_back("media_rate_integer", static_cast<uint64_t>(int64_t(edit.media_rate_integer)), "%llu");
        fields.emplace_back("media_rate_fraction", static_cast<uint64_t>(int64_t(edit.media_rate_fraction)), "%llu");
        std::snprintf(name, sizeof name, "entry[%zu]", i);
        entry(Property(name, std::move(fields)));
    }
}

bool EditListBox::ValidateSegmentDuration()
{
    const Box* parent = BoxOf(m_Parent);
    const Box* mdia = parent ? parent->FirstSiblingOfType(MDIA) : nullptr;
    if (mdia) {
        // The media header's own field: its recorded properties are in the
        // spool by now when the file is long.
        const MediaHeaderBox* mdhd = dynamic_cast<const MediaHeaderBox*>(mdia->FirstChildOfType(MDHD));
        m_MediaTimescale = mdhd ? mdhd->m_Timescale : 0;
        // The handler's own field, not its printed text: a type of 0 prints as
        // "XXXX" and must still count as no handler type.
        const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(mdia->FirstChildOfType(HDLR));
        m_HandlerType = hdlr ? hdlr->m_HandlerType : 0;
        const DecodingTimeToSampleBox* stts =
            dynamic_cast<const DecodingTimeToSampleBox*>(mdia->FirstBoxInPath("minf.stbl.stts"));
        m_SampleTableDuration = stts ? stts->m_TotalDuration : 0;
    }

    const uint32_t source = BoxErrorSource();
    if (m_HandlerType == 0) {
        AddError(Error(source, 4, SEVERITY_ERROR, m_EntryCountOffset, nullptr));
        return true;
    }
    if (m_MediaTimescale == 0 || (m_HandlerType != SOUN && m_HandlerType != VIDE))
        return true;

    const std::string type = BoxTypeToString(m_HandlerType);
    uint64_t total = 0;
    for (const entryInfo& entry : m_Entries) {
        if (entry.media_rate_integer != 1)
            AddError(Error(source, 2, SEVERITY_ERROR, m_EntryCountOffset,
                           "mediaRateInteger=%d for entry %d; expected %d when mediaType='%s'",
                           int(uint16_t(entry.media_rate_integer)), int(entry.index), 1, type.c_str()));
        if (entry.media_rate_fraction != 0)
            AddError(Error(source, 2, SEVERITY_ERROR, m_EntryCountOffset,
                           "mediaRateFraction=%d for entry %d; expected %d when mediaType='%s'",
                           int(entry.media_rate_fraction), int(entry.index), 0, type.c_str()));
        if (m_TrackId == 0) {
            AddError(Error(source, 5, SEVERITY_ERROR, m_EntryCountOffset, nullptr));
            continue;
        }
        const uint64_t expected = ExpectedSegmentDuration(entry.media_time);
        total += expected;
        if (expected != entry.segment_duration)
            AddError(Error(source, 3, SEVERITY_ERROR, m_EntryCountOffset,
                           "segmentDuration=%llu for entry %d; expected %lld when mediaType='%s' and sum of sample "
                           "durations = %lld",
                           static_cast<unsigned long long>(entry.segment_duration), int(entry.index),
                           static_cast<long long>(expected), type.c_str(), static_cast<long long>(total)));
    }
    return true;
}

uint64_t EditListBox::ExpectedSegmentDuration(int64_t mediaTime)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint64_t fragments = registry.m_TrackDecodeTimes[m_TrackId];
    if (m_MediaTimescale == 0)
        return 0;
    // Worked in 128 bits: a sum of 64-bit durations, less a 64-bit priming
    // offset, times a 32-bit timescale. In 64 bits a priming offset larger
    // than the media (above all on a track whose durations were not found)
    // wrapped around to some 2^64 / timescale.
    __int128 duration = __int128(fragments) + __int128(m_SampleTableDuration);
    // The priming samples at the start of an audio track are not presented.
    if (m_HandlerType == SOUN)
        duration -= mediaTime;
    // An edit that starts after the media ends presents nothing of it.
    if (duration < 0)
        duration = 0;
    return RoundedQuotient(static_cast<unsigned __int128>(duration) * registry.m_MovieTimescale, m_MediaTimescale);
}

int64_t EditListBox::TimelineAdjustment(uint64_t decodeTime) const
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    if (m_Entries.size() != 1 || m_MediaTimescale == 0 || registry.m_MovieTimescale == 0)
        return 0;
    const auto summed = registry.m_TrackDecodeTimes.find(m_TrackId);
    if (summed == registry.m_TrackDecodeTimes.end())
        return 0;
    const long double converted =
        static_cast<long double>(m_Entries[0].segment_duration) / registry.m_MovieTimescale * m_MediaTimescale;
    const uint64_t edit = converted >= 18446744073709551616.0L ? UINT64_MAX : static_cast<uint64_t>(converted);
    return summed->second - edit < decodeTime ? m_Entries[0].media_time : 0;
}
