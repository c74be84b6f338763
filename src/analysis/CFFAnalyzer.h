#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/Analyzer.h"
#include "analysis/SpooledBoxes.h"
#include "core/CopyRoom.h"

class BitReader;
class Box;
class ItemDataBox;
class ItemLocationBox;
class TrackBox;
struct MetadataImageKind;
class DecryptionInfo;
class OutputFile;
class VideoParser;
class XmlAnalyzer;
class XmlBox;
class PropertySpool;
class RequiredMetadataRecord;

// A movie fragment's box tree for a walk over its samples: the tree itself
// while it is in memory, else one read again from the input for the walk.
class FragmentTree {
public:
    FragmentTree();
    explicit FragmentTree(Box* tree);
    explicit FragmentTree(std::unique_ptr<Box> read);
    FragmentTree(FragmentTree&& other) noexcept;
    FragmentTree& operator=(FragmentTree&& other) noexcept;
    ~FragmentTree();

    explicit operator bool() const { return m_Moof != nullptr; }
    Box* Moof() const { return m_Moof; }

private:
    std::unique_ptr<Box> m_Read;
    Box* m_Moof = nullptr;
};

// Takes one container file from its first byte to the signed report: maps the
// file, parses the box tree in two passes, writes the box maps, runs the
// file-level checks in a fixed order, prints the findings and writes the report.
class CFFAnalyzer : public Analyzer {
public:
    // Default mode.
    explicit CFFAnalyzer(ConfigOptions& options);
    // Media package mode: a required metadata document outside the container.
    CFFAnalyzer(ConfigOptions& options, const std::string& requiredMetadataFile, bool writeSubtitleMetadata);
    // MPD mode: header-only analysis and an initialization segment read first.
    CFFAnalyzer(ConfigOptions& options, bool headerOnly, const std::string& initSegmentFile);
    ~CFFAnalyzer() override;

    int Analyze() override;
    bool Parse() override;
    bool ParsePass2() override;
    void XmlNode(FILE* file, int depth) override;
    // The edit lists, fragments, brands, metadata and the other checks that
    // need the whole file, in their fixed order, after both passes.
    void RunFileLevelChecks();

    bool SetBitReader();
    bool SetNextBoxPosition(uint64_t startBitPosition, Box* box);
    // The name the input is known by where the analysis reads it by another
    // (a presentation's media file, read under its track's extension): the
    // end check also asks that it still leads to the file read.
    void SetInputName(const std::string& path) { m_InputName = path; }
    // Whether the analysis got as far as its report: one that ended before
    // (an input of no kind it handles) has its findings nowhere but here.
    bool ReportMade() const { return m_ReportMade; }
    // Moves the properties of a top-level 'moof' whose pass is done to the
    // spool, and of any other top-level box once the trees of the file's
    // boxes may leave memory: nothing reads them again but the box map,
    // written after both passes, and a movie box of thousands of tracks
    // holds some kilobytes of them per track.
    void StashProperties(Parsable* child);

