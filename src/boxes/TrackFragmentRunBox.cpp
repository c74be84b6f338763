/*
 * Reads a track fragment's run of samples in two passes and checks it against its track. The first
 * pass stores the per-sample fields as one flat array of 32-bit words and sums durations and
 * sizes; the box map's text is later made from that array. The second pass finds the track through
 * the sibling track fragment header, then checks the run's data range, flags and duration. Values
 * the run does not give come from that header, then from the per-track defaults in the global
 * registry. The second pass therefore needs the registry filled with the tracks, the defaults and
 * the fragment counts.
 */
#include "boxes/TrackFragmentRunBox.h"

#include <cstdio>
#include <map>
#include <string_view>

#include "boxes/HandlerReferenceBox.h"
#include "boxes/MediaHeaderBox.h"
#include "boxes/TrackFragmentBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "core/BitReader.h"
#include "core/BufferedText.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"

namespace {

// Findings are filed under a source and a number: the run's own type for most, the general box
// source for an empty run, and 'mdat' when the samples' bytes lie outside their range.
const uint32_t TRUN_SOURCE = fourCC('t', 'r', 'u', 'n');
const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');
const uint32_t MDAT_SOURCE = fourCC('m', 'd', 'a', 't');
const uint32_t TFHD = fourCC('t', 'f', 'h', 'd');
const uint32_t MOOF = fourCC('m', 'o', 'o', 'f');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');
const uint32_t SOUN = fourCC('s', 'o', 'u', 'n');
const uint32_t SUBT = fourCC('s', 'u', 'b', 't');

// The per-sample fields, in their order in a record.
const uint32_t SAMPLE_FIELDS = TrackFragmentRunBox::SAMPLE_DURATION_PRESENT | TrackFragmentRunBox::SAMPLE_SIZE_PRESENT |
                               TrackFragmentRunBox::SAMPLE_FLAGS_PRESENT |
                               TrackFragmentRunBox::SAMPLE_COMPOSITION_TIME_OFFSET_PRESENT;

// The list property whose items are the run's records.
const char* const SAMPLES_LIST = "Samples";

// The warning about a negative-looking composition offset in a version 0 run
// is given once per process: a file that has one usually has thousands, and
// a package or presentation run goes on through several files.
bool& NegativeOffsetReported()
{
    static bool reported = false;
    return reported;
}

// Compares before adding, so a sum that would wrap stays at the top of the range and still fails
// an upper bound test. With a = UINT64_MAX - 3 and b = 10 the plain sum would be 6, which looks
// like a valid file offset.
uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// The result of ReadFields is not passed on: a run cut short keeps what was read, shows its totals
// as they stand, and the rest of the file is still parsed.
bool TrackFragmentRunBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'f'), "[trun] box expects [traf] as parent, found [%s]");
    CheckVersion("[trun] box version is %d, expected 1");
    // The place the data range findings point at. The start of the box serves until ReadFields
    // meets a data_offset field and puts that field's position here.
    m_DataOffsetByteOffset = ByteOffset();
    ReadFields();
    SetProp(Property("total_fragment_size", m_TotalSize, "%llu"));
    SetProp(Property("total_fragment_duration", m_TotalDuration, "%llu"));
    return true;
}

