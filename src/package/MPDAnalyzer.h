#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/Analyzer.h"
#include "core/InputDigest.h"
#include "core/ListedFindings.h"
#include "core/MediaProfiles.h"
#include "core/OutputDirectory.h"
#include "core/OutputFile.h"
#include "core/SequenceMap.h"
#include "package/SegmentDecodeTimes.h"

class CFFAnalyzer;
class ConfinedDirectory;
struct SubtitleAnalyzerTrackMetadata;
struct MPDTrackMetadata;

// The MPD mode (-q): validates a DASH presentation description, finds the
// media files it names relative to its own directory, verifies each with two
// container passes (a header pass that learns the track, then a full pass
// with the MPD's expectations for it), compares the Representations of each
// Period with each other and writes the MPD report. The user's presentation
// is only read, and only inside its directory: media files whose names lack
// the extension of their track type are known by links of that extension
// inside the data directory, and read through the descriptors opened for them.
class MPDAnalyzer : public Analyzer {
public:
    // What the two container passes learned about one media file, first
    // named by `track`. Its path and that of its initialization segment are
    // the names the record holds (MediaPath, InitSegmentPath): a
    // presentation of thousands of files far below its MPD does not keep
    // each file's path again.
    struct MediaFileInfo {
        explicit MediaFileInfo(MPDTrackMetadata* track) : m_TrackMetadata(track) {}
        uint32_t m_TrackId = 0;
        std::string m_MediaType = "unknown";
        uint32_t m_Width = 0;
        uint32_t m_Height = 0;
        uint32_t m_MediaTimescale = 0;
        std::string m_SampleEntryType;
        // The decode times of its fragments by sequence number, held against
        // those of the same segment of the AdaptationSet's first Representation.
        SequenceMap<uint64_t> m_FragmentDecodeTimes;
        double m_Duration = 0.0;
        uint32_t m_MovieTimescale = 0;
        MediaProfiles::MEDIA_PROFILE m_MediaProfile = MediaProfiles::UNK_MEDIA_PROFILE;
        uint32_t m_AacTwoChannelEntryCount = 0;
        std::string m_KID;
        MPDTrackMetadata* m_TrackMetadata;
        // The track's data that the checks across the files need and that
        // its full pass did not find: told among those checks.
        bool m_DurationsMissing = false;
        bool m_TimescaleMissing = false;
        bool m_MediaTypeMissing = false;
        // The segments that name the file: verified for the first, it holds
        // each later one to its own checks.
        uint32_t m_Segments = 0;
        // Kept for the later segments: the decode times of its track, and
        // its key ID as it was held to its AdaptationSet's (empty: it was not).
        std::unique_ptr<SegmentDecodeTimes> m_DecodeTimes;
        std::string m_KIDHeldToAdaptationSet;
    };

    // Where a segment stands whose file a segment before it named: where its
    // decode times are due, and the key ID last found in its AdaptationSet.
    struct LaterSegment {
        uint64_t m_Start = 0;
        std::string m_AdaptationSetKID;
    };

    // One section of the report.
    struct MPDErrors {
        // What it is of: a name, or the media file (whose path is not kept
        // again).
        std::string m_Name;
        const MediaFileInfo* m_File = nullptr;
        bool m_ListFindings = false;
        uint32_t m_ErrorCount = 0;
        uint32_t m_WarningCount = 0;
        std::vector<Error> m_Errors;
        ErrorCountMap m_ErrorSummary;
        ErrorCountMap m_WarningSummary;
    };

    explicit MPDAnalyzer(ConfigOptions& options);
    ~MPDAnalyzer() override;
    MPDAnalyzer(const MPDAnalyzer&) = delete;
    MPDAnalyzer& operator=(const MPDAnalyzer&) = delete;

    bool Parse() override { return true; }
    int Analyze() override;

    bool ValidateMPDFile();
    // Finds the media files of the track records; the number of records
    // looked at, and in `found` the number of those whose files were found
    // (a file that several records name counts for each). After more than
    // MAX_MISSING_FILES_IN_A_ROW files of one Representation in a row that
    // cannot be analysed, the Representation's later records are dropped,
    // with one finding that names the first and the last file of the run.
    int GetMediaFileNames(int& found);
    static constexpr uint32_t MAX_MISSING_FILES_IN_A_ROW = 1000;
    bool GetMediaFileName(MPDTrackMetadata* track);
    bool CreateRepDirectories(const std::string& fileName);
    void AnalyzeMediaFiles();
    void SaveMediaFileInfoFromHeader(MediaFileInfo* info);
    void SaveMediaFileInfoFromAll(MediaFileInfo* info, uint32_t& videoTimescale, uint32_t& videoNumUnitsInTick,
                                  uint32_t& videoSampleEntry);
    void ClearErrors();