    // Whether the tree of a top-level box may leave memory once its first
    // pass is done and come back, read again from the input, for its second
    // pass: a movie fragment, media data, free space, an event message, a
    // segment index after the first fragment (segments laid end to end have
    // one each) or a box of no class of its own (a segment type, a producer
    // reference time, a skip box), made only of boxes whose reading depends on
    // nothing that a later part of the file changes and files nothing that
    // the analysis keeps pointing at.
    // So may a movie box after the first (`movieBoxRead`) made only of such
    // boxes: the checks over the file read the first one's tree, of a later
    // one only its type, and a 'free' box in it files nothing that a reading
    // again changes. A tree whose reading stopped at the bound on the boxes
    // in memory stays.
    static bool CanSpool(const Box& box, bool movieBoxRead = false);
    // The types of the boxes that such a tree may hold below its top.
    static std::vector<uint32_t> SpoolableInnerTypes();
    // The top-level boxes in file order, spooled ones included.
    size_t TopLevelBoxCount() const;
    // The second pass of the boxes of a spooled run, each read again and
    // then spooled for good with its maps and findings; without `runPass2`
    // (or after a pass that failed) only the latter. `passed` counts the
    // top-level boxes whose pass succeeded, of `total`.
    bool PassSpooledBoxes(SpooledBoxes& spooled, bool runPass2, size_t& passed, size_t total);
    // Spools for good the maps and findings of every spooled box that has not
    // had its second pass; the run ends when the spool could not take all
    // that was written to it.
    void FinishSpooledBoxes();
    // Every movie fragment leaves about 100 bytes in memory, its tree gone
    // or not: its place in the registry's list and the values its boxes
    // file by sequence number, which the checks over the whole file read.
    // Six hours of AAC with a fragment per frame make 1,012,506, read whole
    // within 155 MB (190 MB with -x, measured); a day of one-second
    // fragments 86,400 a track. A file of one-frame fragments read up to
    // this number peaks near 200 MB, and with -x near 230 MB.
    static constexpr size_t MAX_MOVIE_FRAGMENTS = 1500000;
    size_t m_MovieFragmentLimit = MAX_MOVIE_FRAGMENTS;  // lower in a test
    // How many top-level boxes a file's trees stay in memory for before they
    // may leave it (SPOOL_AFTER); a test lowers it to open the spool at a
    // file's first box, or raises it to read a file wholly in memory.
    static size_t& SpoolAfter();
    // Asked before each top-level box is made: past the number, one finding
    // where the next fragment starts, and the top-level loop reads no
    // further box.
    bool TooManyMovieFragments();
    // The top-level loop reads no further box once the boxes in memory
    // have reached a bound (Box::MAX_BOXES_IN_MEMORY, or what they hold
    // Box::MAX_BYTES_IN_MEMORY), with one finding; not between a fragment
    // and its media data.
    bool TooManyBoxesInMemory();
    // The type of the top-level box that starts at the reader's position,
    // which stays; 0 where fewer than eight bytes are left.
    uint32_t NextTopLevelType();
    // Length of the longest output path, after shortening the input's name
    // where that brings it within 255 characters.
    int CreateOutFilenameWithValidSize(const std::string& extension);

    bool CreateBoxMap();
    void MapBox(Box* box, FILE* file, int depth);
    bool CreateBoxMapXml();
    void DumpProperties(Parsable* item, int depth);

    bool CreateResultsXml(ErrorCountMap& warnings, ErrorCountMap& errors, const std::string& extension);
    // One Track element per track, by ascending track ID.
    void WriteTracks(std::ostream& report);
    void PrintTrackInfo(uint32_t trackId, Box* track, std::ostream& report);
    void WriteVideoSize(uint32_t trackId, std::ostream& report);

    const std::string& RequiredMetadataFile() const { return m_RequiredMetadataFile; }
    // The package mode: the required metadata document, which describes
    // every media file of its presentation, is read into `record` by the
    // first of them that gets to it, and each takes it from there (null: the
    // document is read for this file alone). It must outlive the analysis.
    void ShareRequiredMetadata(RequiredMetadataRecord* record) { m_SharedMetadata = record; }

    // A file announcing the streaming brand holds exactly one track.
    void ValidateBrands();
    // Base and purchase locations, DRM-specific boxes and the room left in the
    // 'free' box of the 'moov', against the DCC state the user declared (-d).
    void ValidateDCCState();

    // The file structure checks. The layout checks walk the top-level boxes
    // (in memory and spooled alike) with one shared walk: the header starts
    // at the first box and leaves the walk at the first box it does not take,
    // the fragments go on from there, then the footer.
    // Every edit list's segment durations against its track.
    bool ValidateElstBoxes();
    // Movie fragments in decode-time order across all tracks; returns the
    // sequence number of the last fragment compared.
    uint32_t ValidateMovieFragmentOrder();
    bool ValidateHeader(TopLevelWalk& walk);
    bool ValidateMovieFragments(TopLevelWalk& walk);
    bool ValidateFooter(TopLevelWalk& walk);
    // Among the tracks' first fragments, smaller ones come first.
    bool ValidateMovieFragmentSizes(Box* moov);
    // Header, fragments and footer in a row from the first box.
    bool VerifyBoxLayout();

