#include "package/MPDAnalyzer.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "analysis/CFFAnalyzer.h"
#include "boxes/Box.h"
#include "boxes/MediaHeaderBox.h"
#include "boxes/TrackFragmentBaseMediaDecodeTimeBox.h"
#include "boxes/TrackHeaderBox.h"
#include "core/BitReader.h"
#include "core/ConfinedDirectory.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/OutputDirectory.h"
#include "core/RegularFile.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "core/Utilities.h"
#include "package/MPDMetadata.h"
#include "video/VideoFrameRateCalculator.h"
#include "xml/XmlAnalyzer.h"

namespace {

const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

// The folder below the data directory in whose name media files are known
// under their track type's extension: nothing is made there.
const char* const TRACK_FILE_FOLDER = "track-files";

std::string WithSlashes(std::string name)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    return name;
}

// The hash of what a VerificationKey holds.
size_t KeyHash(const std::string& key)
{
    return std::hash<std::string>()(key);
}

// Whether `next` is the media file right after `previous` in the list of one
// Representation of one AdaptationSet and Period.
bool NextInRepresentation(const MPDTrackMetadata& previous, const MPDTrackMetadata& next)
{
    return next.m_SegmentIndex == previous.m_SegmentIndex + 1 && next.m_RepresentationId == previous.m_RepresentationId &&
           next.m_AdaptationSetId == previous.m_AdaptationSetId && next.m_PeriodId == previous.m_PeriodId;
}

// Whether `next` is the media segment right after `previous` in one
// Representation, read after the same initialization segment.
bool FollowsInRepresentation(const MPDTrackMetadata& previous, const MPDTrackMetadata& next)
{
    return NextInRepresentation(previous, next) && next.m_InitSegmentName == previous.m_InitSegmentName;
}

}  // namespace

MPDAnalyzer::MPDAnalyzer(ConfigOptions& options)
    : Analyzer(options, "MPDAnalyzer", nullptr),
      m_HandlerTypeNames{{fourCC('v', 'i', 'd', 'e'), "Video"},
                         {fourCC('s', 'o', 'u', 'n'), "Audio"},
                         {fourCC('s', 'u', 'b', 't'), "Subtitle"}},
      m_MPDFileName(options.Filename()),
      m_SubtitleTrackMetadata(new SubtitleAnalyzerTrackMetadata)
{
}

MPDAnalyzer::~MPDAnalyzer()
{
    delete m_CurrentAnalyzer;
    delete m_MPDErrors;
    delete m_SubtitleTrackMetadata;
    delete m_MediaAllErrors;
    for (MediaFileInfo* info : m_MediaFiles)
        delete info;
}

int MPDAnalyzer::Analyze()
{
    // What the container passes write is kept only once the MPD passed the
    // end check, as each media file's own report keeps what its pass wrote.
    OutputFile::Scope outputs;
    m_Options->DeleteActiveBitReader();
    if (!CreateDataDirectory("mpd")) {
        PrintErrors(this, Console::Out(), true);
        return -1;
    }
    CreateResultsXmlHeader();
    // Everything the container passes write goes below the data directory.
    m_Options->EnterOutputDirectory(m_Options->OutputDirectory() + "/" + m_DataDirectoryName);

    const bool parsed = ValidateMPDFile();
    CreateResultsXmlSchema();
    CreateResultsXmlMPDErrors();
    ClearErrors();

    if (parsed) {
        int found = 0;
        const int expected = GetMediaFileNames(found);
        // Only the search tells one verification from another.
        decltype(m_MediaFileByName)().swap(m_MediaFileByName);
        CreateResultsXmlMediaFileNames(expected, found);
        // The search's findings are in the list above; the first media
        // section starts without them.
        ClearErrors();
        if (!m_MediaFiles.empty()) {
            AnalyzeMediaFiles();
            Console::Print("Checking values across all media files....\n\n");
            ClearErrors();
            ValidatePeriods();
            CaptureMediaAllErrors();
            CreateResultsXmlMediaAllErrors();
        }
    } else {
        Console::Print("\nfatal error parsing MPD file...generating report and aborting\n");
    }
    CreateResultsXmlFooter();
    Console::Print("\nMPD and media file analysis complete. Found %u errors and %u warnings.\n\n", m_ErrorTotal,
                   m_WarningTotal);
    Console::Flush();
    // An MPD that cannot be parsed is input that cannot be analysed, as an
    // empty one is, which cannot even be opened.
    return m_MPDUnparsable ? -1 : 0;
}