    // The cross-representation checks.
    void ValidatePeriods();
    void ValidateAudioVideoKeys(const std::string& type, const std::string& kid, std::vector<std::string>& videoKeys,
                                std::vector<std::string>& audioKeys);
    void ValidateTrackGroupNumber(const std::string& adaptationSetId, const MediaFileInfo* info,
                                  std::map<std::string, std::set<uint32_t>>& groupsByType);
    void ValidateGroups(const std::map<std::string, std::set<uint32_t>>& groupsByType);
    // The track data of a media file that its full pass did not find.
    void RaiseMissingTrackData(const MediaFileInfo& info);
    // The checks of a segment whose file a segment before it named: the
    // decode times of its fragments from where it starts, and its key ID
    // against the one last found in its AdaptationSet.
    void RaiseLaterSegmentChecks(const MPDTrackMetadata& segment, const MediaFileInfo& info);

    // The report.
    void CreateResultsXmlHeader();
    void CreateResultsXmlSchema();
    void CaptureMPDXmlErrors(std::vector<Error>& errors, const std::string& name);
    void CreateResultsXmlMPDErrors();
    void CreateResultsXmlMediaFileNames(int expected, int actual);
    // Writes the section of a media file into the report, and lets it go.
    void WriteMediaSection(MPDErrors* section);
    void CaptureMediaAllErrors();
    void CreateResultsXmlMediaAllErrors();
    void CreateResultsXmlErrors(std::string fileName, std::string elementName, ErrorCountMap& warnings,
                                ErrorCountMap& errors, bool listFindings, unsigned indent);
    void CreateResultsXmlFooter();

    // The directory of the MPD: everything before the last "/" of its path,
    // "." for a bare name.
    std::string MPDDirectory() const;
    // The path of a media file, and of its initialization segment (empty for
    // none): the names its record gives, in the MPD's directory.
    std::string MediaPath(const MediaFileInfo& info) const;
    std::string InitSegmentPath(const MediaFileInfo& info) const;
    // The report's path in the data directory: "MPDReport_" and the MPD's
    // base name with "xml" in place of its extension.
    std::string ReportPath() const;
    // A name that leads outside the MPD's directory: absolute, with a
    // scheme or drive, or with a ".." component.
    static bool LeavesDirectory(const std::string& name);

    uint32_t m_ErrorTotal = 0;
    uint32_t m_WarningTotal = 0;
    std::string m_ReportName = "MPDReport";
    std::map<uint32_t, std::string> m_HandlerTypeNames;
    CFFAnalyzer* m_CurrentAnalyzer = nullptr;
    std::string m_MPDFileName;
    MPDErrors* m_MPDErrors = nullptr;
    std::vector<MediaFileInfo*> m_MediaFiles;
    std::map<const MPDTrackMetadata*, MediaFileInfo*> m_MediaFileByTrack;
    // The media files found, by a hash of their files and what their records
    // expect of them (VerificationKey): a file is verified once for each
    // such key. The key of each is made again of its record where hashes
    // meet, not kept.
    std::unordered_multimap<size_t, MediaFileInfo*> m_MediaFileByName;
    // The media files' sections written into the report.
    size_t m_MediaSectionsWritten = 0;
    MPDErrors* m_MediaAllErrors = nullptr;
    // The segments whose file a segment before them named, where they stand.
    std::unordered_map<const MPDTrackMetadata*, LaterSegment> m_LaterSegments;
    // The findings of the fragments of later segments that are built; past
    // the bound, a segment's are counted and not built.
    uint64_t m_LaterSegmentFindingsBuilt = 0;
    uint64_t m_LaterSegmentFindingsBound = ListedFindings::IN_MEMORY;  // lower in a test
    // The runs and fragments their checks looked at.
    uint64_t m_LaterSegmentChecksLookedAt = 0;
    // The container passes made, two for each file verified.
    uint64_t m_ContainerPasses = 0;
    // The report, written under a name of its own until it is whole, and
    // its stream.
    OutputFile m_Report;
    std::ostream& m_ReportStream = m_Report.Stream();
    // The report's path, taken when it is opened.
    std::string m_ReportPath;
    SubtitleAnalyzerTrackMetadata* m_SubtitleTrackMetadata = nullptr;
    std::string m_RepresentationBaseDirectory;
    // While the media files analysed one after another lie in one folder
    // below the MPD, the folder of their data directories is held in it
    // from one file to the next.
    std::optional<OutputDirectory::Scope> m_FolderScope;
    // Whether it holds it already.
    bool m_RepresentationFolderHeld = false;

