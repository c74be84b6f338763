#include "analysis/CFFAnalyzer.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "analysis/DecryptionInfo.h"
#include "boxes/Box.h"
#include "boxes/EditListBox.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/DiskRoom.h"
#include "core/FileProperties.h"
#include "core/FindingSpool.h"
#include "core/InputDigest.h"
#include "core/OutputFile.h"
#include "core/PropertySpool.h"
#include "core/RegularFile.h"
#include "core/Utilities.h"

namespace {

const uint32_t BOX_SOURCE = fourCC('B', 'O', 'X', ' ');
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');
const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');
const uint32_t MOOF = fourCC('m', 'o', 'o', 'f');
const uint32_t MDAT = fourCC('m', 'd', 'a', 't');
const uint32_t MOOV = fourCC('m', 'o', 'o', 'v');

const int MAX_OUTPUT_PATH = 255;

struct InputKind {
    const char* m_Extension;
    uint32_t m_Kind;
};

const InputKind INPUT_KINDS[] = {
    {"uvu", FILE_KIND_UVU},
    {"uva", FILE_KIND_UVA},
    {"uvt", FILE_KIND_UVT},
    {"uvv", FILE_KIND_UVV},
};

}  // namespace

CFFAnalyzer::CFFAnalyzer(ConfigOptions& options) : Analyzer(options, "verifier", options.m_ActiveBitReader) {}

CFFAnalyzer::CFFAnalyzer(ConfigOptions& options, const std::string& requiredMetadataFile, bool writeSubtitleMetadata)
    : Analyzer(options, "verifier", options.m_ActiveBitReader),
      m_RequiredMetadataFile(requiredMetadataFile),
      m_WriteSubtitleMetadata(writeSubtitleMetadata)
{
}

CFFAnalyzer::CFFAnalyzer(ConfigOptions& options, bool headerOnly, const std::string& initSegmentFile)
    : Analyzer(options, "verifier", options.m_ActiveBitReader),
      m_HeaderOnly(headerOnly),
      m_InitSegmentFile(initSegmentFile)
{
}

CFFAnalyzer::~CFFAnalyzer()
{
    m_Options->DeleteActiveBitReader();
    m_BitReader = nullptr;
    ClearBoxList();
    FileProperties& registry = FileProperties::GlobalFileProperties();
    if (m_BoxSpool && registry.m_MovieFragmentStore == m_BoxSpool.get())
        registry.m_MovieFragmentStore = nullptr;
    // Boxes whose parse failed were kept for the registry until now.
    Box::ReleaseDiscardedBoxes();
    delete m_InitSegmentReader;
    // Left by a track whose demultiplexing a failure of the run cut short.
    for (auto& rotation : m_RotationKeys)
        delete rotation.second;
}

void CFFAnalyzer::ClearBoxList()
{
    for (Parsable* child : m_Children)
        delete child;
    m_Children.clear();
}

void CFFAnalyzer::PrintListing()
{
    // A header pass's findings are dropped: the full pass after it shows its own.
    if (!m_HeaderOnly)
        PrintErrors(this, Console::Out(), true);
}

void CFFAnalyzer::CheckInputs() const
{
    if (m_InitSegmentReader)
        m_InitSegmentReader->CheckInput();
    if (m_BitReader)
        m_BitReader->CheckInput();
}

void CFFAnalyzer::CheckInputsUnchanged()
{
    CheckInputs();
    // Another file put in its place since it was checked is not the file
    // the findings are of, however the file read stayed; nor is another
    // initialization segment the one they were read against.
    if (!m_InputName.empty() && m_BitReader && !NameLeadsTo(m_InputName, m_BitReader->Descriptor()))
        BitReader::InputChangedFailure(m_InputName);
    if (!m_InitSegmentFile.empty() && m_InitSegmentReader &&
        !NameLeadsTo(m_InitSegmentFile, m_InitSegmentReader->Descriptor()))
        BitReader::InputChangedFailure(m_InitSegmentFile);
    if (m_InitSegmentReader && m_InitSegmentReader->Digest())
        m_InitSegmentReader->Digest()->CheckUnchanged();
    CheckSourceUnchanged();
}

