#include "boxes/TrackFragmentLookup.h"

#include "boxes/Box.h"
#include "boxes/MovieFragmentHeaderBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

const uint32_t MFHD = fourCC('m', 'f', 'h', 'd');
const uint32_t TRAF = fourCC('t', 'r', 'a', 'f');
const uint32_t TFHD = fourCC('t', 'f', 'h', 'd');
const uint32_t TRUN = fourCC('t', 'r', 'u', 'n');
const uint32_t SUBS = fourCC('s', 'u', 'b', 's');
const uint32_t TRIK = fourCC('t', 'r', 'i', 'k');

// The bytes of a box from the end of its header to its declared end (or to
// the end of the data, when that comes first); null when there are none.
const uint8_t* Payload(const Box* box, uint64_t& size)
{
    size = 0;
    const BitReader* reader = box ? box->Reader() : nullptr;
    if (!reader)
        return nullptr;
    const uint64_t start = box->ByteOffset() + (box->HasLargeSize() ? 16 : 8);
    uint64_t end = box->EndByteOffset();
    if (end > reader->BufferSize())
        end = reader->BufferSize();
    if (start >= end)
        return nullptr;
    size = end - start;
    return reader->GetBuffer(start, size);
}

uint32_t Get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t Get16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

}  // namespace

bool TrackFragmentLookup::HeaderTrackId(const Box* tfhd, uint32_t& trackId)
{
    // The field as parsed, where the header's own class read it: the box
    // pass has given the fragments' pages back, and reading one field of
    // each fragment would bring back a good part of the file.
    if (const auto* header = dynamic_cast<const TrackFragmentHeaderBox*>(tfhd); header && header->m_HasTrackId) {
        trackId = header->m_TrackId;
        return true;
    }
    uint64_t size = 0;
    const uint8_t* payload = Payload(tfhd, size);
    // version and flags, then track_ID
    if (!payload || size < 8)
        return false;
    trackId = Get32(payload + 4);
    return true;
}

MovieFragmentRecord TrackFragmentLookup::RecordOf(const Box& moof)
{
    MovieFragmentRecord record;
    record.m_ByteOffset = moof.ByteOffset();
    uint8_t facts = 0;
    if (const auto* mfhd = dynamic_cast<const MovieFragmentHeaderBox*>(moof.FirstChildOfType(MFHD))) {
        facts |= MovieFragmentRecord::FRAGMENT_HEADER;
        if (mfhd->m_HasSequenceNumber)
            facts |= MovieFragmentRecord::SEQUENCE_NUMBER;
        record.m_SequenceNumber = mfhd->m_SequenceNumber;
    }
    bool first = true;
    for (const Parsable* child : moof.Children()) {
        const Box* traf = BoxOf(child);
        if (!traf || traf->Type() != TRAF)
            continue;
        const Box* header = traf->FirstChildOfType(TFHD);
        const auto* tfhd = dynamic_cast<const TrackFragmentHeaderBox*>(header);
        if (!first) {
            if (tfhd)
                facts |= MovieFragmentRecord::LATER_TRACK_FRAGMENT;
            continue;
        }
        first = false;
        if (tfhd) {
            facts |= MovieFragmentRecord::TRACK_FRAGMENT_HEADER;
            record.m_TrackId = tfhd->m_TrackId;
        }
        if (header && HeaderTrackId(header, record.m_HeaderTrackId))
            facts |= MovieFragmentRecord::HEADER_TRACK_ID;
        if (const auto* trun = dynamic_cast<const TrackFragmentRunBox*>(traf->FirstChildOfType(TRUN))) {
            facts |= MovieFragmentRecord::FIRST_RUN;
            record.m_FirstRunSize = trun->m_TotalSize;
            if (trun->m_HasFirstSampleFlags)
                facts |= MovieFragmentRecord::FIRST_SAMPLE_FLAGS;
            record.m_FirstSampleFlags = trun->m_FirstSampleFlags;
        }
        uint16_t subsamples = 0;
        const Box* subs = traf->FirstChildOfType(SUBS);
        if (subs && SubsampleCountOfSample(subs, 1, subsamples) && subsamples > 1)
            facts |= MovieFragmentRecord::SUBTITLE_IMAGES;
        for (const Parsable* item : traf->Children()) {
            const Box* box = BoxOf(item);
            if (box && box->Type() == TRIK)
                ++record.m_TrickPlayBoxes;
        }
    }
    record.m_Facts = facts;
    return record;
}

bool TrackFragmentLookup::SubsampleCountOfSample(const Box* subs, uint32_t sample, uint16_t& subsampleCount)
{
    uint64_t size = 0;
    const uint8_t* payload = Payload(subs, size);
    if (!payload || size < 8)
        return false;
    const uint8_t version = payload[0];
    const uint32_t entryCount = Get32(payload + 4);
    const uint64_t subsampleBytes = version == 1 ? 10 : 8;
    uint64_t at = 8;
    // 64 bits: the running sample number never wraps back onto a small one.
    uint64_t running = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        // Each entry takes at least six bytes, so the walk ends with the box.
        if (size - at < 6)
            return false;
        running += Get32(payload + at);
        const uint16_t count = Get16(payload + at + 4);
        if (running == sample) {
            subsampleCount = count;
            return true;
        }
        if (running > sample)
            return false;
        at += 6;
        const uint64_t skip = count * subsampleBytes;
        if (skip > size - at)
            return false;
        at += skip;
    }
    return false;
}

MovieFragmentRecord TrackFragmentLookup::RecordSoFar(size_t i)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    const Box* moof = i < registry.m_MovieFragmentBoxes.size() ? registry.m_MovieFragmentBoxes[i] : nullptr;
    if (!moof || registry.m_MovieFragmentRecords.count(i) != 0)
        return registry.MovieFragment(i);
    return RecordOf(*moof);
}

void TrackFragmentLookup::FragmentsListedSoFar(uint32_t trackId, std::vector<size_t>& out)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    registry.MovieFragmentsForTrackID(trackId, out);
    // The index stops at the first fragment still being read; those from
    // there on are all in its tree, and few.
    const size_t listed = registry.m_MovieFragmentBoxes.size();
    for (size_t i = registry.MovieFragmentsByTrack().Count(); i < listed; ++i) {
        const MovieFragmentRecord record = RecordSoFar(i);
        if (record.Has(MovieFragmentRecord::TRACK_FRAGMENT_HEADER) && record.m_TrackId == trackId)
            out.push_back(i);
    }
}
