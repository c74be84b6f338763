// The checks across the media files of an MPD: within a Period, within an
// AdaptationSet and across the whole presentation, on what the container
// passes saved about each file.
//
// A Representation named by a SegmentTemplate has one media file per segment.
// Segment k of a Representation is compared with segment k of the
// AdaptationSet's first Representation (the segments of one Representation
// are not compared with each other: each holds its own fragments), and the
// length of a Representation is the sum of its segments.

#include "package/MPDAnalyzer.h"

#include <algorithm>

#include "analysis/CFFAnalyzer.h"
#include "boxes/TrackFragmentBaseMediaDecodeTimeBox.h"
#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "package/MPDMetadata.h"

namespace {

// The source code given to each finding whose Error is built in this file. Those of
// RaiseLaterSegmentChecks are built by the box and analyzer classes, so this constant does not
// reach them.
const uint32_t STRE_SOURCE = fourCC('S', 'T', 'R', 'E');

// One row of the table below. Both bounds belong to the range: track ID 150 lies in 100 to 999, so
// it is labelled "Main Audio" and expected in group 5. The label serves only the text of the
// finding.
struct TrackGroup {
    uint32_t m_First;
    uint32_t m_Last;
    const char* m_Label;
    uint32_t m_Group;
};

// Track ID ranges and the AdaptationSet group each implies, tested in order.
constexpr TrackGroup TRACK_GROUPS[] = {
    {1, 49, "Primary Video", 1},
    {50, 99, "Secondary Video", 2},
    {100, 999, "Main Audio", 5},
    {1000, 1999, "Secondary Audio", 6},
    {2000, 9999, "Tertiary Audio", 7},
    {10000, 10999, "Main Subtitle", 3},
    {11000, 11999, "Secondary Subtitle", 4},
};

// A file the others are compared with, and the name its record gives it:
// that of every segment of a Representation is kept, so the record's own.
struct Reference {
    // Null until a first file has been found, which is how the checks tell a reference still to be
    // set. Both pointers are borrowed, and Name() dereferences m_FileName, so it may be called
    // only once the reference is set.
    const MPDAnalyzer::MediaFileInfo* m_Info = nullptr;
    const std::string* m_FileName = nullptr;
    // As the findings name it: without its extension.
    std::string Name() const { return Analyzer::RemoveExtension(*m_FileName); }
};

}  // namespace

