#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ListedFindings.h"
#include "core/MapListing.h"
#include "core/MediaProfiles.h"
#include "core/MovieFragmentIndex.h"
#include "core/SequenceMap.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "core/TrackIndex.h"

class AVCDecoderConfigurationRecord;
class HEVCDecoderConfigurationRecord;
class Box;
class TrackBox;
class EditListBox;
class ItemLocationBox;
class SampleEntryBox;
class TrackFragmentRandomAccessBox;
class ParserContext;
struct MPDPeriodMetadata;

// Input kinds by extension, as bit values.
enum FileKind : uint32_t {
    FILE_KIND_OTHER = 1,
    FILE_KIND_UVU = 2,
    FILE_KIND_UVA = 4,
    FILE_KIND_UVT = 8,
    FILE_KIND_UVV = 0x10,
};

// What the checks over the whole file read of one movie fragment. The
// registry keeps one beside each 'moof' it lists: a fragment's box tree may
// be let go once its own checks are done, and these few values stay.
struct MovieFragmentRecord {
    // Which of the values below the fragment holds.
    enum Fact : uint8_t {
        TRACK_FRAGMENT_HEADER = 1,  // its first 'traf' has a 'tfhd': m_TrackId
        HEADER_TRACK_ID = 2,        // ... whose bytes hold a track_ID: m_HeaderTrackId
        FRAGMENT_HEADER = 4,        // it has an 'mfhd': m_SequenceNumber
        SEQUENCE_NUMBER = 8,        // ... which held its sequence_number
        FIRST_RUN = 16,             // its first 'traf' has a 'trun': m_FirstRunSize
        FIRST_SAMPLE_FLAGS = 32,    // ... which holds first_sample_flags: m_FirstSampleFlags
        SUBTITLE_IMAGES = 64,       // the first sample of its first 'traf' has more than one sub-sample
        LATER_TRACK_FRAGMENT = 128, // a 'traf' after its first has a 'tfhd'
    };

    bool Has(Fact fact) const { return (m_Facts & fact) != 0; }

    uint64_t m_ByteOffset = 0;
    uint64_t m_FirstRunSize = 0;
    // The 'tfhd' track_ID as its class read it (0 when the field was missing),
    // and as its bytes give it.
    uint32_t m_TrackId = 0;
    uint32_t m_HeaderTrackId = 0;
    uint32_t m_SequenceNumber = 0;
    uint32_t m_FirstSampleFlags = 0;
    uint32_t m_TrickPlayBoxes = 0;  // 'trik' boxes in its first 'traf'
    uint8_t m_Facts = 0;
};

// Where the records of the movie fragments whose trees have left memory are
// kept, out of memory too: a long file has millions. Records are put once,
// in the order of the fragments, by the store's owner, and read back here
// mostly in that order.
class MovieFragmentRecordStore {
public:
    virtual ~MovieFragmentRecordStore() = default;
    // The record of the i-th movie fragment of the registry's list.
    virtual MovieFragmentRecord Get(size_t i) = 0;
};

// The process-wide registry of what has been found in the input being
// verified. Checks that need facts from elsewhere in the file read them here
// instead of searching the tree; the code that reads a fact files it here.
// Members are public and read and written by name throughout the system. A
// member added here is set again by Reset, or said to be kept, and both
// are checked by the reset test of the registry.
class FileProperties {
public:
    static FileProperties& GlobalFileProperties();

    FileProperties();
    virtual ~FileProperties();
    FileProperties(const FileProperties&) = delete;
    FileProperties& operator=(const FileProperties&) = delete;

    // Prepares the registry for the next media file; kept members survive.
    void Reset();

    // Counts a finding in the counter of its severity (infos in neither)
    // and in the bounds on the findings listed, `held` being those listed
    // on the items in memory now; true when it is to be listed.
    bool CountFinding(const Error& error, uint64_t held = 0);
    // Counts `count` findings of the kind of `error` that are not listed
    // (ListedFindings::CountUnlisted).
    void CountUnlisted(const Error& error, uint64_t count);
    // Starts the finding counters and the bound again, for the next file or
    // section of a report.
    void ClearFindingCounts();

