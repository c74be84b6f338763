/*
 * Checks one track fragment against its track and moves the track's running decode time forward.
 * Pass 1 reads the children and numbers the fragment within its track. Pass 2 counts the children
 * by type, finds the track and handler through the last header, applies the rules for that kind of
 * track, runs the children's own pass 2, and only then checks the encryption boxes and adds the
 * run's duration to the registry's sum. That order matters, because the children read the old sum
 * and the encryption check reads what they worked out.
 */
#include "boxes/TrackFragmentBox.h"

#include "boxes/HandlerReferenceBox.h"
#include "boxes/MovieFragmentHeaderBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "boxes/TrickPlayBox.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "core/ParseReplay.h"
#include "core/SpoolText.h"
#include "core/XmlText.h"
#include "sampledesc/SampleToGroupBox.h"

namespace {

const uint32_t TRAF_SOURCE = fourCC('t', 'r', 'a', 'f');
const uint32_t TRAF = TRAF_SOURCE;
const uint32_t TFHD = fourCC('t', 'f', 'h', 'd');
const uint32_t TFDT = fourCC('t', 'f', 'd', 't');
const uint32_t TRUN = fourCC('t', 'r', 'u', 'n');
const uint32_t TRIK = fourCC('t', 'r', 'i', 'k');
const uint32_t SUBS = fourCC('s', 'u', 'b', 's');
const uint32_t SDTP = fourCC('s', 'd', 't', 'p');
const uint32_t AVCN = fourCC('a', 'v', 'c', 'n');
const uint32_t SENC = fourCC('s', 'e', 'n', 'c');
const uint32_t SAIO = fourCC('s', 'a', 'i', 'o');
const uint32_t SAIZ = fourCC('s', 'a', 'i', 'z');
const uint32_t SBGP = fourCC('s', 'b', 'g', 'p');
const uint32_t SGPD = fourCC('s', 'g', 'p', 'd');
const uint32_t MFHD = fourCC('m', 'f', 'h', 'd');
const uint32_t VIDE = fourCC('v', 'i', 'd', 'e');
// What the registry holds before the first video fragment fixes the count.
const uint32_t AVCN_COUNT_UNSET = 0xFFFF;

// The children of a track fragment, counted by type, with the last header,
// run and trick play box.
struct ChildCounts {
    int tfhd = 0, tfdt = 0, trun = 0, trik = 0, subs = 0, sdtp = 0, avcn = 0;
    TrackFragmentBox::EncryptedBoxCountType encryption;
    const TrackFragmentHeaderBox* lastTfhd = nullptr;
    const TrackFragmentRunBox* lastTrun = nullptr;
    const TrickPlayBox* lastTrik = nullptr;
};

// Whether the fragment's sample-to-group box puts every sample of the run in
// a group that is not encrypted: its pass 2, which has run with the other
// children's, left no encrypted sample.
bool AllSamplesInClearGroups(const Box* sbgp)
{
    // A missing box, or one of another class, gives false here, so the fragment goes on counting
    // as encrypted.
    const SampleToGroupBox* groups = dynamic_cast<const SampleToGroupBox*>(sbgp);
    return groups && groups->m_EncryptedSampleCount == 0;
}

}  // namespace

bool TrackFragmentBox::Parse()
{
    if (!Box::Parse())
        return false;
    CheckParent(fourCC('m', 'o', 'o', 'f'), "[traf] box expects [moof] as parent, found [%s]");
    if (!ParseInnerBoxes())
        return false;
    // Counted in pass 1, so that pass 2 knows which fragment is a track's
    // last. A fragment read again was counted when first read.
    const TrackFragmentHeaderBox* tfhd = dynamic_cast<const TrackFragmentHeaderBox*>(FirstChildOfType(TFHD));
    // The count is raised before it is copied, so a track's first fragment gets 1 and its third
    // gets 3. Without a header there is no track to count under and the index stays 0.
    if (tfhd && !ParseReplay::Active())
        m_TrafIndex = ++FileProperties::GlobalFileProperties().m_TrafCounts[tfhd->m_TrackId];
    return true;
}

void TrackFragmentBox::WriteRetainedState(std::string& out) const
{
    // The base state comes first and the index after it; ReadRetainedState must take them back in
    // this same order.
    Box::WriteRetainedState(out);
    SpoolText::AppendNumber(out, m_TrafIndex);
}

