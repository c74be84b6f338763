/*
 * Keeps one shared set of facts about the media file being analysed and answers look-ups over its
 * tracks and movie fragments. Reset starts each file afresh, then parsing code fills the lists and
 * maps by name and checks read them back. The queries walk the track list or go through two
 * indexes that are brought up to date on demand. A fragment's facts come from its own record while
 * its box tree is held and from the attached store afterwards, so the fragment list, records,
 * store and index must all use the same numbering.
 */
#include "core/FileProperties.h"

#include <algorithm>

#include "audio/ParserContext.h"
#include "boxes/HandlerReferenceBox.h"
#include "boxes/TrackBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/ParseReplay.h"
#include "core/Utilities.h"
#include "package/MPDMetadata.h"
#include "video/AVCDecoderConfigurationRecord.h"
#include "video/hevc/HEVCDecoderConfigurationRecord.h"

const char* const FileProperties::MULTI_TRACK_DOWNLOAD_BRAND = "cfd1";
const char* const FileProperties::SINGLE_TRACK_DOWNLOAD_BRAND = "cfd2";
const char* const FileProperties::PRE_PACKAGED_BRAND = "cfd3";
const char* const FileProperties::STREAMING_BRAND = "cfd4";

// Entry i here and entry i of PROFILE_VALUES describe the same profile. A new profile needs a row
// at the same place in both, and the bound of 10 in the two conversion loops raised with them.
const char* const FileProperties::mediaProfileTypes[10] = {
    MediaProfiles::PD_MEDIA_PROFILE_4CC,    MediaProfiles::SD_MEDIA_PROFILE_4CC,
    MediaProfiles::HD_MEDIA_PROFILE_4CC,    MediaProfiles::XHD_MEDIA_PROFILE_4CC,
    MediaProfiles::UHD_MEDIA_PROFILE_4CC,   MediaProfiles::QHD_MEDIA_PROFILE_4CC,
    MediaProfiles::HDR10_MEDIA_PROFILE_4CC, MediaProfiles::DV_MEDIA_PROFILE_4CC,
    MediaProfiles::HDR12_MEDIA_PROFILE_4CC, MediaProfiles::AD_MEDIA_PROFILE_4CC,
};

// Has to stay below mediaProfileTypes, whose entries it copies: objects in one source file are
// initialised in the order they are defined.
const std::vector<std::string> FileProperties::mediaProfile4CCs(std::begin(FileProperties::mediaProfileTypes),
                                                                 std::end(FileProperties::mediaProfileTypes));

namespace {

const uint32_t TKHD = fourCC('t', 'k', 'h', 'd');

// The first 'tkhd' child of a track box, or null.
const TrackHeaderBox* TrackHeader(const Box* box)
{
    // A dynamic_cast of null gives null, so a null box, a box of another class and a track without
    // a header all end in the same null result.
    const TrackBox* track = dynamic_cast<const TrackBox*>(box);
    return track ? dynamic_cast<const TrackHeaderBox*>(track->FirstChildOfType(TKHD)) : nullptr;
}

// The profiles in the order of mediaProfileTypes.
const MediaProfiles::MEDIA_PROFILE PROFILE_VALUES[10] = {
    MediaProfiles::PD_MEDIA_PROFILE,    MediaProfiles::SD_MEDIA_PROFILE,  MediaProfiles::HD_MEDIA_PROFILE,
    MediaProfiles::XHD_MEDIA_PROFILE,   MediaProfiles::UHD_MEDIA_PROFILE, MediaProfiles::QHD_MEDIA_PROFILE,
    MediaProfiles::HDR10_MEDIA_PROFILE, MediaProfiles::DV_MEDIA_PROFILE,  MediaProfiles::HDR12_MEDIA_PROFILE,
    MediaProfiles::AD_MEDIA_PROFILE,
};

}  // namespace

FileProperties& FileProperties::GlobalFileProperties()
{
    static FileProperties instance;
    return instance;
}

FileProperties::FileProperties()
    : m_FileKind(0),
      m_AvcConfigRecord(nullptr),
      m_HevcConfigRecord(nullptr),
      m_IsOnDemandProfile(false),
      m_PresentationMediaIndex(0),
      m_CurrentSubtitleDescription(nullptr)
{
    // Reset deletes both decoder configuration records, so the initialisers above must have made
    // those pointers null first. The file kind and the presentation media index are set there
    // because Reset leaves them alone.
    Reset();
}

