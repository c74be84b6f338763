/*
 * Reads a movie track in two passes. The first parses the child boxes, checks how many headers,
 * edit boxes and media boxes there are, then searches below the media box for the handler, the
 * encryption default and the sound entry that describes the track. The second checks the track's
 * [tfra] count and copies the size, sequence number and offset of its first movie fragment. It
 * takes both from the global registry, so the file's fragments and [tfra] boxes must have been
 * registered before it runs.
 */
#include "boxes/TrackBox.h"

#include <vector>

#include "boxes/HandlerReferenceBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/FileProperties.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/TrackEncryptionBox.h"

namespace {

const uint32_t TRAK = fourCC('t', 'r', 'a', 'k');

// The audio sample entry types in the order in which a sound track's entry is
// chosen: an encrypted entry first, whatever its place in the file.
// clang-format off
constexpr uint32_t AUDIO_ENTRY_TYPES[] = {
    fourCC('e', 'n', 'c', 'a'), fourCC('m', 'p', '4', 'a'), fourCC('a', 'c', '-', '3'),
    fourCC('e', 'c', '-', '3'), fourCC('m', 'l', 'p', 'a'), fourCC('d', 't', 's', 'c'),
    fourCC('d', 't', 's', 'e'), fourCC('d', 't', 's', 'h'), fourCC('d', 't', 's', 'l'),
};
// clang-format on

}  // namespace

bool TrackBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('m', 'o', 'o', 'v'), "[trak] box expects [moov] as parent, found [%s]");
    m_ReadingChildren = true;
    const bool childrenRead = ParseInnerBoxes();
    // Cleared before the result is looked at, so that a failed read does not leave the track
    // marked as still being read.
    m_ReadingChildren = false;
    if (!childrenRead)
        return false;

    uint32_t edtsCount = 0;
    uint32_t mdiaCount = 0;
    for (Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        // Only direct children are counted. The header count is a member, unlike the other two,
        // because pass 2 needs it again.
        if (box->IsBoxOfType(fourCC('t', 'k', 'h', 'd')))
            ++m_TkhdCount;
        else if (box->IsBoxOfType(fourCC('e', 'd', 't', 's')))
            ++edtsCount;
        else if (box->IsBoxOfType(fourCC('m', 'd', 'i', 'a')))
            ++mdiaCount;
    }
    SetProp(Property("tkhd_count", m_TkhdCount, "%llu"));
    if (m_TkhdCount != 1)
        AddError(Error(TRAK, 1, SEVERITY_ERROR, ByteOffset(), "expected exactly 1 [tkhd] box, found %d", m_TkhdCount));
    SetProp(Property("edts_count", edtsCount, "%llu"));
    if (edtsCount > 1)
        AddError(Error(TRAK, 1, SEVERITY_ERROR, ByteOffset(), "expected 0 or 1 [edts] boxes, found %d", edtsCount));
    SetProp(Property("mdia_count", mdiaCount, "%llu"));
    if (mdiaCount != 1)
        AddError(Error(TRAK, 1, SEVERITY_ERROR, ByteOffset(), "expected exactly 1 [mdia] boxes, found %d", mdiaCount));

    // Read before the encryption check, which picks the registry flag by handler. Without a
    // handler box the type stays 0, and then an encrypted track sets neither flag and no sound
    // entry is chosen.
    if (const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(FirstBoxInPath("mdia.hdlr")))
        m_HandlerType = hdlr->m_HandlerType;

    // The track is encrypted when the track encryption box of its protected
    // sample entry says so by default.
    m_IsEncrypted = false;
    const Box* protectedEntry = FirstBoxInPath("mdia.minf.stbl.stsd.enca");
    if (!protectedEntry)
        protectedEntry = FirstBoxInPath("mdia.minf.stbl.stsd.encv");
    // The path starts at the sample entry, not at the track. A track without a protected entry has
    // no [tenc] to ask and counts as clear.
    const TrackEncryptionBox* tenc =
        protectedEntry ? dynamic_cast<const TrackEncryptionBox*>(protectedEntry->FirstBoxInPath("sinf.schi.tenc"))
                       : nullptr;
    // The registry flags are set here but not reset, so one encrypted track of a kind marks the
    // whole file and a clear track after it changes nothing.
    if (tenc && tenc->m_DefaultIsEncrypted != 0) {
        m_IsEncrypted = true;
        FileProperties& registry = FileProperties::GlobalFileProperties();
        if (m_HandlerType == fourCC('v', 'i', 'd', 'e'))
            registry.m_VideoTrackEncrypted = true;
        else if (m_HandlerType == fourCC('s', 'o', 'u', 'n'))
            registry.m_AudioTrackEncrypted = true;
        else if (m_HandlerType == fourCC('s', 'u', 'b', 't'))
            AddError(Error(TRAK, 5, SEVERITY_ERROR, ByteOffset(),
                           "found [enca] or [encv] box for this track and [tenc] box with encryption=1"));
    }
    SetProp(Property("track_is_encrypted", m_IsEncrypted ? "yes" : "no"));

    if (m_HandlerType == fourCC('s', 'o', 'u', 'n')) {
        if (const Box* stsd = FirstBoxInPath("mdia.minf.stbl.stsd")) {
            for (uint32_t type : AUDIO_ENTRY_TYPES) {
                // The outer loop runs over types, not over the file's entries: with [mp4a] stored
                // before [enca], [enca] is still the one taken. The loop stops there, so a single
                // entry supplies the track's audio properties.
                if (AudioSampleEntryBox* entry = dynamic_cast<AudioSampleEntryBox*>(stsd->FirstChildOfType(type))) {
                    entry->SetAudioPropertiesForTrack();
                    break;
                }
            }
        }
    }
    return true;
}

bool TrackBox::ParsePass2()
{
    const TrackHeaderBox* tkhd = dynamic_cast<const TrackHeaderBox*>(FirstChildOfType(fourCC('t', 'k', 'h', 'd')));
    if (!tkhd) {
        // Any other count was already reported by Parse; this is left for a header that was
        // counted but is not available as a TrackHeaderBox.
        if (m_TkhdCount == 1)
            AddError(Error(TRAK, 3, SEVERITY_ERROR, ByteOffset(), nullptr));
    } else {
        const uint32_t trackId = tkhd->m_TrackId;
        const uint32_t tfraCount = FileProperties::GlobalFileProperties().m_TfraCounts[trackId];
        if (tfraCount != 1)
            AddError(
                Error(TRAK, 2, SEVERITY_ERROR, ByteOffset(), "track ID %u, found %u [tfra] boxes", trackId, tfraCount));
        FindFirstMovieFragment(trackId);
    }
    return Box::ParsePass2();
}

void TrackBox::FindFirstMovieFragment(uint32_t trackId)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // The fragment with the smallest sequence number, the first of equal ones;
    // the all-ones number is what no fragment header is taken for.
    const MovieFragmentIndex::Track& track = registry.MovieFragmentsByTrack().Facts(trackId);
    // A track without a numbered fragment keeps the member defaults, and m_HasFirstMovieFragment
    // stays false. The same holds below when that fragment has no first run.
    if (track.m_LowestNumbered == MovieFragmentIndex::NONE)
        return;
    const MovieFragmentRecord first = registry.MovieFragment(track.m_LowestNumbered);
    if (first.Has(MovieFragmentRecord::FIRST_RUN)) {
        m_FirstFragmentSize = first.m_FirstRunSize;
        m_FirstSequenceNumber = track.m_LowestSequenceNumber;
        m_HasFirstMovieFragment = true;
        m_FirstMovieFragmentOffset = first.m_ByteOffset;
    }
}