// Reads the fields in file order and stops with false at the first that does not fit. The flags
// decide which optional fields exist, so a field skipped by mistake would shift every later one.
// m_SampleCount is set only on the two successful ways out, so a count the box cannot back is
// never multiplied by a default duration or size.
bool TrackFragmentRunBox::ReadFields()
{
    const uint32_t flags = Flags();
    const uint64_t countOffset = m_BitReader->BytePosition();
    if (!FixedFieldsFit(4))
        return false;
    const uint32_t count = m_BitReader->ReadLong();
    SetProp(Property("sample_count", count, "%llu"));
    if (count == 0)
        AddError(Error(BOX_SOURCE, 4, SEVERITY_WARNING, countOffset,
                       "[trun] box, sample_count is 0: the run holds no samples"));

    if (flags & DATA_OFFSET_PRESENT) {
        m_DataOffsetByteOffset = m_BitReader->BytePosition();
        if (!FieldFits(4, "data_offset"))
            return false;
        // The field is signed: 0xFFFFFFF8 becomes -8, which the property then shows as
        // 18446744073709551608.
        m_DataOffset = static_cast<int32_t>(m_BitReader->ReadLong());
        // Negative offsets show as their two's complement in 64 bits.
        SetProp(Property("data_offset", static_cast<uint64_t>(int64_t(m_DataOffset)), "%llu"));
    }
    if (flags & FIRST_SAMPLE_FLAGS_PRESENT) {
        const uint64_t offset = m_BitReader->BytePosition();
        if (!FieldFits(4, "first_sample_flags"))
            return false;
        m_FirstSampleFlags = m_BitReader->ReadLong();
        // Tells a field whose value is 0 from one that is absent; TrackFragmentLookup::RecordOf
        // copies the distinction into its record.
        m_HasFirstSampleFlags = true;
        SetProp(Property("first_sample_flags", m_FirstSampleFlags, "0x%x"));
        // Flags for the first sample alone and flags for each sample exclude one another. The
        // finding points at first_sample_flags, and reading goes on with both.
        if (flags & SAMPLE_FLAGS_PRESENT)
            AddError(Error(TRUN_SOURCE, 2, SEVERITY_ERROR, offset, nullptr));
    }

    // Each per-sample field takes four bytes, so the record size is four times the number of these
    // flag bits. Duration, size and composition offset together give 3 bits and 12 bytes; the
    // masked-out bits, such as the one for data_offset, add nothing per sample.
    const uint32_t recordBytes = 4 * uint32_t(__builtin_popcount(flags & SAMPLE_FIELDS));
    if (recordBytes == 0) {
        // Nothing per sample: every sample takes the defaults.
        m_SampleCount = count;
        // No record is stored and no total is summed here; ResolvedDuration and ResolvedSize
        // multiply m_SampleCount by the defaults instead.
        return true;
    }
    // The records are sized by the count only once the box is known to hold them.
    if (!TableFits(count, recordBytes, "sample_count", countOffset))
        return false;
    m_SampleCount = count;
    ReadSamples(count);
    return true;
}

// Expects the reader at the first record, the whole table known to fit and at least one per-sample
// field present. The fields are appended in the order duration, size, flags, offset, leaving out
// absent ones; Sample() steps through them in the same order, so the two must change together.
void TrackFragmentRunBox::ReadSamples(uint32_t count)
{
    const uint32_t flags = Flags();
    const bool hasDuration = flags & SAMPLE_DURATION_PRESENT;
    const bool hasSize = flags & SAMPLE_SIZE_PRESENT;
    const bool hasFlags = flags & SAMPLE_FLAGS_PRESENT;
    const bool hasOffset = flags & SAMPLE_COMPOSITION_TIME_OFFSET_PRESENT;
    // The position of the size within a record: second after a duration, otherwise first. It means
    // something only when the run gives sizes.
    m_SizeField = hasDuration ? 1 : 0;
    // Words per record, from 1 to 4, as each bool counts as 0 or 1.
    m_Stride = uint8_t(hasDuration + hasSize + hasFlags + hasOffset);

    const uint64_t samplesOffset = m_BitReader->BytePosition();
    // Each record is written once, as it is read: no pass that only zeroes
    // the memory of a long run first.
    m_Fields.reserve(size_t(count) * m_Stride);
    for (uint32_t i = 0; i < count; ++i) {
        if (hasDuration) {
            const uint32_t duration = m_BitReader->ReadLong();
            m_TotalDuration += duration;
            m_Fields.push_back(duration);
        }
        if (hasSize) {
            const uint32_t size = m_BitReader->ReadLong();
            m_TotalSize += size;
            m_Fields.push_back(size);
        }
        if (hasFlags)
            m_Fields.push_back(m_BitReader->ReadLong());
        if (hasOffset) {
            // Taken before the read, so that the warning points at this value and not at the one
            // after it.
            const uint64_t offset = m_BitReader->BytePosition();
            const uint32_t raw = m_BitReader->ReadLong();
            // Version 0 offsets are unsigned; one with the top bit set was
            // most likely written as a negative number.
            if (m_Version == 0 && (raw & 0x80000000u) && !NegativeOffsetReported() && !ParseReplay::Active()) {
                // Set only inside this branch, so a replayed parse neither gives the warning nor
                // uses it up.
                NegativeOffsetReported() = true;
                AddError(Error(TRUN_SOURCE, 15, SEVERITY_WARNING, offset, "value is %08X which is %d as signed\n", raw,
                               static_cast<int>(static_cast<int32_t>(raw))));
            }
            // Kept as raw bits; whether they are signed depends on the version and is settled in
            // Sample().
            m_Fields.push_back(raw);
        }
    }
    // Must come before the listing below: SampleText goes through Sample(), which gives an empty
    // record for an index not under this count, and the text would be measured from zeros.
    m_RecordCount = count;
    // Sample[i]: the fields the run gives of each sample, counted as
    // FormatXmlPropertyListNode writes them.
    m_SamplesListed = EntriesListed(count, samplesOffset + ListedEntriesBound() * 4 * m_Stride);
    // The second function gives the byte position after n records. With three fields per record,
    // ten records end 120 bytes after samplesOffset.
    m_SamplesListed = EntriesWithRoom(
        m_SamplesListed, [&](int depth, uint64_t i) { return SampleText(depth, i); },
        [&](uint64_t n) { return samplesOffset + n * 4 * m_Stride; });
    // The per-sample lists are written from the records when the box map
    // asks for them: a run of a million samples must not become millions of
    // property objects.
    SetProp(Property(SAMPLES_LIST, std::vector<Property>()));
}