// The scope of each local decides what is compared with what: keys, groups and the AAC count run
// over the whole presentation, periodFirst, videoRef, audioRef and the longest length start afresh
// in each Period, and setRef and refBySegment in each AdaptationSet. It reads m_MediaFileByTrack
// and m_LaterSegments, so both must be filled before.
void MPDAnalyzer::ValidatePeriods()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    uint64_t aacTotal = 0;
    std::vector<std::string> videoKeys;
    std::vector<std::string> audioKeys;
    std::map<std::string, std::set<uint32_t>> groupsByType;

    for (const MPDPeriodMetadata* period : registry.m_MPDPeriods) {
        Reference periodFirst;
        Reference videoRef;
        Reference audioRef;
        // Starting at zero, it stays there with an empty name when no file of the Period adds a
        // length.
        double longest = 0.0;
        std::string longestName;
        for (const MPDAdaptationSetMetadata* set : period->m_AdaptationSets) {
            Reference setRef;
            // The first Representation's files by segment index.
            std::map<uint32_t, Reference> refBySegment;
            // Counts from 1 once the first record is met, so the 0 of refRepresentation matches
            // none until a reference file is found.
            uint32_t representation = 0;
            uint32_t refRepresentation = 0;
            const MPDTrackMetadata* previous = nullptr;
            double representationLength = 0.0;
            std::string representationName;
            // Closes the Representation being summed. The comparison is strict, so of two equally
            // long ones the first keeps its name. The call before the first record has a length of
            // 0.0 and changes nothing but the two resets.
            auto endRepresentation = [&] {
                if (representationLength > longest) {
                    longest = representationLength;
                    longestName = representationName;
                }
                representationLength = 0.0;
                representationName.clear();
            };
            for (const MPDTrackMetadata* t : set->m_Tracks) {
                // The records of a set form one flat list, so the start of a Representation is
                // inferred. An index of 1 separates neighbours that share an id: indexes 1, 2, 3,
                // 1, 2 under the same id count as two Representations.
                if (!previous || t->m_SegmentIndex == 1 || t->m_RepresentationId != previous->m_RepresentationId) {
                    endRepresentation();
                    ++representation;
                }
                // Set before the lookup below can skip the record, so that a record without a file
                // still takes part in finding where the next Representation starts.
                previous = t;
                const auto found = m_MediaFileByTrack.find(t);
                // A record without a media file is reported and left out of everything that
                // follows: it adds no length, and it becomes no reference.
                if (found == m_MediaFileByTrack.end()) {
                    AddError(Error(STRE_SOURCE, 24, SEVERITY_ERROR, 0, "representation=%s", t->m_FileName.c_str()));
                    continue;
                }
                const MediaFileInfo* info = found->second;
                RaiseMissingTrackData(*info);
                RaiseLaterSegmentChecks(*t, *info);
                const std::string& name = t->m_FileName;
                representationLength += info->m_Duration;
                // Named after its first segment that has a file; the finding about the Period's
                // duration shows this name.
                if (representationName.empty())
                    representationName = name;

                ValidateAudioVideoKeys(info->m_MediaType, info->m_KID, videoKeys, audioKeys);
                aacTotal += info->m_AacTwoChannelEntryCount;

                // The first file found in the Period, of whichever AdaptationSet, sets the movie
                // timescale for the rest. It is stored instead of compared, so it is not held
                // against itself.
                if (!periodFirst.m_Info) {
                    periodFirst = {info, &name};
                } else if (info->m_MovieTimescale != periodFirst.m_Info->m_MovieTimescale) {
                    AddError(Error(STRE_SOURCE, 21, SEVERITY_ERROR, 0,
                                   "representation %s mvhd timescale=%llu, representation %s mvhd timescale=%u",
                                   periodFirst.Name().c_str(),
                                   static_cast<unsigned long long>(periodFirst.m_Info->m_MovieTimescale), name.c_str(),
                                   info->m_MovieTimescale));
                }
                // Key IDs are compared across the AdaptationSets of the Period here, as a warning;
                // the comparison within one set further down is an error. An empty key ID counts
                // as a value, so a file with one and a file without one differ.
                if (info->m_MediaType == "Video") {
                    if (!videoRef.m_Info)
                        videoRef = {info, &name};
                    else if (info->m_KID != videoRef.m_Info->m_KID)
                        AddError(Error(STRE_SOURCE, 34, SEVERITY_WARNING, 0,
                                       "media type = 'video', representation %s KID=%s, representation %s KID=%s",
                                       videoRef.Name().c_str(), videoRef.m_Info->m_KID.c_str(), name.c_str(),
                                       info->m_KID.c_str()));
                } else if (info->m_MediaType == "Audio") {
                    if (!audioRef.m_Info)
                        audioRef = {info, &name};
                    else if (info->m_KID != audioRef.m_Info->m_KID)
                        AddError(Error(STRE_SOURCE, 34, SEVERITY_WARNING, 0,
                                       "media type = 'audio' representation %s KID=%s, representation %s KID=%s",
                                       audioRef.Name().c_str(), audioRef.m_Info->m_KID.c_str(), name.c_str(),
                                       info->m_KID.c_str()));
                }
                ValidateTrackGroupNumber(set->m_Id, info, groupsByType);

                // The reference is the first file found, not the first record: if no file of the
                // first Representation was found, the next Representation that has one takes its
                // place.
                if (!setRef.m_Info) {
                    setRef = {info, &name};
                    refRepresentation = representation;
                }
                // Segments of the reference Representation are only collected. emplace keeps the
                // first file of an index that occurs twice. The checks above this point have
                // already been made for them.
                if (representation == refRepresentation) {
                    refBySegment.emplace(t->m_SegmentIndex, Reference{info, &name});
                    continue;
                }
                // An index the reference Representation does not have falls back to setRef, the
                // first file found in the set.
                const auto sameSegment = refBySegment.find(t->m_SegmentIndex);
                const Reference& ref = sameSegment != refBySegment.end() ? sameSegment->second : setRef;
                const MediaFileInfo& r = *ref.m_Info;
                // These two strings own the text that refName and fileName point into, so they
                // must live until the last finding of this pass of the loop is built.
                const std::string refBare = ref.Name();
                const std::string bare = RemoveExtension(name);
                const char* refName = refBare.c_str();
                const char* fileName = bare.c_str();
                // The checks from here on are independent of each other: a file that differs in
                // track ID, width and height gives three findings.
                if (info->m_TrackId != r.m_TrackId)
                    AddError(Error(STRE_SOURCE, 1, SEVERITY_ERROR, 0,
                                   "trackId mismatch:trackId for representation %s=%u, trackId for representation %s=%u",
                                   refName, r.m_TrackId, fileName, info->m_TrackId));
                if (info->m_Width != r.m_Width)
                    AddError(Error(STRE_SOURCE, 1, SEVERITY_ERROR, 0,
                                   "width mismatch: width for representation %s=%u, width for representation %s=%u",
                                   refName, r.m_Width, fileName, info->m_Width));
                if (info->m_Height != r.m_Height)
                    AddError(Error(STRE_SOURCE, 1, SEVERITY_ERROR, 0,
                                   "height mismatch:height for representation %s=%u, height for representation %s=%u",
                                   refName, r.m_Height, fileName, info->m_Height));
                if (info->m_MediaTimescale != r.m_MediaTimescale)
                    AddError(Error(STRE_SOURCE, 1, SEVERITY_ERROR, 0,
                                   "timescale mismatch:timescale for representation %s=%u, timescale for "
                                   "representation %s=%u",
                                   refName, r.m_MediaTimescale, fileName, info->m_MediaTimescale));
                if (info->m_MediaProfile != r.m_MediaProfile)
                    AddError(Error(STRE_SOURCE, 29, SEVERITY_ERROR, 0,
                                   "media profile for representation %s=%s, media profile for representation %s=%s",
                                   refName, FileProperties::ProfileToString(r.m_MediaProfile).c_str(), fileName,
                                   FileProperties::ProfileToString(info->m_MediaProfile).c_str()));
                if (info->m_MediaType == "Video" && info->m_SampleEntryType != r.m_SampleEntryType)
                    AddError(Error(STRE_SOURCE, 2, SEVERITY_ERROR, 0,
                                   "sample entry type for representation %s=%s, sample entry type for representation "
                                   "%s=%s",
                                   refName, r.m_SampleEntryType.c_str(), fileName, info->m_SampleEntryType.c_str()));
                if (info->m_KID != r.m_KID)
                    AddError(Error(STRE_SOURCE, 35, SEVERITY_ERROR, 0,
                                   "KID for representation %s=%s, KID for representation %s=%s", refName,
                                   r.m_KID.c_str(), fileName, info->m_KID.c_str()));
                // Driven by the reference's fragments. With sequence 1 at 0 and 2 at 90000 in the
                // reference, a file holding 1 at 0 and 3 at 90000 gives one finding, for the
                // absent 2; a file holding 2 at 90090 gives the finding on differing times
                // instead.
                for (const auto& [sequence, time] : r.m_FragmentDecodeTimes) {
                    const auto other = info->m_FragmentDecodeTimes.find(sequence);
                    if (other == info->m_FragmentDecodeTimes.end())
                        AddError(Error(STRE_SOURCE, 4, SEVERITY_ERROR, 0,
                                       "fragment sequence number %u found in representation %s, does not exist in "
                                       "representation %s",
                                       sequence, refName, fileName));
                    else if (other->second != time)
                        AddError(Error(STRE_SOURCE, 4, SEVERITY_ERROR, 0,
                                       "fragment sequence number= %u: baseMediaDecodeTime = %llu for representation "
                                       "%s, baseMediaDecode=%llu for representation %s",
                                       sequence, static_cast<unsigned long long>(time), refName,
                                       static_cast<unsigned long long>(other->second), fileName));
                }
            }
            // The last Representation has no successor to close it, so without this call its
            // length would never be weighed against the longest.
            endRepresentation();
        }
        // Compared without tolerance, against the longest Representation of all sets in the
        // Period: a duration of 60.0 with a longest of 59.9 is reported, and one of 59.9 is not. A
        // Period in which no length was found is held against 0.0.
        if (period->m_Duration > longest && period->m_Duration != -1.0)
            AddError(Error(STRE_SOURCE, 22, SEVERITY_ERROR, 0,
                           "Period@id=%s, Period@duration=%lf, longest track %s has duration of %lf",
                           period->m_Id.c_str(), period->m_Duration, longestName.c_str(), longest));
    }
    // Summed over all Periods, so one file with such an entry anywhere is enough. A file that
    // several segments name is added for each of them, which does not matter to a test for zero.
    if (aacTotal == 0)
        AddError(Error(STRE_SOURCE, 30, SEVERITY_ERROR, 0, nullptr));
    ValidateGroups(groupsByType);
}