    // The metadata documents: the required metadata ('moov.meta.xml ', or in
    // the package mode the package's document) and the optional metadata
    // (the file-level 'meta'), each written into the data directory and
    // validated with its content rules; false when a document is missing.
    bool ValidateXmlData();
    // The handler name of every subtitle track against the subtitle types the
    // required metadata gives the track.
    void ValidateHdlrNameForSubtitles();
    // Each track the required metadata references exists and has the media
    // type the metadata gives it; a uvu file has as many tracks of each type
    // as the metadata describes; with the streaming brand, each track's size
    // and key ID are those of the presentation description.
    void ValidateMetadataTrackReferences();
    // The finding of a track whose key ID `key` is not `last`, the one last
    // found in its AdaptationSet; `place` comes before the detail where the
    // file is not the only thing it is about.
    static Error AdaptationSetKeyFinding(const std::string& place, uint32_t trackId, const std::string& key,
                                         const std::string& last);
    // An English subtitle track in text format, where the metadata has
    // English subtitles; with subtitle validation, the documents of each
    // subtitle track have forced elements exactly when the metadata types the
    // track "forced".
    void ValidateMetadataSubtitleReferences();

    // Every image reference of the required and optional metadata: its form,
    // and each image stored in the container written into the data directory
    // (metadata/Required or metadata/Optional) and checked against the
    // reference's type and its own header.
    void ValidateMetadataImageReferences();
    // The required images include one of the recommended resolutions.
    void ValidateMetadataImageResolutions();

    // Package mode, at the end: the subtitle-metadata documents of the
    // package's subtitle tracks, with the timing of this container.
    void CreateSubtitleMetatdataXmlFile();

    // Subtitle tracks (-u): every sample of every subtitle track written into
    // the data directory as its document and images and verified, with one
    // render model per track; then the sample entry's namespace lists.
    void ValidateSubtitles();
    // One track; false when it has no 'tkhd' or a fragment lacks a box the
    // walk needs.
    bool ValidateSubtitleTrack(TrackBox* track);
    // The room on disk that the extracted subtitle samples of a run take at
    // most: what its inputs with subtitle tracks hold (the files of a
    // presentation or a package together), and SUBTITLE_COPY_ROOM more, each file
    // counted at its size rounded up to blocks of SUBTITLE_COPY_BLOCK bytes,
    // one at least. A sample's document is a file of its own, and so is
    // each of its images: 450,000 one-document fragments (64 MB) made
    // 1.76 GB of files of 39 bytes, and fragments that all name one sample
    // copy it again for each. A real track has a document per fragment
    // (hundreds to a few thousand) and its images, parts of the input that
    // do not overlap: the blocks add less than SUBTITLE_COPY_ROOM to them
    // up to 16,384 files. Past the room one info 'SUBT' 105 says from which
    // sample on they are not written; every sample is still verified, from
    // its bytes in the input, as those written are.
    static constexpr uint64_t SUBTITLE_COPY_ROOM = uint64_t(64) << 20;
    static constexpr uint64_t SUBTITLE_COPY_BLOCK = CopyRoom::BLOCK;