void MPDAnalyzer::ClearErrors()
{
    m_Errors.clear();
    FileProperties::GlobalFileProperties().ClearFindingCounts();
}

bool MPDAnalyzer::ValidateMPDFile()
{
    XmlAnalyzer xml(nullptr, m_Options->SchemaDirectory().c_str());
    Console::Print("Parsing MPD XML file...\n");
    Console::Flush();
    // The parse reads the file whose digest is taken, after the digest: the
    // end check then tells whether what was parsed is what the file holds.
    std::string reason;
    uint64_t size = 0;
    const int file = OpenRegularFile(m_MPDFileName, reason, &size);
    if (file >= 0) {
        m_MPDDigest = std::make_unique<InputDigest>(file, 0, size, m_MPDFileName);
        m_MPDDigest->WaitFor(size);
        xml.ReadDocumentsFrom(file);
    }
    const bool parsed = xml.ValidateMediaPresentationDescFile(m_MPDFileName.c_str());
    if (file >= 0) {
        xml.ReadDocumentsFrom(-1);
        ::close(file);
    }
    m_MPDUnparsable = !parsed && xml.m_ErrorHandler.m_FatalError;
    CaptureMPDXmlErrors(xml.m_ErrorHandler.m_Errors, m_MPDFileName);
    if (!parsed)
        Console::Print("Errors in MPD file, media files not analyzed\n");
    return parsed;
}

std::string MPDAnalyzer::MPDDirectory() const
{
    const std::string::size_type slash = m_MPDFileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : m_MPDFileName.substr(0, slash);
}

ConfinedDirectory& MPDAnalyzer::Presentation()
{
    if (!m_Presentation)
        m_Presentation = std::make_unique<ConfinedDirectory>(MPDDirectory());
    return *m_Presentation;
}

bool MPDAnalyzer::LeavesDirectory(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos)
        return true;
    return HasPathName(name, "..");
}

std::string MPDAnalyzer::VerificationKey(const MPDTrackMetadata& track, const std::string& media,
                                         const std::string& init)
{
    // The files and what the full pass is told to expect of them, wherever
    // they are named: what only the place of a segment decides (where its
    // decode times are due, the key ID of its AdaptationSet) is held to
    // each segment after the pass, which no Period or AdaptationSet changes.
    std::string key;
    for (const std::string* part : {&media, &init, &track.m_TrackType, &track.m_SampleEntryType, &track.m_KID,
                                    &track.m_TrackFileExtension}) {
        key += *part;
        key += '\0';
    }
    for (const int64_t number : {int64_t(track.m_Width), int64_t(track.m_Height), int64_t(track.m_StartWithSAP)})
        key += std::to_string(number) + '\0';
    return key;
}

