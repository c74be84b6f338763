// The file structure checks of the container analysis: the edit lists, the
// decode-time order of the movie fragments, and the top-level layout of a CFF
// file (header, movie fragments, footer).

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "boxes/EditListBox.h"
#include "boxes/SegmentIndexBox.h"
#include "boxes/TrackBox.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"

namespace {

const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t MFRA_SOURCE = fourCC('m', 'f', 'r', 'a');
const uint32_t STRE_SOURCE = fourCC('S', 'T', 'R', 'E');

const uint32_t FTYP = fourCC('f', 't', 'y', 'p');
const uint32_t MOOV = fourCC('m', 'o', 'o', 'v');
const uint32_t SIDX = fourCC('s', 'i', 'd', 'x');
const uint32_t EMSG = fourCC('e', 'm', 's', 'g');
const uint32_t META = fourCC('m', 'e', 't', 'a');
const uint32_t MFRA = fourCC('m', 'f', 'r', 'a');
const uint32_t MFRO = fourCC('m', 'f', 'r', 'o');
const uint32_t MOOF = fourCC('m', 'o', 'o', 'f');
const uint32_t MDAT = fourCC('m', 'd', 'a', 't');
const uint32_t TRAK = fourCC('t', 'r', 'a', 'k');

// The type text of a box that may not exist: before the first box there is
// no previous type.
std::string TypeText(uint32_t type, bool exists)
{
    return exists ? Box::BoxTypeToString(type) : std::string("none");
}

}  // namespace

bool CFFAnalyzer::ValidateElstBoxes()
{
    for (EditListBox* editList : FileProperties::GlobalFileProperties().m_EditListBoxes)
        editList->ValidateSegmentDuration();
    return true;
}

uint32_t CFFAnalyzer::ValidateMovieFragmentOrder()
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    uint32_t previousSequence = 0;
    uint32_t previousTrack = 0;
    double previousTime = 0.0;
    // No fragment header read, nothing to order. The registry's "none" marker
    // for the last sequence number is also a valid sequence number, so the
    // headers themselves tell whether there were any.
    if (registry.m_FragmentHeaders.empty())
        return previousSequence;
    const uint32_t last = registry.m_LastFragmentSequenceNumber;

    // The start times are kept by sequence number, in ascending order: one
    // walk over the fragments that exist, however large their numbers.
    for (const auto& start : registry.m_FragmentStartTimes) {
        const uint32_t sequence = start.first;
        // A fragment numbered above the last one read came before a number
        // that went backwards; the header check has reported that already.
        if (sequence > last)
            break;
        const auto header = registry.m_FragmentHeaders.find(sequence);
        const uint32_t track = header != registry.m_FragmentHeaders.end() ? header->second.m_TrackId : 0;
        const auto timescale = registry.m_MediaTimescales.find(track);
        // Without a timescale no time of this or any later fragment can be
        // placed on the common clock.
        if (timescale == registry.m_MediaTimescales.end() || timescale->second == 0)
            break;
        const double time = double(start.second) / double(timescale->second);
        if (time < previousTime) {
            AddError(Error(FILE_SOURCE, 49, SEVERITY_ERROR, 0,
                           "Movie Fragment with Seq. #%u in track %u has beginning decode time=%0.4f; Movie Fragment "
                           "with Seq. #%u in track %u has beginning decode time=%0.4f",
                           previousSequence, previousTrack, previousTime, sequence, track, time));
        }
        previousSequence = sequence;
        previousTrack = track;
        previousTime = time;
    }
    return previousSequence;
}