// The text size of found_track_id and found_hdlr_type, which ParsePass2 sets only later. The
// numbers 14 and 15 are the lengths of those names. With no header among the siblings yet, the
// size of the values is assumed instead of worked out.
uint64_t TrackFragmentRunBox::LaterValuesText(int depth) const
{
    // A header after the run, read later, may name the track.
    const Box* tfhd = FirstSiblingOfType(TFHD);
    if (!tfhd)
        return MapListing::ValueText(depth, 14, MapListing::DIGITS_32) + MapListing::ValueText(depth, 15, 4 * 6);
    return TrackFragmentBox::FoundTrackText(depth, tfhd);
}

// Must count the same elements that FormatXmlPropertyListNode writes; a field added or renamed
// there needs its name length changed here.
uint64_t TrackFragmentRunBox::SampleText(int depth, uint64_t index) const
{
    // In the list of the samples, a level below the box's element.
    const TrackRunSample sample = Sample(size_t(index));
    const uint32_t flags = Flags();
    // "Sample[" and "]" make 8 characters and the index adds its digits, so the name of sample 12
    // has 10.
    uint64_t text = MapListing::ListText(depth + 2, 8 + MapListing::Digits(index));
    if (flags & SAMPLE_DURATION_PRESENT)
        text += MapListing::ItemText(depth + 3, 15, MapListing::Digits(sample.m_SampleDuration));
    if (flags & SAMPLE_SIZE_PRESENT)
        text += MapListing::ItemText(depth + 3, 11, MapListing::Digits(sample.m_SampleSize));
    if (flags & SAMPLE_FLAGS_PRESENT)
        text += MapListing::ItemText(depth + 3, 12, MapListing::Digits(sample.m_SampleFlags));
    // Counted as unsigned 64 bits because it is written that way: an offset of -1 takes 20 digits.
    if (flags & SAMPLE_COMPOSITION_TIME_OFFSET_PRESENT)
        text += MapListing::ItemText(depth + 3, 30,
                                     MapListing::Digits(static_cast<uint64_t>(sample.m_CompositionTimeOffset)));
    return text;
}

TrackRunSample TrackFragmentRunBox::Sample(size_t index) const
{
    TrackRunSample sample;
    // Also covers a run without per-sample fields, which never fills m_Fields.
    if (index >= m_RecordCount)
        return sample;
    const uint32_t flags = Flags();
    // With three words per record, the record of index 2 starts at word 6. The pointer then moves
    // on only past fields the flags say are present.
    const uint32_t* field = m_Fields.data() + index * m_Stride;
    if (flags & SAMPLE_DURATION_PRESENT)
        sample.m_SampleDuration = *field++;
    if (flags & SAMPLE_SIZE_PRESENT)
        sample.m_SampleSize = *field++;
    if (flags & SAMPLE_FLAGS_PRESENT)
        sample.m_SampleFlags = *field++;
    // Version 0 widens the word as unsigned, other versions as signed: 0xFFFFFFFE is 4294967294 in
    // the first case and -2 in the second.
    if (flags & SAMPLE_COMPOSITION_TIME_OFFSET_PRESENT)
        sample.m_CompositionTimeOffset = m_Version == 0 ? int64_t(*field) : int64_t(int32_t(*field));
    return sample;
}