int MPDAnalyzer::GetMediaFileNames(int& found)
{
    Console::Print("Searching for Media files...\n");
    found = 0;
    int missing = 0;
    for (MPDPeriodMetadata* period : FileProperties::GlobalFileProperties().m_MPDPeriods) {
        for (MPDAdaptationSetMetadata* set : period->m_AdaptationSets) {
            std::vector<MPDTrackMetadata*>& tracks = set->m_Tracks;
            // Files of the current Representation that could not be found in a row.
            size_t runStart = 0;
            uint32_t run = 0;
            for (size_t i = 0; i < tracks.size(); ++i) {
                if (i == 0 || !NextInRepresentation(*tracks[i - 1], *tracks[i]))
                    run = 0;
                if (GetMediaFileName(tracks[i])) {
                    ++found;
                    run = 0;
                    continue;
                }
                ++missing;
                if (run++ == 0)
                    runStart = i;
                if (run > MAX_MISSING_FILES_IN_A_ROW)
                    EndRepresentationList(tracks, runStart, i);
            }
        }
    }
    Console::Print("\nFound %d Media files...\n\n", found);
    Console::Flush();
    return found + missing;
}

void MPDAnalyzer::EndRepresentationList(std::vector<MPDTrackMetadata*>& tracks, size_t runStart, size_t runEnd)
{
    // A timeline or template that nothing bounds names many thousand files,
    // which may all be missing; nothing after such a run is listed, neither
    // here nor in the checks across the Representations.
    const MPDTrackMetadata& first = *tracks[runStart];
    const MPDTrackMetadata& last = *tracks[runEnd];
    const std::string dir = MPDDirectory();
    AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, 0,
                   "%zu media files in a row of Representation@id='%s' cannot be analysed, from %s to %s; its later "
                   "media files are not listed",
                   runEnd - runStart + 1, last.m_RepresentationId.c_str(), (dir + "/" + first.m_FileName).c_str(),
                   (dir + "/" + last.m_FileName).c_str()));
    ++m_ErrorTotal;
    size_t end = runEnd + 1;
    while (end < tracks.size() && NextInRepresentation(*tracks[end - 1], *tracks[end]))
        ++end;
    for (size_t i = runEnd + 1; i < end; ++i)
        delete tracks[i];
    tracks.erase(tracks.begin() + std::ptrdiff_t(runEnd + 1), tracks.begin() + std::ptrdiff_t(end));
}

int MPDAnalyzer::OpenPresentationFile(const std::string& name, const std::string& path, bool initialization,
                                      bool found, uint64_t* size)
{
    // Nothing outside the presentation's directory is read on the MPD's
    // word: not by its name, nor through a link on the way.
    const bool nameLeaves = LeavesDirectory(name);
    bool outside = nameLeaves;
    std::string reason;
    const int file = outside ? -1 : Presentation().Open(path, reason, outside, size);
    // No descriptor left is a want of the run's, not a fault of the file.
    BitReader::CheckOpenFailure(path, reason);
    // Nor is a file gone since it was found a fault of the presentation's:
    // the presentation changed under the run (a folder removed to be made
    // again, say, its file removed and not yet the folder).
    if (file < 0 && found && !outside && NamesNothing(reason))
        BitReader::InputChangedFailure(path);
    const char* kind = initialization ? "initialization file" : "media file";
    if (nameLeaves) {
        AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, 0, "%s name leads outside the MPD's directory: %s", kind,
                       name.c_str()));
    } else if (outside) {
        // A name that stays inside leads outside only through a symbolic
        // link: the file is one, or a folder on its way is.
        AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, 0,
                       "%s leads outside the MPD's directory through a symbolic link: %s", kind, name.c_str()));
    } else if (file < 0 && NamesNothing(reason)) {
        Console::PrintError("\nError: failed to find %s %s\n", initialization ? "initialization file" : "file",
                            PrintableName(path).c_str());
        AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, 0, "%s not found: %s", kind, path.c_str()));
    } else if (file < 0) {
        // It is there but was refused (a FIFO, a directory, a device, a
        // file that may not be read): the finding says why.
        Console::PrintError("\nError: cannot read %s %s\n", kind, PathFailure(path, reason).c_str());
        AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, 0, "%s cannot be read: %s", kind,
                       PathFailure(path, reason).c_str()));
    }
    return file;
}

std::string MPDAnalyzer::MediaPath(const MediaFileInfo& info) const
{
    return MPDDirectory() + "/" + info.m_TrackMetadata->m_FileName;
}