bool CFFAnalyzer::SetBitReader()
{
    if (m_ReadingMediaFile && !m_InitSegmentReader && m_Options->m_ActiveBitReader) {
        // Leaving the initialization segment: its boxes stay in the tree.
        m_InitSegmentReader = m_Options->m_ActiveBitReader;
        m_Options->m_ActiveBitReader = nullptr;
    }
    m_Options->DeleteActiveBitReader();
    m_BitReader = nullptr;
    const std::string& file =
        (!m_InitSegmentFile.empty() && !m_ReadingMediaFile) ? m_InitSegmentFile : m_InputFile;
    m_Options->SetFilename(file.c_str());
    const bool mapped = m_Options->CreateActiveBitReader(false);
    if (mapped) {
        m_BitReader = m_Options->m_ActiveBitReader;
        m_BitReader->SetBitPosition(0);
        // The maps have room for the lines of a file by its size.
        FileProperties::GlobalFileProperties().m_MapListing.AddInput(m_BitReader->BufferSize());
        // Before the first byte of it is read. A header-only pass makes no
        // report and no maps: its full pass reads the files again, under
        // their digests, and counts them in the run's room on disk.
        if (!m_HeaderOnly) {
            DiskRoom::Run().AddInput(m_BitReader->BufferSize());
            StartSourceSHA1();
        }
    } else {
        Console::PrintError("Error: failed to create a bit reader for [%s]: %s\n", PrintableName(file).c_str(),
                            m_Options->OpenFailureReason().c_str());
        AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, NO_OFFSET, nullptr));
    }
    m_Options->SetFilename(m_InputFile.c_str());
    return mapped;
}

int CFFAnalyzer::Analyze()
{
    // What the analysis writes is kept only once its input passed the end
    // check, which the report's making does.
    OutputFile::Scope outputs;
    // The passes over the boxes, their maps and checks read a few bytes of
    // each box, before each run of samples they skip: they go on ahead of
    // the digest, which compares what they read when it gets there.
    const BitReader::AheadOfDigest ahead;
    // A pass over the headers writes no maps and no report: what it lists
    // takes nothing of the run's room on disk.
    std::optional<DiskRoom::Uncounted> uncounted;
    if (m_HeaderOnly)
        uncounted.emplace();
    FileProperties& registry = FileProperties::GlobalFileProperties();
    Box::ResetLastParsedBox();
    m_InputFile = m_Options->Filename();
    if (!SetBitReader())
        return -1;

    registry.m_FileKind = FILE_KIND_OTHER;
    std::string extension = "none";
    for (const InputKind& kind : INPUT_KINDS) {
        if (VerifyFileExtension(kind.m_Extension)) {
            extension = kind.m_Extension;
            registry.m_FileKind = kind.m_Kind;
            break;
        }
    }
    if (extension == "uvu") {
        const int longest = CreateOutFilenameWithValidSize(extension);
        if (longest > MAX_OUTPUT_PATH) {
            // The size reported is that of the longest output path, which is
            // what exceeds the limit.
            AddError(Error(FILE_SOURCE, 4, SEVERITY_ERROR, 0, "longest output filename too long: %s, size=%d, max allowed=%d",
                           m_Options->Filename().c_str(), longest, MAX_OUTPUT_PATH));
            PrintListing();
            return -1;
        }
    } else if (extension == "uvt") {
        if (!m_Options->m_AnalyzeMPDFileSet && ConfigOptions::GlobalConfigOptions().m_VideoDetailFile.size() < 4) {
            AddError(Error(FILE_SOURCE, 1, SEVERITY_ERROR, 0,
                           ".UVT file cannot be processed without a video detail file (-f option)"));
            PrintListing();
            if (!CreateDataDirectory(extension))
                return -1;
            ErrorCountMap warnings, errors;
            OutputErrors(warnings, errors);
            CreateResultsXml(warnings, errors, extension);
            Console::Print("\nUnable to analyze input file %s.  Found %u errors and %u warnings.\n\n",
                           PrintableName(m_Options->Filename()).c_str(), registry.m_ErrorCount,
                           registry.m_WarningCount);
            return -1;
        }
    } else if (extension == "none") {
        AddError(Error(FILE_SOURCE, 1, SEVERITY_ERROR, 0, "file type currently not supported or unknown: %s",
                       m_Options->Filename().c_str()));
        PrintListing();
        return -1;
    }

    // The findings of the parts of the file that stay in memory until the
    // report (the analysis's own, those of the streams read with -x) wait
    // in the data directory once many are held.
    std::optional<FindingSpool::Use> findingSpool;
    if (!m_HeaderOnly) {
        if (!CreateDataDirectory(extension)) {
            PrintListing();
            return -1;
        }
        findingSpool.emplace(std::make_shared<FindingSpool>(m_DataDirectoryPath));
        if (m_Options->m_ValidateDTSBitrates)
            registry.m_CheckDtsBitrates = true;
    }

    bool parsed = Parse();
    CheckInputs();
    if (m_HeaderOnly)
        return 0;
    if (parsed) {
        parsed = ParsePass2();
        CheckInputs();
    }
    FinishSpooledBoxes();

    Console::Print("Creating box_map.txt...\n");
    CreateBoxMap();
    CreateBoxMapXml();

    if (!parsed) {
        PrintListing();
        ErrorCountMap warnings, errors;
        OutputErrors(warnings, errors);
        CreateResultsXml(warnings, errors, extension);
        return -1;
    }

    RunFileLevelChecks();

    ErrorCountMap warnings, errors;
    OutputErrors(warnings, errors);
    CreateResultsXml(warnings, errors, extension);
    Console::Print("\nAnalysis complete. Found %u errors and %u warnings.\n\n", registry.m_ErrorCount,
                   registry.m_WarningCount);
    return 0;
}