// ReadSamples sets the list property empty as a marker, and the marker is replaced here by text
// made from the records. A list with another name, or one that has items, goes to the base class.
void TrackFragmentRunBox::FormatXmlPropertyListNode(const Property& list, FILE* file, int depth)
{
    if (list.Name() != SAMPLES_LIST || !list.ListValue().empty()) {
        FullBox::FormatXmlPropertyListNode(list, file, depth);
        return;
    }
    // The same elements as a recorded list of lists of integer items. A long
    // file has millions of records: the text is made in one buffer, with no
    // formatted call and no allocation per record.
    const uint32_t flags = Flags();
    struct Field {
        uint32_t flag;
        std::string_view head;  // the item up to its value
    };
    // In the same order as the values array in the loop below, since one index serves both.
    static const Field FIELDS[] = {
        {SAMPLE_DURATION_PRESENT, "<item name=\"sample_duration\" value=\""},
        {SAMPLE_SIZE_PRESENT, "<item name=\"sample_size\" value=\""},
        {SAMPLE_FLAGS_PRESENT, "<item name=\"sample_flags\" value=\""},
        {SAMPLE_COMPOSITION_TIME_OFFSET_PRESENT, "<item name=\"sample_composition_time_offset\" value=\""},
    };
    BufferedText out(file);
    out.AppendIndent(depth).Append("<list name=\"").Append(SAMPLES_LIST).Append("\">\n");
    // The first bound is what the map has room for, the second what is really held.
    for (size_t i = 0; i < m_SamplesListed && i < m_RecordCount; ++i) {
        const TrackRunSample sample = Sample(i);
        // Negative offsets show as their two's complement in 64 bits.
        const uint64_t values[] = {sample.m_SampleDuration, sample.m_SampleSize, sample.m_SampleFlags,
                                   static_cast<uint64_t>(sample.m_CompositionTimeOffset)};
        out.AppendIndent(depth + 1).Append("<list name=\"Sample[").AppendUnsigned(i).Append("]\">\n");
        for (size_t f = 0; f < sizeof FIELDS / sizeof FIELDS[0]; ++f) {
            if (!(flags & FIELDS[f].flag))
                continue;
            out.AppendIndent(depth + 2).Append(FIELDS[f].head).AppendUnsigned(values[f]).Append("\"/>\n");
        }
        out.AppendIndent(depth + 1).Append("</list>\n");
        // Checked after each sample, so the buffer need not grow with the length of the run.
        out.FlushIfLarge();
    }
    out.AppendIndent(depth).Append("</list>\n");
}

// The duration in units of the media timescale, from the first source that has it: the run's
// records, the track fragment header's default, then the registry's default for the track. A
// result of 0 also stands for "not known", and ValidateDuration takes it so.
uint64_t TrackFragmentRunBox::ResolvedDuration(const TrackFragmentHeaderBox* tfhd) const
{
    if (Flags() & SAMPLE_DURATION_PRESENT)
        return m_TotalDuration;
    if (!tfhd)
        return 0;
    // The flag decides, not the value, so a default of 0 given here still wins over the
    // registry's. The count is widened before the product: 100000 samples of 90000 units exceed 32
    // bits.
    if (tfhd->Flags() & TrackFragmentHeaderBox::DEFAULT_SAMPLE_DURATION_PRESENT)
        return uint64_t(m_SampleCount) * tfhd->m_DefaultSampleDuration;
    const std::map<uint32_t, uint32_t>& defaults = FileProperties::GlobalFileProperties().m_TrexDefaultDurations;
    const auto found = defaults.find(tfhd->m_TrackId);
    return found == defaults.end() ? 0 : uint64_t(m_SampleCount) * found->second;
}

uint64_t TrackFragmentRunBox::ResolvedSize(const TrackFragmentHeaderBox* tfhd) const
{
    if (Flags() & SAMPLE_SIZE_PRESENT)
        return m_TotalSize;
    return uint64_t(m_SampleCount) * DefaultSampleSize(tfhd);
}

// Looks in the same order as ResolvedDuration: the header's default when flagged, then the
// registry's for the track, else 0.
uint32_t TrackFragmentRunBox::DefaultSampleSize(const TrackFragmentHeaderBox* tfhd)
{
    if (!tfhd)
        return 0;
    if (tfhd->Flags() & TrackFragmentHeaderBox::DEFAULT_SAMPLE_SIZE_PRESENT)
        return tfhd->m_DefaultSampleSize;
    const std::map<uint32_t, uint32_t>& defaults = FileProperties::GlobalFileProperties().m_TrexDefaultSizes;
    const auto found = defaults.find(tfhd->m_TrackId);
    return found == defaults.end() ? 0 : found->second;
}