std::string MPDAnalyzer::InitSegmentPath(const MediaFileInfo& info) const
{
    const std::string& name = info.m_TrackMetadata->m_InitSegmentName;
    return name.empty() ? std::string() : MPDDirectory() + "/" + WithSlashes(name);
}

bool MPDAnalyzer::GetMediaFileName(MPDTrackMetadata* track)
{
    const std::string dir = MPDDirectory();
    // Moved through, not copied: the name is the record's own, kept for the run.
    track->m_FileName = WithSlashes(std::move(track->m_FileName));
    const std::string media = dir + "/" + track->m_FileName;
    const std::string initName = WithSlashes(track->m_InitSegmentName);
    const std::string init = initName.empty() ? std::string() : dir + "/" + initName;
    // A file that segments named before found for the same expectations is
    // verified once: a template without $Number$ or $Time$ names one file for
    // every segment of its Period, and any number of AdaptationSets and
    // Periods may name one file. Both its files were found then.
    const std::string key = VerificationKey(*track, media, init);
    const size_t hash = KeyHash(key);
    for (auto [verified, end] = m_MediaFileByName.equal_range(hash); verified != end; ++verified) {
        MediaFileInfo& info = *verified->second;
        if (VerificationKey(*info.m_TrackMetadata, MediaPath(info), InitSegmentPath(info)) != key)
            continue;
        m_MediaFileByTrack[track] = &info;
        ++info.m_Segments;
        return true;
    }
    uint64_t initSize = 0;
    if (!init.empty()) {
        const int file = OpenPresentationFile(initName, init, true, false, &initSize);
        if (file < 0) {
            ++m_ErrorTotal;
            return false;
        }
        ::close(file);
    }
    uint64_t mediaSize = 0;
    const int file = OpenPresentationFile(track->m_FileName, media, false, false, &mediaSize);
    if (file < 0) {
        ++m_ErrorTotal;
        return false;
    }
    ::close(file);
    // An empty file holds nothing to analyse: the segment that needs it is not analysed.
    if (!init.empty() && initSize == 0) {
        RaiseEmptyFile(init, "initialization file is empty: %s");
        return false;
    }
    if (mediaSize == 0) {
        RaiseEmptyFile(media, "media file is empty: %s");
        return false;
    }
    MediaFileInfo* info = new MediaFileInfo(track);
    info->m_Segments = 1;
    m_MediaFiles.push_back(info);
    m_MediaFileByTrack[track] = info;
    m_MediaFileByName.emplace(hash, info);
    return true;
}

void MPDAnalyzer::RaiseEmptyFile(const std::string& path, const char* format)
{
    // One finding for the file, however many segments name it.
    if (m_EmptyFiles.insert(path).second) {
        AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, 0, format, path.c_str()));
        ++m_ErrorTotal;
    }
}

bool MPDAnalyzer::CreateRepDirectories(const std::string& fileName)
{
    // The names reaching here were confined to the MPD's directory when the
    // files were found, so the directories stay below the data directory.
    const std::string::size_type slash = fileName.rfind('/');
    const std::string directory =
        m_RepresentationBaseDirectory + (slash == std::string::npos ? "" : "/" + fileName.substr(0, slash));
    std::string failed;
    if (!OutputDirectory::MakeOrUse(directory, &failed)) {
        OutputFile::CheckCreateFailure(failed, errno);
        AddError(Error(FILE_SOURCE, 4, SEVERITY_ERROR, 0, "Presentation directory path: %s", failed.c_str()));
        return false;
    }
    // Where it cannot be held, the outputs made in it say why.
    if (m_FolderScope && !m_RepresentationFolderHeld)
        m_RepresentationFolderHeld = m_FolderScope->Hold(directory);
    m_Options->EnterOutputDirectory(directory);
    return true;
}