    virtual void IncrementBoxCount(uint32_t boxType);
    // One "[type] - count" line per box type, in FourCC order.
    void PrintBoxCounts(FILE* file) const;

    // Queries over the track list (pointers into the current box tree).
    // The first 'trak' with children whose first 'tkhd' has this track ID.
    Box* TrackBoxById(uint32_t trackId) const;
    // Append in file order; `out` is not emptied first.
    void GetTracks(std::vector<Box*>& out) const;
    void GetTracksByType(uint32_t handlerType, std::vector<Box*>& out) const;
    // The first entry of the track list when it is a track box.
    TrackBox* GetFirstTrack() const;
    // Files the record of a movie fragment of m_MovieFragmentBoxes, made
    // from its tree when the tree has been read.
    void FileMovieFragmentRecord(const Box* moof, const MovieFragmentRecord& record);
    // The record of the i-th movie fragment of m_MovieFragmentBoxes: the one
    // its tree filed while that is in memory, else the store's.
    MovieFragmentRecord MovieFragment(size_t i) const;
    // The record of the i-th movie fragment, whose tree leaves memory for the
    // store: the registry no longer holds it.
    MovieFragmentRecord TakeMovieFragmentRecord(size_t i);
    // The index of the movie fragments by track, holding every fragment
    // listed so far whose tree has been read.
    const MovieFragmentIndex& MovieFragmentsByTrack() const;
    // Appends in file order the index (in m_MovieFragmentBoxes) of every
    // movie fragment whose first track fragment's header names this track;
    // `out` is not emptied first.
    void MovieFragmentsForTrackID(uint32_t trackId, std::vector<size_t>& out) const;
    // Orders track boxes by the track ID of their first 'tkhd'; false when
    // either has none.
    static bool CompareTrakBoxesByTrackId(Box* a, Box* b);

    // Media profiles and brands.
    bool isProfileType(MediaProfiles::MEDIA_PROFILE profile) const { return m_MediaProfile == profile; }
    std::string ProfileToString() const { return ProfileToString(MediaProfiles::MEDIA_PROFILE(m_MediaProfile)); }
    static std::string ProfileToString(MediaProfiles::MEDIA_PROFILE profile);
    static MediaProfiles::MEDIA_PROFILE EnumMediaProfile(uint32_t fourcc);
    bool HasCompatibleBrand(const std::string& brand) const;

    // Track groups of the DASH presentation checks, by track ID.
    static bool IsPrimaryVideo(uint32_t trackId) { return trackId >= 1 && trackId <= 49; }
    static bool IsSecondaryVideo(uint32_t trackId) { return trackId >= 50 && trackId <= 99; }
    static bool IsPrimaryAudio(uint32_t trackId) { return trackId >= 100 && trackId <= 999; }
    static bool IsSecondaryAudio(uint32_t trackId) { return trackId >= 1000 && trackId <= 1999; }
    static bool IsTertiaryAudio(uint32_t trackId) { return trackId >= 2000 && trackId <= 9999; }
    static bool IsPrimarySubtitle(uint32_t trackId) { return trackId >= 10000 && trackId <= 10999; }
    static bool IsSecondarySubtitle(uint32_t trackId) { return trackId >= 11000 && trackId <= 11999; }

    static const char* const MULTI_TRACK_DOWNLOAD_BRAND;
    static const char* const SINGLE_TRACK_DOWNLOAD_BRAND;
    static const char* const PRE_PACKAGED_BRAND;
    static const char* const STREAMING_BRAND;
    static const char* const mediaProfileTypes[10];
    static const std::vector<std::string> mediaProfile4CCs;

    // Finding counters of the current file.
    uint32_t m_ErrorCount;
    uint32_t m_WarningCount;
    uint32_t m_PrintedMessageCount;
    // Which of the findings counted are listed; started again with the counters.
    ListedFindings m_ListedFindings;