// Works out which bytes of the file the samples take. With a [moof] at 1000, no base_data_offset,
// a data_offset of 508 and 2000 bytes of samples, they run from 1508 to 3508, which is reported
// when the file ends at 3000.
void TrackFragmentRunBox::ValidateDataRange(const TrackFragmentHeaderBox& tfhd)
{
    const Box* moof = FirstAncestorOfType(MOOF);
    if (!moof)
        return;
    const uint64_t moofStart = moof->ByteOffset();
    const bool explicitBase = tfhd.Flags() & TrackFragmentHeaderBox::BASE_DATA_OFFSET_PRESENT;
    const uint64_t base = explicitBase ? tfhd.m_BaseDataOffset : moofStart;
    const int64_t offset = (Flags() & DATA_OFFSET_PRESENT) ? m_DataOffset : 0;

    // Negated in 64 bits, where even the lowest 32-bit value has a positive counterpart.
    const uint64_t back = offset < 0 ? uint64_t(-offset) : 0;
    // The first test guards the second: with a base of 100 and 300 bytes back, the subtraction
    // would wrap to a huge number and pass as lying after the [moof].
    if (back > base || base - back < moofStart) {
        AddError(Error(MDAT_SOURCE, 1, SEVERITY_ERROR, m_DataOffsetByteOffset,
                       "[trun] data_offset %lld from the %s at byte %llu puts the samples before the [moof] at byte "
                       "%llu",
                       static_cast<long long>(offset), explicitBase ? "base_data_offset" : "[moof]",
                       static_cast<unsigned long long>(base), static_cast<unsigned long long>(moofStart)));
        return;
    }
    // base_data_offset is a 64-bit value from the file, so both sums may exceed the range and are
    // held at its top.
    const uint64_t start = offset < 0 ? base - back : SaturatingAdd(base, uint64_t(offset));
    const uint64_t end = SaturatingAdd(start, ResolvedSize(&tfhd));
    const uint64_t fileSize = m_BitReader->BufferSize();
    // The end is one past the last byte, so samples that stop exactly at the end of the file pass.
    if (end > fileSize)
        AddError(Error(MDAT_SOURCE, 1, SEVERITY_ERROR, m_DataOffsetByteOffset,
                       "[trun] samples at bytes %llu to %llu run past the end of the file at byte %llu",
                       static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
                       static_cast<unsigned long long>(fileSize)));
}

// Follows a chain from the header to the track ID, the track box and its handler. A missing link
// is reported and ends the run's own checks, but every way out still goes through Box::ParsePass2.
bool TrackFragmentRunBox::ParsePass2()
{
    const TrackFragmentHeaderBox* tfhd = dynamic_cast<const TrackFragmentHeaderBox*>(FirstSiblingOfType(TFHD));
    if (!tfhd) {
        AddError(Error(TRUN_SOURCE, 9, SEVERITY_ERROR, ByteOffset(), nullptr));
        return Box::ParsePass2();
    }
    // Needs only the header, so it runs before the track look-up and also covers runs whose track
    // is unknown.
    ValidateDataRange(*tfhd);

    const uint32_t trackId = tfhd->m_TrackId;
    const Box* trak = FileProperties::GlobalFileProperties().TrackBoxById(trackId);
    if (!trak) {
        AddError(Error(TRUN_SOURCE, 10, SEVERITY_ERROR, ByteOffset(), "[tfhd] indicates track ID is %u\n", trackId));
        return Box::ParsePass2();
    }
    SetProp(Property("found_track_id", trackId, "%llu"));
    const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(trak->FirstBoxInPath("mdia.hdlr"));
    if (!hdlr) {
        AddError(Error(TRUN_SOURCE, 11, SEVERITY_ERROR, ByteOffset(), "[tfhd] indicates track ID is %u\n", trackId));
        return Box::ParsePass2();
    }
    const uint32_t handler = hdlr->m_HandlerType;
    SetProp(Property("found_hdlr_type", BoxTypeToString(handler)));

    // The flag findings point at the version and flags field.
    const uint64_t flagsOffset = ByteOffset() + 8;
    const uint32_t flags = Flags();
    // Other handler types get no flag or duration checks. A video run without durations gets only
    // a warning, while a subtitle run without them gets an error.
    if (handler == VIDE) {
        if (!(flags & DATA_OFFSET_PRESENT))
            AddError(Error(TRUN_SOURCE, 1, SEVERITY_ERROR, flagsOffset, nullptr));
        if (!(flags & SAMPLE_DURATION_PRESENT))
            AddError(Error(TRUN_SOURCE, 4, SEVERITY_WARNING, flagsOffset, nullptr));
        // Durations taken from the defaults are held to the same limits as
        // the run's own.
        ValidateDuration(handler, trackId);
        if (!(flags & SAMPLE_SIZE_PRESENT))
            AddError(Error(TRUN_SOURCE, 5, SEVERITY_ERROR, flagsOffset, nullptr));
    } else if (handler == SUBT) {
        if (!(flags & SAMPLE_DURATION_PRESENT))
            AddError(Error(TRUN_SOURCE, 6, SEVERITY_ERROR, flagsOffset, nullptr));
        if (!(flags & SAMPLE_SIZE_PRESENT))
            AddError(Error(TRUN_SOURCE, 7, SEVERITY_ERROR, flagsOffset, nullptr));
        // This mask and the two below leave only 0x000301 allowed for subtitles: data offset,
        // duration and size. Each mask reports by itself, so one run can give this finding up to
        // three times.
        if (flags & 0x00FC00)
            AddError(Error(TRUN_SOURCE, 8, SEVERITY_ERROR, flagsOffset, nullptr));
        if (flags & 0xFF0000)
            AddError(Error(TRUN_SOURCE, 8, SEVERITY_ERROR, flagsOffset, nullptr));
        if (!(flags & DATA_OFFSET_PRESENT))
            AddError(Error(TRUN_SOURCE, 14, SEVERITY_ERROR, flagsOffset, nullptr));
        if (flags & 0x0000FE)
            AddError(Error(TRUN_SOURCE, 8, SEVERITY_ERROR, flagsOffset, nullptr));
    } else if (handler == SOUN) {
        ValidateDuration(handler, trackId);
    }
    return Box::ParsePass2();
}