std::string MPDAnalyzer::TrackFileName(const MediaFileInfo& info) const
{
    const MPDTrackMetadata& track = *info.m_TrackMetadata;
    const std::string& ext = track.m_TrackFileExtension;
    const std::string media = MediaPath(info);
    const std::string lower = ToLowerAscii(media);
    if (ext.empty() || (lower.size() > ext.size() && lower.compare(lower.size() - ext.size() - 1, std::string::npos,
                                                                   "." + ext) == 0))
        return media;
    // The file's own name with the track type's extension in place of its
    // own, in the folders it lies in below the MPD.
    return m_RepresentationBaseDirectory + "/" + TRACK_FILE_FOLDER + "/" + RemoveExtension(track.m_FileName) + "." +
           ext;
}

void MPDAnalyzer::AnalyzeMediaFiles()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    m_RepresentationBaseDirectory = m_Options->OutputDirectory();
    uint32_t videoTimescale = 0;
    uint32_t videoNumUnitsInTick = 0;
    uint32_t videoSampleEntry = 0;
    // The Period whose video those three are of: a subtitle track is held to
    // the video of its own Period, the first verified before it there whose
    // frame rate is known. The files come in the order of their Periods.
    uint32_t videoPeriod = 0;
    // Where the last segment's track ended, so that the next segment of the
    // same Representation is expected to start there.
    SegmentWalk walk;
    // The segments in the order of their records. A file that several of them
    // name is verified where the first one stands, and each later one is
    // passed where it stands: the segment after it starts where it ends.
    std::vector<const MPDTrackMetadata*> segments;
    for (const MPDPeriodMetadata* period : registry.m_MPDPeriods) {
        for (const MPDAdaptationSetMetadata* set : period->m_AdaptationSets)
            segments.insert(segments.end(), set->m_Tracks.begin(), set->m_Tracks.end());
    }
    size_t next = 0;
    // Passes the segments before `first`, the first of the file verified
    // next (null: all that are left), and then that one.
    const auto passSegmentsBefore = [&](const MPDTrackMetadata* first) {
        for (; next < segments.size() && segments[next] != first; ++next) {
            const MPDTrackMetadata& segment = *segments[next];
            const auto found = m_MediaFileByTrack.find(&segment);
            if (found != m_MediaFileByTrack.end())
                PassLaterSegment(segment, *found->second, walk);
            else
                walk.m_PreviousEndKnown = false;  // its file is not analysed
            walk.m_Previous = &segment;
        }
        if (next < segments.size())
            ++next;
    };

    std::string folder;
    for (MediaFileInfo* info : m_MediaFiles) {
        // The folder that the data directories of the files of one folder
        // share is held while the files are of that folder: reaching it
        // again for every file took a walk of every folder above it.
        const std::string& name = info->m_TrackMetadata->m_FileName;
        const std::string::size_type slash = name.rfind('/');
        const std::string_view here(name.data(), slash == std::string::npos ? 0 : slash);
        if (!m_FolderScope || here != folder) {
            m_FolderScope.reset();
            m_FolderScope.emplace();
            m_RepresentationFolderHeld = false;
            folder.assign(here);
        }
        // The directories of this file's outputs are held while they are
        // made, not through the rest of the presentation.
        const OutputDirectory::Scope held;
        passSegmentsBefore(info->m_TrackMetadata);
        const MPDTrackMetadata& track = *info->m_TrackMetadata;
        if (track.m_PeriodPosition != videoPeriod) {
            videoPeriod = track.m_PeriodPosition;
            videoTimescale = videoNumUnitsInTick = videoSampleEntry = 0;
            m_SubtitleInfoSaved = false;
        }
        const std::string media = MediaPath(*info);
        const std::string init = InitSegmentPath(*info);
        Console::Print("Analyzing: %s", PrintableName(media).c_str());
        if (!track.m_InitSegmentName.empty())
            Console::Print(", using initialization segment %s", PrintableName(init).c_str());
        Console::Print("\n");
        Console::Flush();

        // The files are opened once more, and checked as they are opened:
        // both passes read these very files, whatever the names lead to by now.
        const int initFile = track.m_InitSegmentName.empty()
                                 ? -1
                                 : OpenPresentationFile(WithSlashes(track.m_InitSegmentName), init, true, true);
        const int mediaFile = track.m_InitSegmentName.empty() || initFile >= 0
                                  ? OpenPresentationFile(track.m_FileName, media, false, true)
                                  : -1;
        if (mediaFile < 0) {
            if (initFile >= 0)
                ::close(initFile);
            WriteMediaSection(TakeSection(*info, true));
            Console::Print("\n");
            continue;
        }

        // Read from the descriptor whatever name it is known by: a name
        // under the track type's extension leads to no file, and is not
        // looked up; a failure to read the file names its own path.
        // Whether that path still leads to the file read is asked by the
        // end check.
        const std::string path = TrackFileName(*info);
        m_Options->ReadOpenFile(path, mediaFile, media);
        if (initFile >= 0)
            m_Options->ReadOpenFile(init, initFile);
        uint32_t trackId = 0;
        // The checks of the fragments' decode times, kept for the later
        // segments that name the file.
        std::vector<FileProperties::DecodeTimeCheck> decodeTimeChecks;
        for (int pass = 0; pass < 2; ++pass) {
            const bool headerOnly = pass == 0;
            const bool onDemand = registry.m_IsOnDemandProfile;
            const std::string adaptationSetKID = registry.m_AdaptationSetKID;
            registry.Reset();
            registry.m_IsOnDemandProfile = onDemand;
            m_Options->SetFilename(path.c_str());
            m_Options->SetDefaultMessageLevel(ConfigOptions::GlobalConfigOptions().DefaultMessageLevel());

            if (!headerOnly && trackId != 0) {
                CreateRepDirectories(track.m_FileName);
                registry.m_MetadataTrackIds.push_back(trackId);
                registry.m_MetadataTrackTypes[trackId] = track.m_TrackType;
                registry.m_ExpectedTrackWidths[trackId] = track.m_Width;
                registry.m_ExpectedTrackHeights[trackId] = track.m_Height;
                registry.m_ExpectedTrackKIDs[trackId] = track.m_KID;
                registry.m_StartWithSAP = track.m_StartWithSAP;
                registry.m_StartDecodeTimes[trackId] = walk.StartOf(track, trackId);
                if (info->m_Segments > 1)
                    registry.m_DecodeTimeChecks = &decodeTimeChecks;
                if (track.m_TrackType == "Subtitle") {
                    m_SubtitleTrackMetadata->m_VideoTimescale = videoTimescale;
                    m_SubtitleTrackMetadata->m_VideoNumUnitsInTick = videoNumUnitsInTick;
                    m_SubtitleTrackMetadata->m_IsText = track.m_SampleEntryType != "cffi";
                    registry.m_SubtitleTrackDescriptions.push_back(m_SubtitleTrackMetadata);
                    registry.m_VideoSampleEntryType = videoSampleEntry;
                }
                if (!walk.EnterAdaptationSet(track))
                    registry.m_AdaptationSetKID = adaptationSetKID;
            }

            m_CurrentAnalyzer = new CFFAnalyzer(*m_Options, headerOnly, init);
            ++m_ContainerPasses;
            m_CurrentAnalyzer->SetInputName(media);
            m_CurrentAnalyzer->Analyze();
            registry.m_DecodeTimeChecks = nullptr;
            if (headerOnly) {
                SaveMediaFileInfoFromHeader(info);
                trackId = info->m_TrackId;
            } else {
                SegmentDecodeTimes times = SegmentDecodeTimes::Read(trackId, std::move(decodeTimeChecks));
                const auto start = registry.m_StartDecodeTimes.find(trackId);
                walk.m_PreviousEndKnown =
                    start != registry.m_StartDecodeTimes.end() && times.End(start->second, walk.m_PreviousEnd);
                if (info->m_Segments > 1)
                    info->m_DecodeTimes = std::make_unique<SegmentDecodeTimes>(std::move(times));
                SaveMediaFileInfoFromAll(info, videoTimescale, videoNumUnitsInTick, videoSampleEntry);
                // The file's findings are in its own container report; its
                // section holds their counts. A pass that ended before its
                // report (a file of no kind the container analysis takes)
                // showed them, and has them nowhere else: its section lists them.
                const bool unreported = !m_CurrentAnalyzer->ReportMade();
                if (unreported)
                    AbsorbErrors(m_CurrentAnalyzer);
                WriteMediaSection(TakeSection(*info, unreported, true));
            }
            delete m_CurrentAnalyzer;
            m_CurrentAnalyzer = nullptr;
        }
        walk.m_Previous = &track;
        walk.m_PreviousTrackId = trackId;
        m_Options->ReadOpenFile(path, -1);
        m_Options->ReadOpenFile(init, -1);
        ::close(mediaFile);
        if (initFile >= 0)
            ::close(initFile);
        Console::Print("\n");
    }
    m_FolderScope.reset();
    passSegmentsBefore(nullptr);
    Console::Print("\n");
    Console::Flush();
}