    // Demultiplexing (-x): each track of the movie to a track file of its
    // own, decrypted on the way when a key for it was given, then each audio
    // and video track file read back and handed to the stream parsers.
    void DemuxTracks();
    // The registry's movie fragments, by their index, that hold a track
    // fragment after their first, in order: only the first track fragment of
    // a fragment is demultiplexed, so a track found in a later one is copied
    // up to there. They are read once for all the tracks, as far as the
    // walks of the tracks have come, not once per track: thousands of tracks
    // would each go through every one of them.
    struct LaterTrackFragments {
        static constexpr size_t NONE = ~size_t(0);
        std::vector<size_t> m_Fragments;
        // How many of m_Fragments have been read.
        size_t m_Read = 0;
        // For each track ID of the movie (and no other: what is kept is
        // bounded by the tracks, not by the IDs a fragment names), the first
        // fragment read whose later track fragments hold it, or NONE.
        std::map<uint32_t, size_t> m_FirstOf;
    };
    void DemuxTrack(Box* track, LaterTrackFragments& later);
    // Appends the samples of one fragment to the track file; false after a
    // finding that ends the track. When that finding is the end of the file
    // inside the fragment's samples, or of the room of the run's track
    // files, `samplesBeforeCut` receives how many of them were written whole.
    bool DemuxFragment(OutputFile& trackFile, Box* moof, uint32_t trackId, const std::string& trackFilePath,
                       DecryptionInfo* decryption, std::optional<uint32_t>& samplesBeforeCut);
    // Hands the first `sampleLimit` samples of one fragment of the track file
    // (all of them when it has no more) to the stream parsers.
    bool ParseFragment(BitReader* reader, Box* moof, uint32_t trackId, DecryptionInfo* decryption,
                       VideoParser* videoParser, uint32_t sampleLimit);
    // The tree of the i-th movie fragment of the registry's list.
    FragmentTree MovieFragmentTree(size_t index);
    // Parses one audio sample with the parser of its format; true when one ran.
    bool ParseAudioStream(BitReader* reader, uint32_t sampleSize, uint32_t audioFormat, uint32_t trackId,
                          bool decrypted, uint32_t sampleIndex);
    // Samples the demultiplexing has walked so far, once in the copy into
    // the track files and once in the stream parse: the work of -x follows
    // the samples that hold bytes, never a count that a run merely states.
    uint64_t SamplesWalked() const { return m_SamplesWalked; }
    // Movie fragment trees the walks after the passes have taken, from
    // memory or read again from the input.
    uint64_t FragmentTreesTaken() const { return m_FragmentTreesTaken; }

private:
    void ClearBoxList();
    // The 'xml ' box of the required or the optional metadata, or null.
    XmlBox* MetadataDocumentBox(bool required) const;
    // Takes over the findings of the XML analyzer's last call.
    void AddXmlFindings(XmlAnalyzer& xml);
    void ValidateMetadataImageReference(const MetadataImageKind& kind, const std::string& reference);
    // Writes the item's image at `path`, while the room of the run's
    // metadata images holds it, and checks its header as an image of
    // `type` (ImageInfo's codes; none for 0).
    void WriteMetadataImage(const ItemLocationBox& iloc, ItemDataBox& idat, uint16_t itemId, const std::string& path,
                            uint32_t type);
    // The size and key ID checks of one referenced track of a streaming file.
    void ValidateStreamingTrack(uint32_t trackId, const TrackBox& track);
    void PrintListing();
    // Ends the run when the input (or the initialization segment read
    // before it) changed under the analysis: called where the analysis goes
    // on to trust what it read.
    void CheckInputs() const;
    // The end check of the inputs read (the input and its initialization
    // segment): ends the run when what their digests took is no longer
    // what their files hold, their names no longer lead to them, or they
    // were cut short or failed to be read.
    void CheckInputsUnchanged();

