#include "sampledesc/TrackFragmentLookup.h"

#include "boxes/Box.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"

namespace {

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

void TrackFragmentLookup::MovieFragmentsForTrackID(uint32_t trackId, std::vector<Box*>& out)
{
    for (Box* moof : FileProperties::GlobalFileProperties().m_MovieFragmentBoxes) {
        const Box* tfhd = moof ? moof->FirstBoxInPath("traf.tfhd") : nullptr;
        uint32_t id = 0;
        if (tfhd && HeaderTrackId(tfhd, id) && id == trackId)
            out.push_back(moof);
    }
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