uint64_t MPDAnalyzer::SegmentWalk::StartOf(const MPDTrackMetadata& segment, uint32_t trackId) const
{
    // A segment after one of its Representation starts where that one ended.
    // Any other (the first of its Representation, the one file of a
    // SegmentBase Representation, one whose predecessor was not analysed)
    // starts where its first fragment says: the MPD's times for it (S@t,
    // presentationTimeOffset) are presentation times, which the edit list and
    // the composition offsets put apart from the decode times.
    if (m_PreviousEndKnown && FollowsInRepresentation(*m_Previous, segment) && m_PreviousTrackId == trackId)
        return m_PreviousEnd;
    return FileProperties::START_UNSEEN;
}

bool MPDAnalyzer::SegmentWalk::EnterAdaptationSet(const MPDTrackMetadata& segment)
{
    // A new key at a Period's start is the ordinary rotation, not a change
    // inside the set.
    if (segment.m_PeriodPosition == m_CurrentPeriod && segment.m_AdaptationSetId == m_CurrentAdaptationSet)
        return false;
    m_CurrentPeriod = segment.m_PeriodPosition;
    m_CurrentAdaptationSet = segment.m_AdaptationSetId;
    FileProperties::GlobalFileProperties().m_AdaptationSetKID.clear();
    return true;
}