bool CFFAnalyzer::ValidateHeader(TopLevelWalk& walk)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    int ftypCount = 0;
    int moovCount = 0;
    int sidxCount = 0;
    uint32_t previousType = 0;
    bool havePrevious = false;
    Box* moov = nullptr;
    SegmentIndexBox* sidx = nullptr;

    for (; !walk.AtEnd(); walk.Next()) {
        const uint32_t type = walk.Type();
        if (type == EMSG || type == META || type == MFRA || type == MOOF) {
            // The header ends here; the box belongs to what follows.
            previousType = type;
            havePrevious = true;
            break;
        }
        if (type == FTYP) {
            if (ftypCount == 0 && havePrevious)
                AddError(Error(FILE_SOURCE, 6, SEVERITY_ERROR, 0, "[ftyp] follows [%s]",
                               Box::BoxTypeToString(previousType).c_str()));
            ++ftypCount;
        } else if (type == MOOV) {
            if (ftypCount == 0)
                AddError(Error(FILE_SOURCE, 25, SEVERITY_ERROR, 0, "%d [ftyp] boxes precede [moov]", ftypCount));
            ++moovCount;
            moov = walk.Tree();
        } else if (type == SIDX) {
            if (moovCount == 0)
                AddError(Error(FILE_SOURCE, 8, SEVERITY_ERROR, 0, "%d [moov] boxes found before [sidx]", moovCount));
            ++sidxCount;
            sidx = dynamic_cast<SegmentIndexBox*>(walk.Tree());
            previousType = type;
            havePrevious = true;
            walk.Next();  // the index closes the header
            break;
        } else if (ftypCount == 0) {
            AddError(Error(FILE_SOURCE, 9, SEVERITY_ERROR, 0, "[%s] box found before all DCC Header boxes found",
                           Box::BoxTypeToString(type).c_str()));
        }
        previousType = type;
        havePrevious = true;
    }

    if (!(registry.m_FileKind & FILE_KIND_UVU)) {
        const bool prePackaged = registry.HasCompatibleBrand(FileProperties::PRE_PACKAGED_BRAND);
        const bool streaming = registry.HasCompatibleBrand(FileProperties::STREAMING_BRAND);
        // The walk ends after the first index, so the count is 0 or 1.
        if ((prePackaged || (streaming && registry.m_IsOnDemandProfile)) && sidxCount != 1)
            AddError(Error(FILE_SOURCE, 71, SEVERITY_ERROR, 0, "Expected 1 [sidx] box, found 0"));
        // A Representation that starts with a sync sample starts with a SAP
        // of type 1 or 2, and its startWithSAP must say so. Only a
        // presentation description declares startWithSAP: a file analysed
        // on its own has none to compare.
        if (streaming && sidx && sidx->IsSyncSample() && m_Options->m_AnalyzeMPDFileSet &&
            registry.m_StartWithSAP != 1 && registry.m_StartWithSAP != 2)
            AddError(Error(STRE_SOURCE, 41, SEVERITY_ERROR, 0, "@startWithSAP = %d", int(registry.m_StartWithSAP)));
    } else if (ftypCount == 0 || moovCount == 0) {
        AddError(Error(FILE_SOURCE, 29, SEVERITY_ERROR, 0, "%d [ftyp], %d [moov] boxes before [%s] box encountered",
                       ftypCount, moovCount, TypeText(previousType, havePrevious).c_str()));
    }
    if (ftypCount > 1)
        AddError(Error(FILE_SOURCE, 26, SEVERITY_ERROR, 0, "Found %d [ftyp] boxes", ftypCount));
    if (moovCount > 1)
        AddError(Error(FILE_SOURCE, 20, SEVERITY_ERROR, 0, "Found %d [moov] boxes", moovCount));

    ValidateMovieFragmentSizes(moov);
    return true;
}

bool CFFAnalyzer::ValidateMovieFragmentSizes(Box* moov)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // Without a 'tfhd' in every fragment the first fragment of a track is not
    // known for sure.
    if (!moov || registry.m_AllTrafsHaveTfhd == 0)
        return true;
    bool havePrevious = false;
    uint32_t previousSequence = 0;
    uint64_t previousSize = 0;
    for (Parsable* child : moov->Children()) {
        const TrackBox* trak = dynamic_cast<const TrackBox*>(child);
        if (!trak || !trak->IsBoxOfType(TRAK) || trak->m_FirstFragmentSize == 0)
            continue;
        const uint64_t size = trak->m_FirstFragmentSize;
        const uint32_t sequence = trak->m_FirstSequenceNumber;
        if (havePrevious && ((size < previousSize && sequence > previousSequence) ||
                             (size > previousSize && sequence < previousSequence))) {
            AddError(Error(FILE_SOURCE, 33, SEVERITY_WARNING, 0,
                           "fragment with sequence #%u has size %llu, fragment with sequence #%u has size %llu",
                           previousSequence, static_cast<unsigned long long>(previousSize), sequence,
                           static_cast<unsigned long long>(size)));
            continue;
        }
        havePrevious = true;
        previousSequence = sequence;
        previousSize = size;
    }
    return true;
}