void CFFAnalyzer::RunFileLevelChecks()
{
    // Edit lists first: their durations need every fragment's pass 2.
    ValidateElstBoxes();
    ValidateMovieFragmentOrder();
    VerifyBoxLayout();
    if (m_Options->m_Demux)
        DemuxTracks();
    ValidateXmlData();
    if (m_Options->m_AnalyzeSubtitles)
        ValidateSubtitles();
    ValidateBrands();
    ValidateHdlrNameForSubtitles();
    ValidateMetadataTrackReferences();
    ValidateMetadataImageReferences();
    if (FileProperties::GlobalFileProperties().m_FileKind & FILE_KIND_UVU)
        ValidateMetadataImageResolutions();
    ValidateMetadataSubtitleReferences();
    ValidateDCCState();
    if (m_WriteSubtitleMetadata)
        CreateSubtitleMetatdataXmlFile();
}

bool CFFAnalyzer::Parse()
{
    static const char* const HEADER_BOXES[] = {"ftyp", "pdin", "bloc", "moov"};
    // Only the box map reads a fragment's properties, and it is written
    // after both passes: a long file's fragments keep theirs in the spool.
    if (!m_HeaderOnly && !m_PropertySpool && !m_DataDirectoryPath.empty())
        m_PropertySpool = std::make_unique<PropertySpool>(m_DataDirectoryPath);
    // A long file's fragments leave memory for the spool as they are read.
    const bool spoolable = !m_HeaderOnly && !m_DataDirectoryPath.empty();
    // A tree whose reading stopped at the bound on the boxes in memory has
    // told where.
    bool boundMet = false;
    while (m_BitReader && m_BitReader->BitPosition() != m_BitReader->BufferSize() * 8) {
        if (!m_HeaderOnly && TooManyMovieFragments())
            break;
        const uint64_t start = m_BitReader->BitPosition();
        // Owned from here: whatever ends the run before the box is in the
        // list (its parse, the opening of the spool) deletes it.
        std::unique_ptr<Box> created = Box::Create(m_BitReader, nullptr);
        Box* const box = created.get();
        if (!box) {
            AddError(Error(BOX_SOURCE, 3, SEVERITY_ERROR, m_BitReader->BitPosition() / 8, nullptr));
            return false;
        }
        if (m_HeaderOnly) {
            const std::string type = Box::BoxTypeToString(box->Type());
            bool wanted = false;
            for (const char* header : HEADER_BOXES)
                wanted = wanted || type == header;
            if (!wanted) {
                // Not read and not kept; the registry may list it, so it
                // stays alive until the analysis ends.
                Box::Discard(std::move(created));
                if (!SetNextBoxPosition(start, box))
                    return false;
                continue;
            }
        }
        const uint64_t bufferSize = m_BitReader->BufferSize();
        const uint64_t percent = bufferSize ? (start / 8) * 100 / bufferSize : 100;
        Console::Print("%" PRIu64 " / %" PRIu64 " bytes processed (%" PRIu64 " %%) complete\r", start / 8, bufferSize,
                       percent);
        ShowProgress(percent);

        if (!box->Parse()) {
            // The box leaves the tree, its findings do not: they tell why the
            // parse stopped (a box below it that cannot be made, a document in
            // UTF-16), as that of a top-level box that cannot be made does
            // above. Nothing is said of the file's layout from the boxes read
            // before the stop: the fragments it never came to are not missing.
            AbsorbErrors(box);
            Box::Discard(std::move(created));
            return false;
        }
        box->CountHeldBytes();
        box->CountMapLines();
        if (box->Size() == 0) {
            AddError(Error(BOX_SOURCE, 2, SEVERITY_ERROR, NO_OFFSET, nullptr));
            AbsorbErrors(box);
            Box::Discard(std::move(created));
            return false;
        }
        if (spoolable && !m_BoxSpool && (m_Children.size() >= SpoolAfter() || Box::LiveCount() > SPOOL_AFTER_BOXES))
            OpenBoxSpool();
        const bool spooled = m_BoxSpool && CanSpool(*box, m_MovieBoxRead);
        m_MovieBoxRead = m_MovieBoxRead || box->Type() == MOOV;
        // Taken while the bytes are at hand, to tell them again when the box
        // is read again.
        const uint64_t checksum =
            spooled ? BoxSpool::Checksum(*m_BitReader, box->ByteOffset(), box->Type(), box->Size()) : 0;
        AdoptChild(std::move(created));
        if (!spooled)
            StashProperties(box);
        NoteTopLevelBoxForSpool(spooled, checksum, size_t(box->BoxesMadeBelow()) + 1);
        const uint64_t declaredEnd = box->EndByteOffset();
        const uint64_t reached = m_BitReader->BitPosition() / 8;
        // The payload of a type that is not read says nothing, but a declared
        // size that ends inside the box's own header is wrong whatever the type.
        // A box cut off by the end of the file left no bytes unread: the
        // finding below says what is wrong with it.
        const bool extra = declaredEnd > reached;
        if (declaredEnd != reached && (!box->IsUnknownType() || declaredEnd < reached) &&
            !(extra && declaredEnd > bufferSize)) {
            const uint64_t difference = extra ? declaredEnd - reached : reached - declaredEnd;
            AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, box->ByteOffset(), "[%s] box, found %lld %s bytes",
                           Box::BoxTypeToString(box->Type()).c_str(), static_cast<long long>(difference),
                           extra ? "extra" : "too few"));
        }
        // A box that claims more bytes than the file holds: the file was cut short.
        if (declaredEnd > bufferSize) {
            AddError(Error(BOX_SOURCE, 4, SEVERITY_ERROR, box->ByteOffset(),
                           "[%s] box, declared size runs %llu bytes past the end of the file",
                           Box::BoxTypeToString(box->Type()).c_str(),
                           static_cast<unsigned long long>(declaredEnd - bufferSize)));
        }
        // The box's bytes are not read again before the digest, which reads
        // the whole file in order: a pass over a long file must not keep
        // every fragment it has read resident. The payload that the parse
        // skipped goes with it, so that the ranges given back join up.
        m_BitReader->ReleasePages(start / 8, std::max(reached, declaredEnd) - start / 8);
        if (!SetNextBoxPosition(start, box))
            return false;
        // The bound on the boxes in memory stops the reading where a
        // fragment ends: a fragment's media data is read with it, so that
        // the count of fragments and of media data finds nothing wrong.
        boundMet = boundMet || box->StoppedAtMemoryBound();
        if (box->Type() == MOOF && NextTopLevelType() == MDAT)
            continue;
        if (boundMet || TooManyBoxesInMemory())
            break;
    }
    SpoolWaitingBoxes(m_Children.size());
    CheckSpool();
    if (!m_HeaderOnly)
        Console::Print("\n");
    return m_BitReader != nullptr;
}