void MPDAnalyzer::PassLaterSegment(const MPDTrackMetadata& segment, MediaFileInfo& info, SegmentWalk& walk)
{
    // As the file's full pass would have been, had it been made again for
    // this segment: expected where the segment before it ended, and held to
    // the key ID its AdaptationSet has here, which the file's then becomes.
    FileProperties& registry = FileProperties::GlobalFileProperties();
    LaterSegment& later = m_LaterSegments[&segment];
    later.m_Start = walk.StartOf(segment, info.m_TrackId);
    if (info.m_TrackId != 0) {
        walk.EnterAdaptationSet(segment);
        later.m_AdaptationSetKID = registry.m_AdaptationSetKID;
    }
    if (!info.m_KID.empty())
        registry.m_AdaptationSetKID = info.m_KID;
    walk.m_PreviousEndKnown =
        info.m_DecodeTimes && info.m_DecodeTimes->End(info.m_DecodeTimes->Start(later.m_Start), walk.m_PreviousEnd);
    walk.m_PreviousTrackId = info.m_TrackId;
}

void MPDAnalyzer::SaveMediaFileInfoFromHeader(MediaFileInfo* info)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    info->m_MovieTimescale = registry.m_MovieTimescale;
    info->m_MediaProfile = registry.m_ContentProfiles.empty()
                               ? MediaProfiles::MEDIA_PROFILE(registry.m_MediaProfile)
                               : FileProperties::EnumMediaProfile(registry.m_ContentProfiles.front());
    std::vector<Box*> tracks;
    registry.GetTracks(tracks);
    for (Box* track : tracks) {
        if (const TrackHeaderBox* header = dynamic_cast<TrackHeaderBox*>(track->FirstChildOfType(fourCC('t', 'k', 'h', 'd')))) {
            info->m_TrackId = header->m_TrackId;
            info->m_Width = header->m_Width;
            info->m_Height = header->m_Height;
        }
        if (const MediaHeaderBox* media = dynamic_cast<MediaHeaderBox*>(track->FirstBoxInPath("mdia.mdhd")))
            info->m_MediaTimescale = media->m_Timescale;
    }
}