bool TrackFragmentBox::ReadRetainedState(SpoolText& in)
{
    // A failed base read stops here, before the index is touched.
    return Box::ReadRetainedState(in) && in.ReadNumber(m_TrafIndex);
}

uint64_t TrackFragmentBox::FoundTrackText(int depth, const Box* tfhd)
{
    const TrackFragmentHeaderBox* header = dynamic_cast<const TrackFragmentHeaderBox*>(tfhd);
    if (!header)
        return 0;
    const Box* trak = FileProperties::GlobalFileProperties().TrackBoxById(header->m_TrackId);
    // The track is unknown so far, so both values are sized at their longest: the widest 32-bit
    // number, and a handler of four characters that may each take six once escaped, 24 in all.
    if (!trak)
        return MapListing::ValueText(depth, 14, MapListing::DIGITS_32) + MapListing::ValueText(depth, 15, 4 * 6);
    const uint64_t track = MapListing::ValueText(depth, 14, MapListing::Digits(header->m_TrackId));
    const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(trak->FirstBoxInPath("mdia.hdlr"));
    // Pass 2 stops before adding the handler property when the track has no handler box, so only
    // the track ID is sized.
    if (!hdlr)
        return track;
    return track + MapListing::ValueText(depth, 15, XmlAttributeLength(BoxTypeToString(hdlr->m_HandlerType)));
}

uint64_t TrackFragmentBox::LaterValuesText(int depth) const
{
    const Box* lastTfhd = nullptr;
    // The loop runs to the end so that the last header wins, the same choice ParsePass2 makes for
    // the track it looks up.
    for (const Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (box && box->Type() == TFHD)
            lastTfhd = box;
    }
    return FoundTrackText(depth, lastTfhd);
}