    uint32_t m_FileKind;  // kept across Reset
    uint32_t m_LastFragmentSequenceNumber;
    bool m_FragmentSequenceError;
    Box* m_LastTopLevelBox;
    uint64_t m_MoovFreeBoxOffset;
    uint64_t m_PsshTotalSize;
    uint32_t m_VideoTrafAvcnCount;
    uint32_t m_AacTwoChannelEntryCount;
    uint32_t m_AacTwoChannelTrackId;
    uint32_t m_VideoSampleEntryType;
    uint32_t m_MediaProfile;
    uint32_t m_MajorBrand;
    uint32_t m_MinorVersion;
    uint32_t m_AllTrafsHaveTfhd;
    uint32_t m_MovieTimescale;
    bool m_AudioTrackEncrypted;
    bool m_VideoTrackEncrypted;
    std::string m_AudioKID;
    std::string m_VideoKID;
    uint8_t m_DefaultIVSize;
    std::string m_APID;
    std::string m_BaseLocation;
    std::string m_PurchaseLocation;
    ItemLocationBox* m_MovieItemLocationBox;
    ItemLocationBox* m_FileItemLocationBox;
    uint64_t m_MaxTrackDuration;
    uint32_t m_MaxTrackId;
    uint32_t m_VideoTrackId;
    TrackBox* m_VideoTrackBox;
    std::map<uint32_t, uint32_t> m_HandlerTypes;
    std::map<uint32_t, SampleEntryBox*> m_StreamPreprocessEntries;
    std::map<uint32_t, SampleEntryBox*> m_SampleEntries;
    // The decoder configuration record of the last 'avcC', owned.
    AVCDecoderConfigurationRecord* m_AvcConfigRecord;
    // The decoder configuration record of the last 'hvcC', owned.
    HEVCDecoderConfigurationRecord* m_HevcConfigRecord;
    std::vector<uint32_t> m_AbortedAudioTrackIds;
    bool m_CheckDtsBitrates;
    std::map<uint32_t, std::string> m_MetadataTrackLanguages;
    std::map<uint32_t, std::string> m_MetadataSubtitleFormats;  // kept across Reset
    std::map<uint32_t, std::vector<std::string>> m_MetadataSubtitleTypes;
    std::map<std::string, std::vector<std::string>> m_MetadataImageReferences;
    std::vector<std::pair<int32_t, int32_t>> m_RequiredImageSizes;
    std::vector<std::pair<int32_t, int32_t>> m_OptionalImageSizes;
    std::string m_ContentId;
    std::map<uint32_t, float> m_MetadataAudioChannels;
    std::vector<uint32_t> m_MetadataTrackIds;
    uint32_t m_MetadataAudioTrackCount;
    uint32_t m_MetadataVideoTrackCount;
    uint32_t m_MetadataSubtitleTrackCount;
    std::string m_ExpectedAssetId;
    std::map<uint32_t, std::string> m_MetadataTrackTypes;
    std::map<uint32_t, uint32_t> m_ExpectedTrackWidths;
    std::map<uint32_t, uint32_t> m_ExpectedTrackHeights;
    std::map<uint32_t, std::string> m_ExpectedTrackKIDs;  // kept across Reset
    bool m_IsPackageMediaFile;
    std::vector<MPDPeriodMetadata*> m_MPDPeriods;           // kept across Reset; owned, deleted with the properties
    std::map<std::string, uint32_t> m_AdaptationSetGroups;  // kept
    bool m_IsOnDemandProfile;
    int32_t m_StartWithSAP;
    uint64_t m_PresentationMediaIndex;  // kept
    std::string m_AdaptationSetKID;     // kept
    // The track's key ID as the check of a DASH media file against the last
    // one found in its AdaptationSet read it; empty when no such check was made.
    std::string m_KIDHeldToAdaptationSet;
    std::map<uint32_t, uint64_t> m_TrackDecodeTimes;
    // Where a track's first fragment in this file is expected to start: set
    // only for a DASH media file, which starts where the previous segment of
    // its Representation ended; START_UNSEEN for the first one of its
    // Representation, or one after a segment that was not analysed: the
    // first fragment then says where the track starts.
    std::map<uint32_t, uint64_t> m_StartDecodeTimes;
    static constexpr uint64_t START_UNSEEN = ~uint64_t(0);
    // One check of a fragment of that track: the durations of the track's
    // fragments before it in the file, the decode time found and where.
    struct DecodeTimeCheck {
        uint64_t m_Before = 0;
        uint64_t m_Found = 0;
        uint64_t m_Offset = 0;
    };
    // Where the checks are kept, in the order they are made, when the file
    // is one that several segments of a presentation name (each later one
    // is held to them from where it starts); null: not kept.
    std::vector<DecodeTimeCheck>* m_DecodeTimeChecks;
    SequenceMap<uint64_t> m_FragmentStartTimes;
    SequenceMap<uint64_t> m_FragmentDecodeTimes;
    // The last fragment header read with each sequence number: where it
    // starts and, once its pass 2 has run, the track of its fragment.
    struct FragmentHeader {
        uint64_t m_ByteOffset = 0;
        uint32_t m_TrackId = 0;