// Each flag that is set gives a finding of its own, so a file can raise up to three. They share
// number 24 with the finding for a record that has no media file, and name the file by the record
// that named it first.
void MPDAnalyzer::RaiseMissingTrackData(const MediaFileInfo& info)
{
    const struct {
        bool m_Missing;
        const char* m_What;
    } rows[] = {
        {info.m_DurationsMissing, "sampleDurations sum"},
        {info.m_TimescaleMissing, "timescale"},
        {info.m_MediaTypeMissing, "media type"},
    };
    for (const auto& row : rows) {
        if (row.m_Missing)
            AddError(Error(STRE_SOURCE, 24, SEVERITY_ERROR, 0, "representation=%s: %s missing for track %u",
                           info.m_TrackMetadata->m_FileName.c_str(), row.m_What, info.m_TrackId));
    }
}

void MPDAnalyzer::RaiseLaterSegmentChecks(const MPDTrackMetadata& segment, const MediaFileInfo& info)
{
    // The map is keyed by the address of the record, so the segment passed must be the very object
    // that was registered. A record absent from it is not a later segment and has nothing to check
    // here.
    const auto later = m_LaterSegments.find(&segment);
    if (later == m_LaterSegments.end())
        return;
    // The file's container report is about its first segment: the findings
    // of a later one say which segment they are of, and in which
    // AdaptationSet and Period where these are not the first one's: a Period
    // by its id, or by its position where the MPD gives it none.
    const MPDTrackMetadata& first = *info.m_TrackMetadata;
    // Built once and put before each finding below, for example "segment 3 of
    // Representation@id='v1' (a.mp4): ".
    std::string place = "segment " + std::to_string(segment.m_SegmentIndex) + " of Representation@id='" +
                        segment.m_RepresentationId + "'";
    if (segment.m_AdaptationSetId != first.m_AdaptationSetId || segment.m_PeriodPosition != first.m_PeriodPosition)
        place += " of AdaptationSet@id='" + segment.m_AdaptationSetId + "' of " +
                 (segment.m_PeriodIdGiven ? "Period@id='" + segment.m_PeriodId + "'"
                                          : "the Period at position " + std::to_string(segment.m_PeriodPosition));
    place += " (" + segment.m_FileName + "): ";
    // Without kept decode times only the key ID is checked.
    if (info.m_DecodeTimes) {
        const SegmentDecodeTimes& times = *info.m_DecodeTimes;
        const uint64_t start = times.Start(later->second.m_Start);
        // START_UNSEEN means there is no start to measure from, so no fragment is counted as
        // misplaced.
        const uint64_t misplaced = start == FileProperties::START_UNSEEN ? 0 : times.Misplaced(start);
        if (misplaced > 0) {
            // Past the bound on those built, the rest are counted: they are
            // more than are listed, and a file of many fragments that many
            // segments name holds as many as their product.
            const uint64_t room = m_LaterSegmentFindingsBound - std::min(m_LaterSegmentFindingsBuilt,
                                                                         m_LaterSegmentFindingsBound);
            // The min in room keeps the unsigned subtraction from wrapping once the bound is
            // reached. With a bound of 100, 90 already built and 25 misplaced, room is 10: 10
            // findings are built and 15 are only counted.
            const uint64_t built = std::min(misplaced, room);
            m_LaterSegmentChecksLookedAt +=
                times.VisitMisplaced(start, built, [&](const SegmentDecodeTimes::Check& check, uint64_t expected) {
                    AddError(TrackFragmentBaseMediaDecodeTimeBox::MisplacedFinding(place, info.m_TrackId, expected,
                                                                                   check.m_Found, check.m_Offset));
                });
            // The total carries over from one later segment to the next, so the bound holds for
            // all of them together and not for each.
            m_LaterSegmentFindingsBuilt += built;
            if (misplaced > built) {
                // One finding, made from the first check, is handed over with the number of those
                // not built. This `first` hides the outer one, which is the record of the file's
                // first segment.
                const SegmentDecodeTimes::Check& first = times.Checks().front();
                FileProperties::GlobalFileProperties().CountUnlisted(
                    TrackFragmentBaseMediaDecodeTimeBox::MisplacedFinding(place, info.m_TrackId, start + first.m_Before,
                                                                          first.m_Found, first.m_Offset),
                    misplaced - built);
            }
        }
    }
    const std::string& key = info.m_KIDHeldToAdaptationSet;
    const std::string& last = later->second.m_AdaptationSetKID;
    // Either key ID being empty means there is nothing to compare.
    if (!key.empty() && !last.empty() && last != key)
        AddError(CFFAnalyzer::AdaptationSetKeyFinding(place, info.m_TrackId, key, last));
}