// Findings go through AddError; the result is true on every path. The header is looked up again
// here, while trackId serves only to find the fragment count.
bool TrackFragmentRunBox::ValidateDuration(uint32_t handlerType, uint32_t trackId)
{
    if (handlerType != SOUN && handlerType != VIDE)
        return true;
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const TrackFragmentHeaderBox* tfhd = dynamic_cast<const TrackFragmentHeaderBox*>(FirstSiblingOfType(TFHD));
    const Box* trak = tfhd ? registry.TrackBoxById(tfhd->m_TrackId) : nullptr;
    const MediaHeaderBox* mdhd =
        trak ? dynamic_cast<const MediaHeaderBox*>(trak->FirstBoxInPath("mdia.mdhd")) : nullptr;
    // Without a timescale the duration cannot be turned into seconds, and the division below would
    // be by zero.
    if (!mdhd || mdhd->m_Timescale == 0)
        return true;
    const uint64_t duration = ResolvedDuration(tfhd);
    if (duration == 0)
        return true;

    // 180000 units at a timescale of 90000 are 2.0 seconds.
    const double seconds = double(duration) / mdhd->m_Timescale;
    const double limit = handlerType == SOUN ? m_MaxAudioFragmentDuration : m_MaxVideoFragmentDuration;
    const std::string handler = BoxTypeToString(handlerType);
    // The tolerance applies to the upper limit only; the one-second minimum below is compared
    // exactly.
    if (seconds - limit > m_DurationTolerance)
        AddError(Error(TRUN_SOURCE, 12, SEVERITY_ERROR, ByteOffset(),
                       "found %f seconds, expected no more than %f seconds for '%s' track", seconds, limit,
                       handler.c_str()));

    // Only the track's last fragment may be shorter than a second; every
    // fragment of the file was counted in pass 1.
    const TrackFragmentBox* traf = dynamic_cast<const TrackFragmentBox*>(m_Parent);
    // A run under another kind of parent has no fragment index, so the minimum is not checked.
    // With 5 fragments counted, half a second is reported in the one with index 3 but accepted in
    // the one with index 5.
    if (traf) {
        const uint64_t fragments = registry.m_TrafCounts[trackId];
        if (seconds < 1.0 && fragments != traf->m_TrafIndex)
            AddError(Error(TRUN_SOURCE, 13, SEVERITY_ERROR, ByteOffset(),
                           "found %f seconds, expected at least %d seconds for '%s' track", seconds, 1,
                           handler.c_str()));
    }
    return true;
}