    std::string m_RequiredMetadataFile;
    RequiredMetadataRecord* m_SharedMetadata = nullptr;
    bool m_WriteSubtitleMetadata = false;
    // Whether the file's subtitle samples stopped being written.
    bool m_SubtitleCopiesStopped = false;
    // Whether the file's metadata images stopped being written.
    bool m_MetadataImagesStopped = false;
    bool m_HeaderOnly = false;
    std::string m_InitSegmentFile;
    std::string m_InputName;
    bool m_ReportMade = false;
    // The initialization segment's reader once the media file is read: the
    // boxes parsed from the segment read through it until they are deleted.
    BitReader* m_InitSegmentReader = nullptr;
    // The properties of the movie fragments, from the end of each one's
    // pass until the box map takes them back; none without a data directory.
    std::unique_ptr<PropertySpool> m_PropertySpool;
    std::string m_InputFile;
    bool m_ReadingMediaFile = false;
    // Where the trees of top-level boxes wait out of memory; none without a
    // data directory, nor for the first SPOOL_AFTER top-level boxes while
    // they hold fewer than SPOOL_AFTER_BOXES boxes: a short file (a segment
    // of a presentation) keeps its few boxes and has no spool to make. The boxes that wait to go there are the children from
    // m_SpoolFrom on, all read with m_SpoolTrackCount tracks known (and the
    // brand m_SpoolMajorBrand, m_SpoolMinorVersion), with
    // the checksums of their bytes as they were read in m_WaitingChecksums.
    std::unique_ptr<BoxSpool> m_BoxSpool;
    static constexpr size_t SPOOL_AFTER = 256;
    static constexpr size_t SPOOL_AFTER_BOXES = 16384;
    // The boxes below those that wait, past which they go to the spool
    // before SPOOL_BATCH of them wait.
    static constexpr size_t SPOOL_BATCH_BOXES = 16384;
    // The findings held in memory past which the boxes that wait go to the
    // spool: before the items that hold them move them to the finding spool
    // (FindingSpool::HELD), only for them to be read back as the trees go.
    static constexpr uint64_t SPOOL_BATCH_FINDINGS = FindingSpool::HELD / 2;
    size_t m_WaitingBoxes = 0;
    // A movie box was read: those after it may leave memory.
    bool m_MovieBoxRead = false;
    static constexpr size_t NOTHING_TO_SPOOL = ~size_t(0);
    size_t m_SpoolFrom = NOTHING_TO_SPOOL;
    size_t m_SpoolTrackCount = 0;
    uint32_t m_SpoolMajorBrand = 0;
    uint32_t m_SpoolMinorVersion = 0;
    std::vector<uint64_t> m_WaitingChecksums;
    void OpenBoxSpool();
    // Spools the boxes that wait, up to the child `end`; none wait after.
    void SpoolWaitingBoxes(size_t end);
    // After the first pass of the last top-level box: spools what waits when
    // the box ends a run or the run is long enough, and lets the box wait
    // when it may be spooled (`checksum` is BoxSpool::Checksum of its bytes).
    // `boxes` is how many boxes its tree holds.
    void NoteTopLevelBoxForSpool(bool spoolable, uint64_t checksum, size_t boxes);
    // A spooled box read again, with what its first reading found besides its
    // bytes.
    std::unique_ptr<Box> ReadSpooledBox(const BoxSpool::Header& header, const std::string& state);
    // A box of a source read again as it was first read. Bytes that are no
    // longer those first read end the run as an input that changed; bytes
    // that read differently, as an internal error.
    std::unique_ptr<Box> ReadBoxAgain(const BoxSpool::Source& source, const BoxSpool::FirstReading& first);
    [[noreturn]] void ReadDifferently(const BoxSpool::FirstReading& first);
    // Ends the run when the spool has not taken everything written to it.
    void CheckSpool();
    void Pass2Failed(const Box& box);
    // The progress line just printed goes out at once to a terminal or a
    // pipe, whose reader follows it line by line; to a file, only when its
    // percentage has moved since the last that went out: flushed for each of
    // the hundreds of thousands of boxes of a long fragmented file, it cost
    // a write each.
    void ShowProgress(uint64_t percent);
    static constexpr uint64_t NO_PROGRESS_SHOWN = UINT64_MAX;
    uint64_t m_ProgressShown = NO_PROGRESS_SHOWN;
    // Decryption states of the keys that a track's sample groups name besides
    // the track's own (key rotation), by key ID text; emptied after each track.
    std::map<std::string, DecryptionInfo*> m_RotationKeys;
    // Set while a track is walked when its audio samples are encrypted and
    // were not decrypted, so its stream was not parsed.
    bool m_AudioSamplesNotDecrypted = false;
    // The tracks already told that their 'mp4a' entry carries another codec
    // than AAC, whose stream is then not parsed.
    std::vector<uint32_t> m_UncheckedAudioTrackIds;
    uint64_t m_SamplesWalked = 0;
    uint64_t m_FragmentTreesTaken = 0;
};