void MPDAnalyzer::SaveMediaFileInfoFromAll(MediaFileInfo* info, uint32_t& videoTimescale,
                                           uint32_t& videoNumUnitsInTick, uint32_t& videoSampleEntry)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    const uint32_t id = info->m_TrackId;
    info->m_FragmentDecodeTimes = registry.m_FragmentDecodeTimes;

    // The file's container report is written by now: what is missing here
    // is told among the checks across the files, which need it.
    uint64_t sum = 0;
    const auto decode = registry.m_TrackDecodeTimes.find(id);
    info->m_DurationsMissing = decode == registry.m_TrackDecodeTimes.end();
    if (!info->m_DurationsMissing)
        sum = decode->second;

    uint64_t timescale = 0;
    const auto scale = registry.m_MediaTimescales.find(id);
    info->m_TimescaleMissing = scale == registry.m_MediaTimescales.end();
    if (!info->m_TimescaleMissing)
        timescale = scale->second;
    if (timescale)
        info->m_Duration = double(sum) / double(timescale);

    const auto handler = registry.m_HandlerTypes.find(id);
    info->m_MediaTypeMissing = handler == registry.m_HandlerTypes.end();
    if (!info->m_MediaTypeMissing) {
        const auto name = m_HandlerTypeNames.find(handler->second);
        info->m_MediaType = name == m_HandlerTypeNames.end() ? std::string() : name->second;
    }

    if (info->m_MediaType == "Video" && registry.m_VideoTrackEncrypted) {
        info->m_KID = registry.m_VideoKID;
        registry.m_AdaptationSetKID = registry.m_VideoKID;
    } else if (info->m_MediaType == "Audio" && registry.m_AudioTrackEncrypted) {
        info->m_KID = registry.m_AudioKID;
        registry.m_AdaptationSetKID = registry.m_AudioKID;
    }
    info->m_AacTwoChannelEntryCount = registry.m_AacTwoChannelEntryCount;
    info->m_KIDHeldToAdaptationSet = registry.m_KIDHeldToAdaptationSet;

    if (registry.m_VideoTrackBox && info->m_MediaType == "Video") {
        info->m_SampleEntryType = Box::BoxTypeToString(registry.m_VideoSampleEntryType);
        if (!m_SubtitleInfoSaved) {
            videoSampleEntry = registry.m_VideoSampleEntryType;
            // The subtitle documents are checked against the video's frame
            // rate as the container mode takes it, from the timing of the
            // first sequence parameter set; the media timescale counts ticks,
            // not frames. The two values are its numerator and denominator.
            // Only a frame rate is wanted here: a video that gives none has
            // its own findings, and the subtitle documents theirs.
            std::vector<Error> unknown;
            if (VideoFrameRateCalculator::SetVideoFrameRate(unknown, id)) {
                videoTimescale = uint32_t(registry.m_FrameRateNumerators[id]);
                videoNumUnitsInTick = uint32_t(registry.m_FrameRateDenominators[id]);
                m_SubtitleInfoSaved = true;
            }
        }
    }
}