        bool operator==(const FragmentHeader& other) const
        {
            return m_ByteOffset == other.m_ByteOffset && m_TrackId == other.m_TrackId;
        }
    };
    SequenceMap<FragmentHeader> m_FragmentHeaders;
    std::map<uint32_t, uint32_t> m_TrexDefaultDurations;
    std::map<uint32_t, uint32_t> m_TrexDefaultSizes;
    std::map<uint32_t, uint64_t> m_TrafCounts;
    std::map<uint32_t, uint32_t> m_TfraCounts;
    std::map<uint32_t, uint32_t> m_AudioFormats;
    std::map<uint32_t, uint64_t> m_MediaTimescales;
    std::map<uint32_t, uint64_t> m_FrameRateNumerators;
    std::map<uint32_t, uint64_t> m_FrameRateDenominators;
    std::map<uint32_t, EditListBox*> m_EditLists;
    // Owned: demultiplexing validates and deletes them after the last track,
    // and whatever ends the analysis before then leaves them to Reset and
    // the destructor.
    std::map<uint32_t, ParserContext*> m_ParserContexts;
    // How many 'tfra' entries point at each 'moof', by its byte offset.
    std::map<uint64_t, uint32_t> m_MoofRandomAccessCounts;
    double m_LongestAVDuration;
    std::vector<EditListBox*> m_EditListBoxes;
    std::vector<TrackFragmentRandomAccessBox*> m_RandomAccessBoxes;
    std::map<std::string, std::string> m_SchemaSHA1s;
    std::map<uint32_t, std::set<std::string>> m_SubtitleNamespaces;
    // Subtitle tracks every document of which was read no further than a
    // bound of the documents: what they declare is not known.
    std::set<uint32_t> m_SubtitleNamespacesUnknown;
    std::map<uint32_t, bool> m_SubtitleForcedFlags;
    std::string m_SubtitleDescriptionDirectory;  // kept
    bool m_HaveSubtitleDescriptions;
    std::vector<SubtitleAnalyzerTrackMetadata*> m_SubtitleTrackDescriptions;  // not owned
    SubtitleAnalyzerTrackMetadata* m_CurrentSubtitleDescription;
    std::vector<SubtitleAnalyzerTrackMetadata*> m_PackageSubtitleDescriptions;  // owned, kept
    std::vector<std::string> m_CompatibleBrands;
    std::vector<std::string> m_ContentCodecs;
    std::vector<uint32_t> m_ContentProfiles;
    std::map<uint32_t, uint32_t> m_BoxCounts;
    std::vector<Box*> m_TrackBoxes;
    // Taken further by TrackBoxById as tracks are listed.
    mutable TrackIndex m_TrackIndex;
    // Every 'moof' in the order the factory made them; null where a
    // fragment's tree has been let go, whose record in the store then
    // stands for it.
    std::vector<Box*> m_MovieFragmentBoxes;
    MovieFragmentRecordStore* m_MovieFragmentStore;  // not owned
    // The records of the movie fragments whose trees are in memory, by
    // their index in m_MovieFragmentBoxes.
    std::map<size_t, MovieFragmentRecord> m_MovieFragmentRecords;
    // Taken further by MovieFragmentsByTrack as fragments are listed.
    mutable MovieFragmentIndex m_MovieFragmentIndex;
    std::vector<Box*> m_MediaDataBoxes;
    std::set<uint32_t> m_InconsistentEncryptionTrackIds;
    // What the box maps list of the entries of tables so far.
    MapListing m_MapListing;

private:
    void DeleteParserContexts();
};