bool TrackFragmentBox::ParsePass2()
{
    // Puts the reader just behind the box header. The position is in bits: a box at byte 1000 with
    // an 8-byte header gives 8064.
    m_BitReader->SetBitPosition((ByteOffset() + HeaderSize()) * 8);

    ChildCounts c;
    for (Parsable* child : m_Children) {
        const Box* box = BoxOf(child);
        if (!box)
            continue;
        switch (box->Type()) {
        case TFHD:
            ++c.tfhd;
            // With several headers the last one decides the track. The same goes for runs and
            // trick play boxes, though the counts below still report the surplus.
            c.lastTfhd = dynamic_cast<const TrackFragmentHeaderBox*>(box);
            break;
        case TFDT:
            ++c.tfdt;
            break;
        case TRUN:
            ++c.trun;
            c.lastTrun = dynamic_cast<const TrackFragmentRunBox*>(box);
            break;
        case TRIK:
            ++c.trik;
            c.lastTrik = dynamic_cast<const TrickPlayBox*>(box);
            break;
        case SUBS:
            ++c.subs;
            break;
        case SDTP:
            ++c.sdtp;
            break;
        case AVCN:
            ++c.avcn;
            break;
        case SENC:
            ++c.encryption.m_Senc;
            break;
        case SAIO:
            ++c.encryption.m_Saio;
            break;
        case SAIZ:
            ++c.encryption.m_Saiz;
            break;
        case SBGP:
            ++c.encryption.m_Sbgp;
            break;
        case SGPD:
            ++c.encryption.m_Sgpd;
            break;
        default:
            break;
        }
    }

    const uint64_t at = ByteOffset();
    if (c.tfhd != 1)
        AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at, "found %d [tfhd] boxes, expected exactly 1", c.tfhd));
    if (c.tfdt != 1)
        AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at, "found %d [tfdt] boxes, expected 1", c.tfdt));
    if (c.trun != 1) {
        // The sample counts are compared only when there is exactly one run, since with none or
        // several it would not be clear which run the trick play box should match.
        AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at, "found %d [trun] boxes, expected exactly 1", c.trun));
    } else if (c.trik != 0) {
        // A box that could not be taken as its class counts as 0 samples.
        const int trunCount = c.lastTrun ? int(c.lastTrun->GetSampleCount()) : 0;
        const int trikCount = c.lastTrik ? int(c.lastTrik->GetSampleCount()) : 0;
        if (trunCount != trikCount)
            AddError(Error(TRAF_SOURCE, 5, SEVERITY_ERROR, at, "[trun] sample count: %d  [trik] sample count: %d",
                           trunCount, trikCount));
    }
    if (c.subs > 1)
        AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at, "found %d [subs] boxes, expected 0 or 1", c.subs));
    if (c.sdtp == 1)
        AddError(Error(TRAF_SOURCE, 11, SEVERITY_WARNING, at, "found %d [sdtp] boxes in [traf] box", c.sdtp));
    else if (c.sdtp > 1)
        AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                       "found %d [sdtp] boxes, 0 expected in CFF file, 1 allowed per ISO 14496-12 spec", c.sdtp));

    FileProperties& registry = FileProperties::GlobalFileProperties();
    // Without a header there is no track to hold the fragment to, so the track rules, the
    // encryption check and the duration are left out. The children still get their pass 2, as they
    // do at the other early returns below.
    if (!c.lastTfhd) {
        registry.m_AllTrafsHaveTfhd = 0;
        return Box::ParsePass2();
    }
    const uint32_t trackId = c.lastTfhd->m_TrackId;
    const TrackBox* trak = dynamic_cast<const TrackBox*>(registry.TrackBoxById(trackId));
    // A fragment of an unknown track adds nothing to any decode time sum, as the duration is added
    // further down.
    if (!trak) {
        AddError(Error(TRAF_SOURCE, 6, SEVERITY_ERROR, at, "[tfhd] indicates track ID is %u\n", trackId));
        return Box::ParsePass2();
    }
    SetProp(Property("found_track_id", trackId, "%llu"));
    const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(trak->FirstBoxInPath("mdia.hdlr"));
    if (!hdlr) {
        AddError(Error(TRAF_SOURCE, 7, SEVERITY_ERROR, at, nullptr));
        return Box::ParsePass2();
    }
    const uint32_t handler = hdlr->m_HandlerType;
    const std::string handlerText = BoxTypeToString(handler);
    SetProp(Property("found_hdlr_type", handlerText));

    if (handler == VIDE) {
        // Two or more are wrong in themselves, so such a fragment neither sets the file's expected
        // count nor is compared with it.
        if (c.avcn >= 2) {
            AddError(Error(TRAF_SOURCE, 8, SEVERITY_ERROR, at, "track type is video, found %u avcn boxes\n",
                           unsigned(c.avcn)));
        } else if (registry.m_VideoTrafAvcnCount == AVCN_COUNT_UNSET) {
            // The first video fragment decides whether every one has an 'avcn'.
            registry.m_VideoTrafAvcnCount = uint32_t(c.avcn);
        } else if (registry.m_VideoTrafAvcnCount != uint32_t(c.avcn)) {
            // If the first video fragment had one [avcn] and this one has none, the finding reads
            // "expected 1, found 0".
            AddError(Error(TRAF_SOURCE, 9, SEVERITY_ERROR, at, "expected %u, found %u\n",
                           registry.m_VideoTrafAvcnCount, unsigned(c.avcn)));
        }
        if (c.trik >= 2)
            AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                           "track type is video, expected exactly 1 [trik] sub box, found %u \n", unsigned(c.trik)));
    } else {
        // Tracks of any other handler must have neither [avcn] nor [trik] boxes.
        if (c.avcn != 0)
            AddError(Error(TRAF_SOURCE, 8, SEVERITY_ERROR, at,
                           "track type is [%s], expected 0 [avcn] boxes, found %u \n", handlerText.c_str(),
                           unsigned(c.avcn)));
        if (c.trik != 0)
            AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                           "track type is '%s'; expected 0 [trik] boxes, found %d \n", handlerText.c_str(), c.trik));
    }

    // The decode time and the run's durations are checked against the sum of
    // the track's earlier fragments, so the children come before this
    // fragment's own duration is added.
    const bool result = Box::ParsePass2();
    // Must follow the children's pass 2, which sets the encrypted sample count of the
    // sample-to-group box; checked earlier, the fragment could be taken for clear too soon.
    ValidateEncryptedBoxCount(&c.encryption, trak->m_IsEncrypted);

    if (c.lastTrun) {
        const uint64_t duration = c.lastTrun->ResolvedDuration(c.lastTfhd);
        // A run without duration leaves the sum alone and files no start time.
        if (duration != 0) {
            const MovieFragmentHeaderBox* mfhd = dynamic_cast<const MovieFragmentHeaderBox*>(FirstSiblingOfType(MFHD));
            // This is a reference, and a track seen for the first time starts at 0. With 2000 from
            // earlier fragments and a duration of 1000, the fragment's start is filed as 2000 and
            // the sum then becomes 3000. Adding first would file the fragment's end instead.
            uint64_t& sum = registry.m_TrackDecodeTimes[trackId];
            // The fragment's start time is read on the clock of the track its
            // header is filed under, its first track fragment's: a later one
            // of another track must not put its own time there.
            if (mfhd && FirstSiblingOfType(TRAF) == this)
                registry.m_FragmentStartTimes.Set(mfhd->m_SequenceNumber, sum);
            sum += duration;
        }
    }
    return result;
}