    // The name the container passes know a media file by (they read the
    // descriptor opened and checked for it, which the name keys): the file's
    // own path when its name carries its track type's extension, otherwise
    // that name with the extension in place of its own, below the data
    // directory's "track-files". Nothing is made there: the name leads to
    // no file, and stands in the reports and maps for the file read.
    std::string TrackFileName(const MediaFileInfo& info) const;

private:
    // Where the walk over the segments stands: the last segment passed, and
    // where its track ended when that is known.
    struct SegmentWalk {
        const MPDTrackMetadata* m_Previous = nullptr;
        uint32_t m_PreviousTrackId = 0;
        bool m_PreviousEndKnown = false;
        uint64_t m_PreviousEnd = 0;
        // The AdaptationSet last entered, by its Period's position and its
        // id: packagers number the sets of every Period from 0 again.
        uint32_t m_CurrentPeriod = 0;
        std::string m_CurrentAdaptationSet;
        // Where the decode times of `segment`, of track `trackId`, are due:
        // where the last segment ended when it comes right after it in its
        // Representation, otherwise where its first fragment says.
        uint64_t StartOf(const MPDTrackMetadata& segment, uint32_t trackId) const;
        // True where `segment` is of another AdaptationSet than the last
        // one entered, or of the same id in another Period: the registry's
        // key ID of the AdaptationSet is emptied.
        bool EnterAdaptationSet(const MPDTrackMetadata& segment);
    };
    // Passes a segment whose file a segment before it named: where it
    // stands is kept for its checks, and where it ends for the next one.
    void PassLaterSegment(const MPDTrackMetadata& segment, MediaFileInfo& info, SegmentWalk& walk);

    // The MPD's directory, which the files it names are confined to: where
    // it and the folders below it lie is found once for the run.
    ConfinedDirectory& Presentation();
    std::unique_ptr<ConfinedDirectory> m_Presentation;
    // Opens a file the MPD names (`name`, found at `path`) when it lies
    // inside the MPD's directory, its size in `size` when given; otherwise
    // adds the finding that says why not (counted by the caller) and gives -1.
    // A file `found` as the segments were checked that is not there any
    // more ends the run as one whose input changed.
    int OpenPresentationFile(const std::string& name, const std::string& path, bool initialization, bool found,
                             uint64_t* size = nullptr);
    // The finding, with `format` naming the file at `path`, that an empty
    // file is not analysed: raised and counted the first time it is met.
    void RaiseEmptyFile(const std::string& path, const char* format);
    // What tells one verification of a media file from another: the file,
    // its initialization segment and the expectations its record hands on.
    static std::string VerificationKey(const MPDTrackMetadata& track, const std::string& media,
                                       const std::string& init);
    // Ends the list of a Representation's media files at `runEnd`, the last
    // of a run from `runStart` of files that cannot be analysed, with the
    // finding that says so.
    void EndRepresentationList(std::vector<MPDTrackMetadata*>& tracks, size_t runStart, size_t runEnd);
    // Moves a section into the analyzer's list and the file counters, for its block.
    void LoadSection(const MPDErrors& section);
    // A new section of the analyzer's findings and the file counters, which
    // are emptied and added to the run's totals; with `listed`, the findings
    // are summarised (and shown on the console, unless they were `shown`
    // where they were raised) and listed in the report.
    MPDErrors* TakeSection(const std::string& name, bool listed, bool shown = false);
    // TakeSection for the media file of `info`.
    MPDErrors* TakeSection(const MediaFileInfo& info, bool listed, bool shown = false);
    // The name of the file a section is of.
    std::string SectionName(const MPDErrors& section) const;
    bool m_SubtitleInfoSaved = false;
    // Empty files already reported.
    std::set<std::string> m_EmptyFiles;
    // The MPD could not be parsed: the run ends with the failure status.
    bool m_MPDUnparsable = false;
    // The digest of the MPD as it was parsed, for the end check.
    std::unique_ptr<InputDigest> m_MPDDigest;
};