uint32_t CFFAnalyzer::NextTopLevelType()
{
    const uint64_t position = m_BitReader->BitPosition();
    if (m_BitReader->BufferSize() - position / 8 < 8)
        return 0;
    m_BitReader->ReadLong();
    const uint32_t type = m_BitReader->ReadLong();
    m_BitReader->SetBitPosition(position);
    return type;
}

bool CFFAnalyzer::TooManyBoxesInMemory()
{
    if (!Box::MemoryFull())
        return false;
    AddError(Box::MemoryFullFinding(m_BitReader->BytePosition()));
    return true;
}

bool CFFAnalyzer::TooManyMovieFragments()
{
    // Asked before the next top-level box is made: the reading stops where
    // a fragment past the limit starts, so that the last fragment read is
    // whole, with its media data after it.
    if (FileProperties::GlobalFileProperties().m_MovieFragmentBoxes.size() < m_MovieFragmentLimit)
        return false;
    if (NextTopLevelType() != MOOF)
        return false;
    AddError(Error(FILE_SOURCE, 5, SEVERITY_ERROR, m_BitReader->BytePosition(),
                   "more than %llu [moof] boxes, each of which leaves values in memory; the file is not read from "
                   "here on",
                   static_cast<unsigned long long>(m_MovieFragmentLimit)));
    return true;
}