// Warns when audio and video share a key ID. The two lists belong to the caller and last for the
// whole presentation, so a video key of one Period is also found for audio of another. The order
// does not matter: whichever type comes second raises the warning, and each later file with that
// key raises it again.
void MPDAnalyzer::ValidateAudioVideoKeys(const std::string& type, const std::string& kid,
                                         std::vector<std::string>& videoKeys, std::vector<std::string>& audioKeys)
{
    if (kid.empty())
        return;
    auto contains = [](const std::vector<std::string>& keys, const std::string& key) {
        for (const std::string& k : keys) {
            if (k == key)
                return true;
        }
        return false;
    };
    std::vector<std::string>* own = nullptr;
    const std::vector<std::string>* other = nullptr;
    if (type == "Video") {
        own = &videoKeys;
        other = &audioKeys;
    } else if (type == "Audio") {
        own = &audioKeys;
        other = &videoKeys;
    } else {
        // Files of another media type are neither checked nor recorded.
        return;
    }
    if (contains(*other, kid))
        AddError(Error(STRE_SOURCE, 37, SEVERITY_WARNING, 0, "key=%s", kid.c_str()));
    // Recorded even when the warning was raised, and once only, so the lists grow with the number
    // of different keys and not with the number of segments.
    if (!contains(*own, kid))
        own->push_back(kid);
}