bool TrackFragmentBox::ValidateEncryptedBoxCount(const EncryptedBoxCountType* counts, bool trackIsEncrypted)
{
    // Without counts there is nothing to judge.
    if (!counts)
        return true;
    const EncryptedBoxCountType& n = *counts;
    const uint64_t at = ByteOffset();

    // A fragment of an encrypted track counts as encrypted unless it has both a group description
    // and a sample-to-group box, and the latter left no sample encrypted. A fragment of a clear
    // track is clear from the start, whatever groups it holds.
    bool fragmentIsEncrypted = trackIsEncrypted;
    if (trackIsEncrypted && FirstChildOfType(SGPD)) {
        const Box* sbgp = FirstChildOfType(SBGP);
        if (sbgp && AllSamplesInClearGroups(sbgp))
            fragmentIsEncrypted = false;
    }
    const bool encryptionComplete = n.m_Saio >= 1 && n.m_Saiz >= 1 && n.m_Senc == 1;
    const bool noEncryptionBoxes = n.m_Saio == 0 && n.m_Saiz == 0 && n.m_Senc == 0;
    // Pairing needs equal counts: two of each are paired, two [sbgp] with one [sgpd] are not. That
    // last case is not noGroupBoxes either, so an encrypted fragment fails on it, while one with
    // no group boxes at all passes.
    const bool groupsPaired = n.m_Sbgp >= 1 && n.m_Sgpd >= 1 && n.m_Sbgp == n.m_Sgpd;
    const bool noGroupBoxes = n.m_Sbgp == 0 && n.m_Sgpd == 0;

    // Three cases follow: an encrypted fragment, a clear fragment within an encrypted track, and a
    // fragment of a clear track. Each can report its encryption boxes and its group boxes
    // separately, so one fragment may give two findings.
    if (trackIsEncrypted && fragmentIsEncrypted) {
        if (!encryptionComplete)
            AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                           "encrypted track fragment, expected exactly one each of encryption boxes but found %d "
                           "[saio], %d [saiz], and %d [senc] boxes",
                           n.m_Saio, n.m_Saiz, n.m_Senc));
        if (!groupsPaired && !noGroupBoxes)
            AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                           "encrypted track fragment within an encrypted track. Both [sbgp] and [sgpd] boxes must be "
                           "present or neither present.  Found %d [sbgp] and %d [sgpd] boxes",
                           n.m_Sbgp, n.m_Sgpd));
    } else if (trackIsEncrypted) {
        if (!noEncryptionBoxes)
            AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                           "unencrypted track fragment but found encryption boxes: %d [saio], %d [saiz], and %d "
                           "[senc] boxes",
                           n.m_Saio, n.m_Saiz, n.m_Senc));
        // Only a fragment with at least one box of each kind is found clear, so what fails here is
        // unequal counts, such as two and one.
        if (!groupsPaired)
            AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                           "unencrypted track fragment within an encrypted track, expected zero or more each of "
                           "[sbgp] and [sgpd] boxes but found %d [sbgp] and %d [sgpd] boxes",
                           n.m_Sbgp, n.m_Sgpd));
    } else {
        if (!noEncryptionBoxes)
            AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                           "unencrypted track, expected no encryption boxes but found %d [saio], %d [saiz], and %d "
                           "[senc] boxes",
                           n.m_Saio, n.m_Saiz, n.m_Senc));
        // In a clear track even a matched pair of group boxes is reported.
        if (!noGroupBoxes)
            AddError(Error(TRAF_SOURCE, 1, SEVERITY_ERROR, at,
                           "unencrypted track, expected no encryption boxes but found %d [sbgp] and %d [sgpd] boxes",
                           n.m_Sbgp, n.m_Sgpd));
    }
    return true;
}
