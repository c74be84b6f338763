/*
 * Reads a fragment's base decode time in the first pass and compares it in the second with the
 * point its track should have reached. The expected value is the track's registered start, if it
 * has one, plus the summed durations of its earlier fragments. The enclosing track fragment keeps
 * that sum in the registry, so a track's fragments must go through pass 2 in decode order.
 */
#include "boxes/TrackFragmentBaseMediaDecodeTimeBox.h"

#include "boxes/MovieFragmentHeaderBox.h"
#include "boxes/TrackFragmentBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"

namespace {

const uint32_t TFDT_SOURCE = fourCC('t', 'f', 'd', 't');

}  // namespace

bool TrackFragmentBaseMediaDecodeTimeBox::Parse()
{
    if (!FullBox::Parse())
        return false;
    CheckParent(fourCC('t', 'r', 'a', 'f'), "[tfdt] box expects [traf] as parent, found [%s]");
    CheckVersion("[tfdt] box version is %d, expected 0 or 1");

    // Any version other than 0 is read with the 64-bit field of version 1.
    const bool wide = m_Version != 0;
    // A box too short for its field still parses, but m_FieldRead stays false and pass 2 makes no
    // comparison.
    if (!FixedFieldsFit(wide ? 8 : 4))
        return true;
    m_BaseMediaDecodeTime = wide ? m_BitReader->ReadLongLong() : m_BitReader->ReadLong();
    m_FieldRead = true;
    SetProp(Property("base_media_decode_time", m_BaseMediaDecodeTime, "%llu"));

    // Filed under the fragment's sequence number when its header came first.
    const TrackFragmentBox* traf = dynamic_cast<const TrackFragmentBox*>(m_Parent);
    const MovieFragmentHeaderBox* mfhd =
        traf ? dynamic_cast<const MovieFragmentHeaderBox*>(traf->FirstSiblingOfType(fourCC('m', 'f', 'h', 'd')))
             : nullptr;
    // A replay reads a box again, so it must not file the time a second time.
    if (mfhd && !ParseReplay::Active())
        FileProperties::GlobalFileProperties().m_FragmentDecodeTimes.Set(mfhd->m_SequenceNumber, m_BaseMediaDecodeTime);
    return true;
}

bool TrackFragmentBaseMediaDecodeTimeBox::ParsePass2()
{
    const TrackFragmentHeaderBox* tfhd =
        dynamic_cast<const TrackFragmentHeaderBox*>(FirstSiblingOfType(fourCC('t', 'f', 'h', 'd')));
    if (tfhd && m_FieldRead) {
        // The track's fragments add their durations after their children's
        // pass 2, so the sum holds the fragments before this one only.
        FileProperties& registry = FileProperties::GlobalFileProperties();
        const auto found = registry.m_TrackDecodeTimes.find(tfhd->m_TrackId);
        // A track with no sum yet is at its first counted fragment, so nothing precedes it.
        const uint64_t before = found == registry.m_TrackDecodeTimes.end() ? 0 : found->second;
        const auto start = registry.m_StartDecodeTimes.find(tfhd->m_TrackId);
        const bool started = start != registry.m_StartDecodeTimes.end();
        // Where the media before this file was not seen, its first fragment
        // sets the track's start.
        if (started && start->second == FileProperties::START_UNSEEN)
            start->second = StartOfTrack(before, m_BaseMediaDecodeTime);
        // With 2000 units before it and a found time of 92000, an unseen start becomes 90000 and
        // this fragment matches. The start is stored, so the next fragment, with 3000 before it,
        // is expected at 93000. A found time of 500 would give start 0 and an expected 2000, which
        // is reported.
        const uint64_t expected = (started ? start->second : 0) + before;
        // The raw pair is kept as well, without the start, for tracks with a registered start when
        // the registry collects such checks.
        if (started && registry.m_DecodeTimeChecks && !ParseReplay::Active())
            registry.m_DecodeTimeChecks->push_back({before, m_BaseMediaDecodeTime, ByteOffset()});
        if (expected != m_BaseMediaDecodeTime)
            AddError(MisplacedFinding(std::string(), tfhd->m_TrackId, expected, m_BaseMediaDecodeTime, ByteOffset()));
    }
    return Box::ParsePass2();
}

Error TrackFragmentBaseMediaDecodeTimeBox::MisplacedFinding(const std::string& place, uint32_t trackId,
                                                            uint64_t expected, uint64_t found, uint64_t offset)
{
    return Error(TFDT_SOURCE, 1, SEVERITY_ERROR, offset, "%sTrack %u: expected %llu, found %llu", place.c_str(), trackId,
                 static_cast<unsigned long long>(expected), static_cast<unsigned long long>(found));
}