void MPDAnalyzer::ValidateTrackGroupNumber(const std::string& adaptationSetId, const MediaFileInfo* info,
                                           std::map<std::string, std::set<uint32_t>>& groupsByType)
{
    const std::map<std::string, uint32_t>& groups = FileProperties::GlobalFileProperties().m_AdaptationSetGroups;
    const auto found = groups.find(adaptationSetId);
    // A set without a registered group is skipped entirely: it adds nothing to groupsByType
    // either, so ValidateGroups does not see it.
    if (found == groups.end())
        return;
    const uint32_t group = found->second;
    for (const TrackGroup& row : TRACK_GROUPS) {
        if (info->m_TrackId < row.m_First || info->m_TrackId > row.m_Last)
            continue;
        // A file with track ID 150 in a set of group 6 is reported as expecting group 5. An ID
        // outside all rows, such as 0 or 12000, is not held to any group.
        if (row.m_Group != group)
            AddError(Error(STRE_SOURCE, 5, SEVERITY_ERROR, 0,
                           "%s track found in adaptationSet '%s' with Group=%u, expecting Group=%u; track %s trackId=%u",
                           row.m_Label, adaptationSetId.c_str(), group, row.m_Group,
                           info->m_TrackMetadata->m_FileName.c_str(), info->m_TrackId));
        // The ranges do not overlap, so no later row could match.
        break;
    }
    // Records the group the set declares, not the one the track ID implies, and does so even for
    // an ID outside the table.
    groupsByType[info->m_MediaType].insert(group);
}

// Must run after all Periods have been walked, since a type's groups are gathered across them.
// Audio found in groups 6 and 5 gives "found groups={5,6}", in ascending order because the set is
// sorted; a type with a single group gives nothing.
void MPDAnalyzer::ValidateGroups(const std::map<std::string, std::set<uint32_t>>& groupsByType)
{
    for (const auto& [type, groups] : groupsByType) {
        if (groups.size() <= 1)
            continue;
        std::string text = "found groups={";
        bool first = true;
        for (uint32_t group : groups) {
            text += (first ? "" : ",") + std::to_string(group);
            first = false;
        }
        text += "}";
        AddError(Error(STRE_SOURCE, 6, SEVERITY_ERROR, 0, "media type=%s, %s", type.c_str(), text.c_str()));
    }
}