bool CFFAnalyzer::ValidateMovieFragments(TopLevelWalk& walk)
{
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    int moofCount = 0;
    int mdatCount = 0;
    uint32_t previousType = 0;
    bool seen = false;

    for (; !walk.AtEnd(); walk.Next()) {
        const uint32_t type = walk.Type();
        if (type == META || type == MFRA)
            break;  // the footer starts here
        if (type == MDAT) {
            seen = true;
            ++mdatCount;
            if (previousType == MDAT && moofCount != mdatCount)
                AddError(Error(FILE_SOURCE, 27, SEVERITY_ERROR, 0, "Found [mdat] box without corresponding [moof] box"));
        } else if (type == MOOF) {
            seen = true;
            ++moofCount;
            if (previousType == MOOF && moofCount != mdatCount)
                AddError(Error(FILE_SOURCE, 27, SEVERITY_ERROR, 0, "Found [moof] box without corresponding [mdat] box"));
        } else if (moofCount != mdatCount) {
            // Between a 'moof' and its 'mdat'; between fragments it is accepted.
            AddError(Error(FILE_SOURCE, 27, SEVERITY_ERROR, 0, "unexpected [%s] box found",
                           Box::BoxTypeToString(type).c_str()));
        }
        previousType = type;
    }

    if (!seen) {
        AddError(Error(FILE_SOURCE, 19, SEVERITY_ERROR, 0, nullptr));
        return true;
    }
    if (moofCount < 1)
        AddError(Error(FILE_SOURCE, 16, SEVERITY_ERROR, 0, "Found %d [moof] boxes", moofCount));
    if (mdatCount < 1)
        AddError(Error(FILE_SOURCE, 17, SEVERITY_ERROR, 0, "Found %d [mdat] boxes", mdatCount));
    if (moofCount != mdatCount)
        AddError(Error(FILE_SOURCE, 28, SEVERITY_ERROR, 0, "found %d [moof] boxes, %d [mdat] boxes in file", moofCount,
                       mdatCount));
    if (registry.m_AudioTrackEncrypted && registry.m_VideoTrackEncrypted) {
        const char* const KIDS = "\n    audio KID: %s \n    video KID: %s";
        if (registry.isProfileType(MediaProfiles::SD_MEDIA_PROFILE) && registry.m_AudioKID != registry.m_VideoKID)
            AddError(Error(FILE_SOURCE, 31, SEVERITY_ERROR, 0, KIDS, registry.m_AudioKID.c_str(),
                           registry.m_VideoKID.c_str()));
        else if (registry.isProfileType(MediaProfiles::HD_MEDIA_PROFILE) && registry.m_AudioKID == registry.m_VideoKID)
            AddError(Error(FILE_SOURCE, 32, SEVERITY_WARNING, 0, KIDS, registry.m_AudioKID.c_str(),
                           registry.m_VideoKID.c_str()));
    }
    return true;
}

bool CFFAnalyzer::ValidateFooter(TopLevelWalk& walk)
{
    int mfraCount = 0;
    int metaCount = 0;
    uint32_t lastType = 0;
    uint64_t lastOffset = 0;
    const Box* last = nullptr;
    for (; !walk.AtEnd(); walk.Next()) {
        const uint32_t type = walk.Type();
        if (type == MFRA)
            ++mfraCount;
        else if (type == META)
            ++metaCount;
        else
            AddError(Error(FILE_SOURCE, 18, SEVERITY_ERROR, 0, "[%s] box found after start of DCC Footer",
                           Box::BoxTypeToString(type).c_str()));
        lastType = type;
        lastOffset = walk.ByteOffset();
        last = walk.Tree();
    }

    if (mfraCount == 0 && metaCount == 0) {
        AddError(Error(FILE_SOURCE, 22, SEVERITY_ERROR, 0, nullptr));
        return true;
    }
    if (metaCount > 1)
        AddError(Error(FILE_SOURCE, 18, SEVERITY_ERROR, 0, "found %d [meta] boxes, expected 0 or 1", metaCount));
    if (mfraCount != 1)
        AddError(Error(FILE_SOURCE, 18, SEVERITY_ERROR, 0, "found %d [mfra] boxes, expected exactly 1", mfraCount));

    // Something was counted, so the walk saw a last box.
    if (lastType == MFRA) {
        const std::vector<Parsable*> none;
        const std::vector<Parsable*>& children = last ? last->Children() : none;
        const Box* lastChild = children.empty() ? nullptr : BoxOf(children.back());
        if (children.empty())
            AddError(Error(MFRA_SOURCE, 1, SEVERITY_ERROR, lastOffset, "Found no contained boxes"));
        else if (lastChild && lastChild->Type() != MFRO)
            AddError(Error(MFRA_SOURCE, 1, SEVERITY_ERROR, lastOffset, "Last box found is a [%s] box",
                           Box::BoxTypeToString(lastChild->Type()).c_str()));
    } else {
        AddError(Error(FILE_SOURCE, 15, SEVERITY_ERROR, lastOffset, "Last file-level box is a [%s] box",
                       Box::BoxTypeToString(lastType).c_str()));
    }
    return true;
}

bool CFFAnalyzer::VerifyBoxLayout()
{
    TopLevelWalk walk(m_Children);
    ValidateHeader(walk);
    ValidateMovieFragments(walk);
    ValidateFooter(walk);
    return true;
}