FileProperties::~FileProperties()
{
    // Only owned objects are deleted here. The box pointers and m_SubtitleTrackDescriptions refer
    // to objects that belong to others.
    DeleteParserContexts();
    delete m_AvcConfigRecord;
    delete m_HevcConfigRecord;
    for (SubtitleAnalyzerTrackMetadata* description : m_PackageSubtitleDescriptions)
        delete description;
    DeleteMPDRecords(m_MPDPeriods);
}

void FileProperties::DeleteParserContexts()
{
    for (auto& context : m_ParserContexts)
        delete context.second;
    // Emptying the map keeps a second call, from Reset or the destructor, from deleting the same
    // contexts again.
    m_ParserContexts.clear();
}

bool FileProperties::CountFinding(const Error& error, uint64_t held)
{
    // The counters move before the listing decision, so a finding that Admit turns down is still
    // counted.
    if (error.GetSeverity() == SEVERITY_ERROR)
        ++m_ErrorCount;
    else if (error.GetSeverity() == SEVERITY_WARNING)
        ++m_WarningCount;
    return m_ListedFindings.Admit(error, held);
}

void FileProperties::CountUnlisted(const Error& error, uint64_t count)
{
    // An info selects no counter, yet it still reaches m_ListedFindings below.
    uint32_t* counter = error.GetSeverity() == SEVERITY_ERROR     ? &m_ErrorCount
                        : error.GetSeverity() == SEVERITY_WARNING ? &m_WarningCount
                                                                  : nullptr;
    // Stops at the largest 32-bit value instead of wrapping. The test compares against the room
    // left because adding first could overflow: with the counter at 4294967290 the room is 5, so a
    // count of 5 is added and a count of 6 sets the maximum.
    if (counter)
        *counter = count > UINT32_MAX - *counter ? UINT32_MAX : uint32_t(*counter + count);
    m_ListedFindings.CountUnlisted(error, count);
}

void FileProperties::ClearFindingCounts()
{
    // m_PrintedMessageCount is not touched here, so it runs on across the sections of a report
    // until Reset.
    m_ErrorCount = 0;
    m_WarningCount = 0;
    m_ListedFindings.Clear();
}