bool CFFAnalyzer::SetNextBoxPosition(uint64_t startBitPosition, Box* box)
{
    // Always forward to the box's declared end, and never past the end of the data.
    const uint64_t limit = m_BitReader->BufferSize();
    const uint64_t start = std::min(startBitPosition / 8, limit);
    const uint64_t next = box->Size() > limit - start ? limit : start + box->Size();
    // The initialization segment is left once its data is used up, however
    // its last box was read.
    if (!m_InitSegmentFile.empty() && !m_ReadingMediaFile && next == limit) {
        m_ReadingMediaFile = true;
        return SetBitReader();
    }
    m_BitReader->SetBitPosition(next * 8);
    return true;
}

bool CFFAnalyzer::ParsePass2()
{
    Console::Print("\n\n");
    m_ProgressShown = NO_PROGRESS_SHOWN;
    const size_t n = TopLevelBoxCount();
    size_t i = 0;
    bool ok = true;
    for (size_t c = 0; ok && c < m_Children.size(); ++c) {
        Parsable* child = m_Children[c];
        if (SpooledBoxes* spooled = dynamic_cast<SpooledBoxes*>(child)) {
            ok = PassSpooledBoxes(*spooled, true, i, n);
            continue;
        }
        Console::Print("Parsing (pass 2): %zu %% complete\r", 100 * i / n);
        ShowProgress(100 * i / n);
        const bool passed = child->ParsePass2();
        StashProperties(child);
        // What a fragment's checks read of its samples is not needed again.
        if (const Box* box = BoxOf(child); box && box->Reader())
            box->Reader()->ReleasePages(box->ByteOffset(), box->EndByteOffset() - box->ByteOffset());
        if (!passed) {
            if (Box* box = BoxOf(child))
                Pass2Failed(*box);
            else
                Console::Print("\nPass 2 parse failed- unable to cast to Box!\n");
            ok = false;
            break;
        }
        ++i;
    }
    Console::Print("Parsing (pass 2): %zu %% complete\n\n", n ? 100 * i / n : size_t(100));
    return ok;
}

void CFFAnalyzer::ShowProgress(uint64_t percent)
{
    if (Console::IsFile() && percent == m_ProgressShown)
        return;
    m_ProgressShown = percent;
    Console::Flush();
}

void CFFAnalyzer::StashProperties(Parsable* child)
{
    // A short file (its boxes few) keeps the properties of its other boxes.
    const Box* box = BoxOf(child);
    if (m_PropertySpool && box && (box->Type() == MOOF || m_BoxSpool))
        m_PropertySpool->Stash(child);
}

FragmentTree::FragmentTree() = default;
FragmentTree::FragmentTree(Box* tree) : m_Moof(tree) {}
FragmentTree::FragmentTree(std::unique_ptr<Box> read) : m_Read(std::move(read)), m_Moof(m_Read.get()) {}
FragmentTree::FragmentTree(FragmentTree&& other) noexcept = default;
FragmentTree& FragmentTree::operator=(FragmentTree&& other) noexcept = default;
FragmentTree::~FragmentTree() = default;

int CFFAnalyzer::CreateOutFilenameWithValidSize(const std::string& extension)
{
    // Reckoned with the whole base name: where the paths fit, the data
    // directory's name holds all of it.
    std::string directory = CreateOutDirectoryName(extension, true);
    std::string base = GetBaseFilenameWithNoExtension(extension);
    std::string name = m_Options->Filename();
    const std::string original = name;

    // The longest path the analysis writes: an image of the required metadata.
    static const size_t IMAGE_PATH_EXTRA = std::strlen("/metadata/Required/image99999/.jpg");
    long l1 = long(directory.size() + IMAGE_PATH_EXTRA);
    bool shortened = true;
    if (l1 > MAX_OUTPUT_PATH) {
        const size_t x = size_t(l1 - MAX_OUTPUT_PATH);
        if (base.size() > x) {
            name = TruncateFileWithExtension(name, extension, x);
            directory.resize(directory.size() - x);
            base.resize(base.size() - x);
            l1 -= long(x);
        } else {
            shortened = false;
        }
    }
    long l2 = long(directory.size() + std::strlen("/VerifierReport_") + base.size() + std::strlen(".xml"));
    if (l2 > MAX_OUTPUT_PATH) {
        const size_t t = size_t((l2 - MAX_OUTPUT_PATH + 1) / 2);
        if (base.size() <= t)
            return int(l2);
        name = TruncateFileWithExtension(name, extension, t);
        l2 -= long(2 * t);
    }
    if (shortened && name.size() != original.size())
        m_Options->SetFilename(name.c_str());
    return int(l1 > l2 ? l1 : l2);
}