void FileProperties::Reset()
{
    ClearFindingCounts();
    m_PrintedMessageCount = 0;

    m_LastFragmentSequenceNumber = 0xFFFFFFFFu;
    m_FragmentSequenceError = false;
    m_LastTopLevelBox = nullptr;
    m_MoovFreeBoxOffset = 0;
    m_PsshTotalSize = 0;
    m_VideoTrafAvcnCount = 0xFFFF;
    m_AacTwoChannelEntryCount = 0;
    m_AacTwoChannelTrackId = 0;
    m_VideoSampleEntryType = fourCC('n', 'o', 'n', 'e');
    m_MediaProfile = MediaProfiles::UNK_MEDIA_PROFILE;
    m_MajorBrand = 0;
    m_MinorVersion = 0;
    m_AllTrafsHaveTfhd = 1;
    m_MovieTimescale = 0;
    m_AudioTrackEncrypted = false;
    m_VideoTrackEncrypted = false;
    m_AudioKID.clear();
    m_VideoKID.clear();
    m_DefaultIVSize = 0xFF;
    m_APID.clear();
    m_BaseLocation.clear();
    m_PurchaseLocation.clear();
    m_MovieItemLocationBox = nullptr;
    m_FileItemLocationBox = nullptr;
    m_MaxTrackDuration = 0;
    m_MaxTrackId = 0;
    m_VideoTrackId = 0;
    m_VideoTrackBox = nullptr;
    m_HandlerTypes.clear();
    m_StreamPreprocessEntries.clear();
    m_SampleEntries.clear();
    // Owned, so it is deleted before the pointer is cleared. The box pointers in this method are
    // merely dropped.
    delete m_AvcConfigRecord;
    m_AvcConfigRecord = nullptr;
    delete m_HevcConfigRecord;
    m_HevcConfigRecord = nullptr;
    m_AbortedAudioTrackIds.clear();
    m_CheckDtsBitrates = false;
    m_MetadataTrackLanguages.clear();
    m_MetadataSubtitleTypes.clear();
    m_MetadataImageReferences.clear();
    m_RequiredImageSizes.clear();
    m_OptionalImageSizes.clear();
    m_ContentId.clear();
    m_MetadataAudioChannels.clear();
    m_MetadataTrackIds.clear();
    m_MetadataAudioTrackCount = 0;
    m_MetadataVideoTrackCount = 0;
    m_MetadataSubtitleTrackCount = 0;
    m_ExpectedAssetId.clear();
    m_MetadataTrackTypes.clear();
    m_ExpectedTrackWidths.clear();
    m_ExpectedTrackHeights.clear();
    m_IsPackageMediaFile = false;
    m_IsOnDemandProfile = false;
    m_StartWithSAP = -1;
    m_KIDHeldToAdaptationSet.clear();
    m_TrackDecodeTimes.clear();
    m_StartDecodeTimes.clear();
    // Whoever wants the decode time checks kept has to set this pointer after Reset, not before.
    m_DecodeTimeChecks = nullptr;
    m_FragmentStartTimes.clear();
    m_FragmentDecodeTimes.clear();
    m_FragmentHeaders.clear();
    m_TrexDefaultDurations.clear();
    m_TrexDefaultSizes.clear();
    m_TrafCounts.clear();
    m_TfraCounts.clear();
    m_AudioFormats.clear();
    m_MediaTimescales.clear();
    m_FrameRateNumerators.clear();
    m_FrameRateDenominators.clear();
    m_EditLists.clear();
    DeleteParserContexts();
    m_MoofRandomAccessCounts.clear();
    m_LongestAVDuration = 0.0;
    m_EditListBoxes.clear();
    // These point into the box tree of the file just analysed, which is gone by
    // the time the next file is read; nothing needs them across files.
    m_RandomAccessBoxes.clear();
    m_SchemaSHA1s.clear();
    m_SubtitleNamespaces.clear();
    m_SubtitleNamespacesUnknown.clear();
    m_SubtitleForcedFlags.clear();
    m_HaveSubtitleDescriptions = false;
    m_SubtitleTrackDescriptions.clear();
    m_CurrentSubtitleDescription = nullptr;
    m_CompatibleBrands.clear();
    m_ContentCodecs.clear();
    m_ContentProfiles.clear();
    m_BoxCounts.clear();
    m_TrackBoxes.clear();
    // The index is derived from m_TrackBoxes, so the two are emptied together; otherwise it could
    // answer with tracks of the previous file.
    m_TrackIndex.Clear();
    m_MovieFragmentBoxes.clear();
    // The store numbers its records by the fragment list just emptied, so it is detached along
    // with the list, the records and the index.
    m_MovieFragmentStore = nullptr;
    m_MovieFragmentRecords.clear();
    m_MovieFragmentIndex.Clear();
    m_MediaDataBoxes.clear();
    m_InconsistentEncryptionTrackIds.clear();
    m_MapListing = MapListing();
}

void FileProperties::IncrementBoxCount(uint32_t boxType)
{
    ++m_BoxCounts[boxType];
}

void FileProperties::PrintBoxCounts(FILE* file) const
{
    for (const auto& entry : m_BoxCounts)
        std::fprintf(file, "[%s] - %u\n", PrintableFourCC(entry.first).c_str(), entry.second);
}

std::string FileProperties::ProfileToString(MediaProfiles::MEDIA_PROFILE profile)
{
    // A linear search gives the position, and the same position in mediaProfileTypes gives the
    // text. A value not in the table yields the unknown profile's text.
    for (size_t i = 0; i < 10; ++i) {
        if (PROFILE_VALUES[i] == profile)
            return mediaProfileTypes[i];
    }
    return MediaProfiles::UNK_MEDIA_PROFILE_4CC;
}

MediaProfiles::MEDIA_PROFILE FileProperties::EnumMediaProfile(uint32_t fourcc)
{
    // Converted to a string so that the comparison below is by characters and not by pointer.
    const std::string text = fourCC(fourcc);
    for (size_t i = 0; i < 10; ++i) {
        if (text == mediaProfileTypes[i])
            return PROFILE_VALUES[i];
    }
    return MediaProfiles::UNK_MEDIA_PROFILE;
}

bool FileProperties::HasCompatibleBrand(const std::string& brand) const
{
    for (const std::string& b : m_CompatibleBrands) {
        if (b == brand)
            return true;
    }
    return false;
}

Box* FileProperties::TrackBoxById(uint32_t trackId) const
{
    // Bytes read again see the tracks that were known when they were first read.
    const size_t count = ParseReplay::Active() ? std::min(ParseReplay::TrackCount(), m_TrackBoxes.size())
                                               : m_TrackBoxes.size();
    // The smaller count keeps the search inside the list. With 5 tracks listed and a replay that
    // knew 2, the index is given 2.
    return m_TrackIndex.Find(m_TrackBoxes, count, trackId);
}

void FileProperties::GetTracks(std::vector<Box*>& out) const
{
    for (Box* box : m_TrackBoxes) {
        if (dynamic_cast<const TrackBox*>(box))
            out.push_back(box);
    }
}

void FileProperties::GetTracksByType(uint32_t handlerType, std::vector<Box*>& out) const
{
    for (Box* box : m_TrackBoxes) {
        if (!dynamic_cast<const TrackBox*>(box))
            continue;
        // A track with no handler box at this path gives null and is left out, whatever type was
        // asked for.
        const HandlerReferenceBox* hdlr = dynamic_cast<const HandlerReferenceBox*>(box->FirstBoxInPath("mdia.hdlr"));
        if (hdlr && hdlr->m_HandlerType == handlerType)
            out.push_back(box);
    }
}

TrackBox* FileProperties::GetFirstTrack() const
{
    // Only the front entry is examined: if it is not a track box the result is null, even when a
    // track follows. The empty test comes first because front() on an empty vector is undefined.
    return m_TrackBoxes.empty() ? nullptr : dynamic_cast<TrackBox*>(m_TrackBoxes.front());
}

void FileProperties::FileMovieFragmentRecord(const Box* moof, const MovieFragmentRecord& record)
{
    // A fragment is listed when it is made, and its tree is read before the
    // next top-level box is made: it is the last fragment listed, or comes
    // just before those nested in it.
    for (size_t i = m_MovieFragmentBoxes.size(); i-- > 0;) {
        if (m_MovieFragmentBoxes[i] == moof) {
            // Filing again for the same fragment replaces its record. A box that is not in the
            // list files nothing.
            m_MovieFragmentRecords[i] = record;
            return;
        }
    }
}

MovieFragmentRecord FileProperties::MovieFragment(size_t i) const
{
    // An index past the end gives a default record, in which no fact is set.
    if (i >= m_MovieFragmentBoxes.size())
        return MovieFragmentRecord();
    if (m_MovieFragmentBoxes[i]) {
        // A default record is also returned when the tree has not filed yet. Callers cannot tell
        // that from the result, which is why MovieFragmentsByTrack looks in the map itself.
        const auto held = m_MovieFragmentRecords.find(i);
        return held != m_MovieFragmentRecords.end() ? held->second : MovieFragmentRecord();
    }
    return m_MovieFragmentStore ? m_MovieFragmentStore->Get(i) : MovieFragmentRecord();
}

MovieFragmentRecord FileProperties::TakeMovieFragmentRecord(size_t i)
{
    // Call this while the list still holds the fragment's box pointer. Once that entry is null,
    // MovieFragment asks the store, and the record held here would be erased unread.
    const MovieFragmentRecord record = MovieFragment(i);
    // From here until the list entry is set to null, the fragment looks like one whose tree is
    // still being read.
    m_MovieFragmentRecords.erase(i);
    return record;
}

const MovieFragmentIndex& FileProperties::MovieFragmentsByTrack() const
{
    const size_t listed = m_MovieFragmentBoxes.size();
    m_MovieFragmentIndex.Reserve(listed);
    // Resumes where the last call stopped, so a fragment is added once. With 10 listed, 7 indexed
    // and the last still being read, fragments 7 and 8 are added and the next call starts at 9.
    for (size_t i = m_MovieFragmentIndex.Count(); i < listed; ++i) {
        // A fragment whose tree is still being read has no record yet: the
        // index takes it once it has one.
        if (m_MovieFragmentBoxes[i] && m_MovieFragmentRecords.count(i) == 0)
            break;
        // Add receives no index, only the record, so records must go in list order without a gap.
        // This is why the loop stops at an unread fragment instead of skipping it.
        m_MovieFragmentIndex.Add(MovieFragment(i));
    }
    return m_MovieFragmentIndex;
}

void FileProperties::MovieFragmentsForTrackID(uint32_t trackId, std::vector<size_t>& out) const
{
    // Goes through MovieFragmentsByTrack rather than the member, so that fragments listed since
    // the last query are indexed first.
    MovieFragmentsByTrack().AppendFragments(trackId, out);
}

bool FileProperties::CompareTrakBoxesByTrackId(Box* a, Box* b)
{
    const TrackHeaderBox* first = TrackHeader(a);
    const TrackHeaderBox* second = TrackHeader(b);
    // Strictly less, so two tracks with the same ID give false whichever comes first.
    return first && second && first->m_TrackId < second->m_TrackId;
}
