#include "package/MPAnalyzer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/Console.h"
#include "core/FileProperties.h"
#include "core/OutputDirectory.h"
#include "core/RegularFile.h"
#include "core/Sha1Digest.h"
#include "core/URIString.h"
#include "core/Utilities.h"
#include "package/FolderDocumentMatcher.h"
#include "package/PackagePath.h"
#include "package/ZipContainer.h"
#include "xml/MovieMetadataHandler.h"
#include "xml/RequiredMetadataRecord.h"
#include "xml/TableOfContentsHandler.h"
#include "xml/XmlAnalyzer.h"

namespace {

const uint32_t CMPF_SOURCE = fourCC('C', 'M', 'P', 'F');
const char* const READ_FAILURE = "file read failure during extraction";
const uint32_t FILE_SOURCE = fourCC('F', 'I', 'L', 'E');

constexpr uint32_t KIND_VIDEO = 1;
constexpr uint32_t KIND_AUDIO = 2;
constexpr uint32_t KIND_SUBTITLE = 3;

const char* const TABLE_OF_CONTENTS = "TableOfContents.xml";
const char* const COPY_MANIFEST = "CopyManifest.xml";
const char* const TOP_LEVEL_TAG = "Presentation_TopLevel";

std::string FileNamePart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The member name a track identifier's location gives: the location without
// its leading character.
std::string MemberName(const TrackIdentifier& identifier)
{
    return identifier.m_Location.empty() ? std::string() : identifier.m_Location.substr(1);
}

}  // namespace

MPAnalyzer::Presentation::~Presentation()
{
    for (TrackIdentifier* identifier : m_TrackIdentifiers)
        delete identifier;
}

MPAnalyzer::MPAnalyzer(ConfigOptions& options)
    : Analyzer(options, "MPAnalyzer", nullptr),
      m_PackageFileName(options.Filename()),
      m_ZipContainer(new ZipContainer(options)),
      m_TableOfContentsInfo(new TableOfContentsInfo)
{
}

MPAnalyzer::~MPAnalyzer()
{
    delete m_ZipContainer;
    delete m_TableOfContentsInfo;
    delete m_PackageSection;
    for (Presentation* presentation : m_Presentations)
        delete presentation;
    for (auto& tag : m_PresentationSections) {
        for (MPErrors* section : tag.second)
            delete section;
    }
    for (MPFileInfo* info : m_MediaFiles)
        delete info;
    for (MPErrors* section : m_MediaSections)
        delete section;
    // Left by a run that failed inside the analysis of a member.
    delete m_MediaAnalyzer;
}

void MPAnalyzer::PrintFindingsAndFail()
{
    Console::Flush();
    PrintErrors(this, Console::Out(), true);
}

int MPAnalyzer::Analyze()
{
    // The copies of members and the analyses of those read in place are
    // kept only once the package passed the end check.
    OutputFile::Scope outputs;
    if (!m_Options->CreateActiveBitReader(false))
        return -1;
    m_MappedPackageSize = m_Options->m_ActiveBitReader->BufferSize();
    if (!InputDigest::TakeState(m_Options->m_ActiveBitReader->Descriptor(), m_OpenedPackage))
        BitReader::InputReadFailure(m_PackageFileName, errno);

    for (const std::string& extension : m_PackageExtensions) {
        if (CheckFileExtension(m_PackageFileName, extension)) {
            m_PackageExtension = extension;
            break;
        }
    }
    if (m_PackageExtension.empty()) {
        const std::string base = FileNamePart(m_PackageFileName);
        const size_t dot = base.rfind('.');
        const std::string found = dot == std::string::npos ? base : base.substr(dot + 1);
        std::string allowed;
        for (const std::string& extension : m_PackageExtensions)
            allowed += "[" + extension + "] ";
        AddError(Error(CMPF_SOURCE, 1, SEVERITY_ERROR, 0, "found extension [%s], extensions allowed are %s",
                       found.c_str(), allowed.c_str()));
        PrintFindingsAndFail();
        return -1;
    }

    if (!ParsePackageFile() || !CheckPackageContents() || !CreateDataDirectory(m_PackageExtension)) {
        PrintFindingsAndFail();
        return -1;
    }

    CreateResultsXmlHeader();
    m_ZipContainer->PrintFileInfo(m_Report);
    CreateResultsXmlPackageSection();

    // From here on every path formed from the output directory lies inside
    // the package's data directory.
    const std::string dataDirectory = m_Options->OutputDirectory() + "/" + m_DataDirectoryName;
    m_Options->EnterOutputDirectory(m_DataDirectoryName.empty() ? m_Options->OutputDirectory() : dataDirectory);

    ValidatePackageXmlFiles();
    CreateResultsXmlPackageErrors();
    AnalyzeMediaFiles();
    CreateResultsXmlMediaErrors();
    CreateResultsXmlFooter();

    Console::Print("\nMP file analysis complete. Found %u errors and %u warnings.\n\n", m_TotalErrorCount,
                   m_TotalWarningCount);
    Console::Flush();
    return 0;
}

MPAnalyzer::MPErrors* MPAnalyzer::CloseSection(const std::string& name, bool listFindings)
{
    MPErrors* section = new MPErrors;
    section->m_Name = name;
    section->m_ListFindings = listFindings;
    // What was counted already (nothing, but for an analysed member) is
    // summed first, as it came first.
    CountedSection counted;
    std::swap(counted, m_CountedSection);
    section->m_ErrorSummary.swap(counted.m_ErrorSummary);
    section->m_WarningSummary.swap(counted.m_WarningSummary);
    OutputErrors(section->m_WarningSummary, section->m_ErrorSummary);
    FileProperties& registry = FileProperties::GlobalFileProperties();
    section->m_ErrorCount = registry.m_ErrorCount;
    section->m_WarningCount = registry.m_WarningCount;
    registry.ClearFindingCounts();
    m_TotalErrorCount += section->m_ErrorCount;
    m_TotalWarningCount += section->m_WarningCount;
    section->m_Errors.swap(m_Errors);
    m_Errors.clear();
    section->m_Errors.insert(section->m_Errors.begin(), std::make_move_iterator(counted.m_Errors.begin()),
                             std::make_move_iterator(counted.m_Errors.end()));
    return section;
}

void MPAnalyzer::CountMemberFindings(Parsable* member)
{
    CountedSection& counted = m_CountedSection;
    MapErrors(m_Errors, counted.m_ErrorSummary, counted.m_WarningSummary);
    MapParsableErrors(member, counted.m_ErrorSummary, counted.m_WarningSummary);
    // The package's own are counted: the section's summaries go on from
    // the findings raised after them.
    counted.m_Errors.insert(counted.m_Errors.end(), std::make_move_iterator(m_Errors.begin()),
                            std::make_move_iterator(m_Errors.end()));
    m_Errors.clear();
}

void MPAnalyzer::CaptureErrors(const std::vector<Error>& errors)
{
    m_Errors.insert(m_Errors.end(), errors.begin(), errors.end());
}

void MPAnalyzer::CaptureParsableErrors(Parsable* parsable)
{
    if (parsable)
        parsable->VisitPreOrder([&](Parsable& item) {
            item.VisitFindings([&](const Error& error) { m_Errors.push_back(error); });
        });
}

void MPAnalyzer::CaptureXMLErrors(const std::vector<Error>& errors, const std::string& name, const std::string& tag)
{
    for (const Error& error : errors)
        AddError(error);
    m_PresentationSections[tag].push_back(CloseSection(name, true));
}

bool MPAnalyzer::ParsePackageFile()
{
    // The package as Analyze found it mapped.
    m_ZipContainer->m_BitReader = m_Options->m_ActiveBitReader;
    const bool parsed = m_ZipContainer->Parse();
    // Taken over, not copied: a package of many members may hold many.
    std::vector<Error>& found = m_ZipContainer->m_Errors;
    m_Errors.insert(m_Errors.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    found = std::vector<Error>();
    if (parsed)
        m_PackageSection = CloseSection("Package", true);
    m_Options->DeleteActiveBitReader();
    return parsed;
}

bool MPAnalyzer::MemberInfo(const std::string& name, MPFileInfo& info) const
{
    info = MPFileInfo();
    info.m_Name = name;
    return m_ZipContainer->GetFileInfo(name, info.m_Offset, info.m_Size, info.m_CRC);
}

MPAnalyzer::MPFileInfo MPAnalyzer::PackageFileInfo(const PackageFile& file) const
{
    MPFileInfo info;
    std::string name;
    m_ZipContainer->GetFileInfo(file.m_Member, name, info.m_Offset, info.m_Size, info.m_CRC);
    if (file.m_Folder && !name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    info.m_Name = std::move(name);
    return info;
}

bool MPAnalyzer::CheckPackageContents()
{
    bool ok = true;
    const size_t count = m_ZipContainer->GetFileCount();
    const size_t tableOfContents = m_ZipContainer->MemberIndex(TABLE_OF_CONTENTS);
    if (tableOfContents < count) {
        m_PackageFiles.push_back({tableOfContents, false});
    } else {
        AddError(Error(CMPF_SOURCE, 7, SEVERITY_ERROR, NO_OFFSET, nullptr));
        ok = false;
    }
    const size_t copyManifest = m_ZipContainer->MemberIndex(COPY_MANIFEST);
    if (copyManifest < count) {
        m_HasCopyManifest = true;
        m_PackageFiles.push_back({copyManifest, false});
    }

    const std::string prefix = URIString::PercentEncode(m_Options->m_UriPrefix);
    // The XML documents with data, in member order: what every folder's
    // documents are sought among; and the presentation folders, in member
    // order, with the name each seeks in the documents' names. Member
    // indices and the archive's own names, not copies of their records: a
    // package under 64 MB holds 600,000 documents.
    std::vector<size_t> documents;
    std::vector<std::string_view> names;
    std::vector<size_t> folders;
    std::vector<std::string_view> keys;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view name = m_ZipContainer->FileName(i);
        const bool data = m_ZipContainer->FileSize(i) != 0;
        if (data && CheckFileExtension(std::string(name), "xml")) {
            documents.push_back(i);
            names.push_back(name);
        }
        if (data || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A folder's name without its separator is what is sought; a name
        // that does not end in one seeks the empty name, which every
        // document's name holds.
        const char last = name.empty() ? '\0' : name.back();
        folders.push_back(i);
        keys.push_back(last == '/' || last == '\\' ? name.substr(0, name.size() - 1) : std::string_view());
    }
    const std::vector<FolderDocumentMatcher::Documents> found = FolderDocumentMatcher::Match(names, keys);

    // A package of countless folders and documents that match late or not
    // at all is refused where matching each folder name against the
    // documents, one after the other until three hold it, would have taken
    // more than the bound of comparisons.
    uint64_t comparisons = 0;
    for (size_t f = 0; f < folders.size(); ++f) {
        const FolderDocumentMatcher::Documents& held = found[f];
        comparisons += held.m_Count == FolderDocumentMatcher::DOCUMENTS_PER_FOLDER
                           ? held.m_Index[held.m_Count - 1] + 1
                           : documents.size();
        if (comparisons > MAX_FOLDER_COMPARISONS) {
            AddError(Error(CMPF_SOURCE, 9, SEVERITY_ERROR, NO_OFFSET,
                           "too many presentation folders and XML documents to match (%zu members)", count));
            return false;
        }
        m_PackageFiles.push_back({folders[f], true});
        for (size_t d = 0; d < held.m_Count; ++d)
            m_PackageFiles.push_back({documents[held.m_Index[d]], false});
        // Every presentation folder holds its three documents.
        if (held.m_Count % 3 != 0) {
            AddError(Error(CMPF_SOURCE, 9, SEVERITY_ERROR, NO_OFFSET, "folder '%s' holds %u XML document%s",
                           PackageFileInfo({folders[f], true}).m_Name.c_str(), unsigned(held.m_Count),
                           held.m_Count == 1 ? "" : "s"));
            ok = false;
        }
    }
    return ok;
}

bool MPAnalyzer::CreatePresentationDirectory(const std::string& name)
{
    const std::string path = m_Options->OutputDirectory() + "/" + name;
    if (!IsSafePackagePath(name)) {
        AddError(Error(FILE_SOURCE, 4, SEVERITY_ERROR, 0,
                       "Presentation directory path: %s (not created: the name leads out of the data directory)",
                       path.c_str()));
        return false;
    }
    if (!OutputDirectory::Make(path)) {
        OutputFile::CheckCreateFailure(path, errno);
        AddError(Error(FILE_SOURCE, 4, SEVERITY_ERROR, 0, "Presentation directory path: %s", path.c_str()));
        return false;
    }
    return true;
}

int MPAnalyzer::OpenMember(MPFileInfo& info)
{
    if (!IsSafePackagePath(info.m_Name)) {
        // The copy would be written, and a media copy later removed, outside
        // the data directory.
        AddError(Error(CMPF_SOURCE, 10, SEVERITY_ERROR, info.m_Offset,
                       "member name '%s' leads out of the data directory; it is not extracted", info.m_Name.c_str()));
        return -1;
    }
    m_Options->SetFilename(m_PackageFileName.c_str());
    std::string reason;
    uint64_t packageSize = 0;
    const int package = OpenRegularFile(m_PackageFileName, reason, &packageSize);
    // No descriptor left is a want of the run's, not a fault of the member.
    BitReader::CheckOpenFailure(m_PackageFileName, reason);
    if (package < 0) {
        info.m_Failure = PathFailure(m_PackageFileName, reason);
        Console::PrintError("Error: %s\n", info.m_Failure.c_str());
        return -1;
    }
    if (info.m_Offset > packageSize || info.m_Size > packageSize - info.m_Offset) {
        ::close(package);
        // The member lay inside the package as it was read.
        if (packageSize < m_MappedPackageSize)
            BitReader::InputChangedFailure(m_PackageFileName);
        info.m_Failure = READ_FAILURE;
        Console::PrintError("Error: %s\n", READ_FAILURE);
        return -1;
    }
    info.m_ExtractedPath = m_Options->OutputDirectory() + "/" + info.m_Name;
    return package;
}

void MPAnalyzer::ReadMember(const MPFileInfo& info, int package, OutputFile* copy, uint32_t& crc)
{
    // The member's bytes are read with positioned reads into one fixed
    // buffer, which costs what a plain copy of the file costs. Mapping the
    // package and copying out of the mapping costs several times that for a
    // member of gigabytes (a page fault every few pages). Only the member's
    // own range is ever read.
    ::posix_fadvise(package, off_t(info.m_Offset), off_t(info.m_Size), POSIX_FADV_SEQUENTIAL);
    // A copy is of the bytes its digest names: the end check reads them
    // again where the package's state cannot vouch for them.
    if (copy && m_CopiedMembers.empty() && !InputDigest::TakeState(package, m_PackageState))
        BitReader::InputReadFailure(m_PackageFileName, errno);
    // Only a copy is vouched for by a digest of its own.
    std::optional<Sha1Digest> digest;
    if (copy)
        digest.emplace();
    std::vector<uint8_t> buffer(EXTRACTION_CHUNK);
    const CRC32& table = CRC32::Instance();
    crc = 0xFFFFFFFF;
    uint64_t left = info.m_Size;
    int lastPercent = -1;
    while (left > 0) {
        const size_t chunk = size_t(left < EXTRACTION_CHUNK ? left : EXTRACTION_CHUNK);
        const uint64_t position = info.m_Offset + (info.m_Size - left);
        errno = 0;
        // The member lay inside the package when it was opened: the
        // package was cut since, or could not be read.
        if (ReadAt(package, buffer.data(), chunk, position) != chunk)
            BitReader::ShortReadFailure(m_PackageFileName, errno);
        if (m_Options->m_ComputeMPCrc) {
            for (size_t i = 0; i < chunk; ++i)
                crc = table.GetTableValue(crc, buffer[i]);
        }
        if (copy) {
            if (!digest->Update(buffer.data(), chunk))
                digest->Fail();
            if (std::fwrite(buffer.data(), 1, chunk, copy->File()) != chunk)
                copy->Fail(errno);
        }
        left -= chunk;
        const int percent = int((info.m_Size - left) * 100 / info.m_Size);
        if (percent > lastPercent || percent >= 100) {
            Console::Print("  Extracting file (%d%% complete)\r", percent);
            Console::Flush();
            lastPercent = percent;
        }
    }
    Console::Print("\n");
    Console::Flush();
    crc = ~crc;
    if (copy) {
        CopiedMember copied{info.m_Offset, info.m_Size, {}};
        if (!digest->Final(copied.m_Sum))
            digest->Fail();
        m_CopiedMembers.push_back(copied);
    }
}

void MPAnalyzer::CheckCopiedMembers()
{
    std::string reason;
    const int package = OpenRegularFile(m_PackageFileName, reason);
    InputDigest::FileState now;
    // A package shorter than it was when its directory was read, or
    // another file under its name (even a copy of the same bytes), is no
    // longer the package the findings are of, whatever was copied of it.
    if (package < 0 || !InputDigest::TakeState(package, now) || now.m_Size < m_MappedPackageSize ||
        now.m_Device != m_OpenedPackage.m_Device || now.m_Inode != m_OpenedPackage.m_Inode) {
        if (package >= 0)
            ::close(package);
        BitReader::InputChangedFailure(m_PackageFileName);
    }
    if (!m_CopiedMembers.empty() && !InputDigest::StateVouches(m_PackageState, now)) {
        // Another file in the package's place holds other bytes, whatever
        // they are.
        const bool same = now.m_Device == m_PackageState.m_Device && now.m_Inode == m_PackageState.m_Inode;
        for (const CopiedMember& member : m_CopiedMembers) {
            uint8_t again[InputDigest::SIZE];
            if (same)
                InputDigest::HashAgain(package, member.m_Offset, member.m_Size, m_PackageFileName, again);
            if (!same || std::memcmp(again, member.m_Sum, sizeof again) != 0) {
                ::close(package);
                BitReader::InputChangedFailure(m_PackageFileName);
            }
        }
    }
    ::close(package);
}

bool MPAnalyzer::CrcMatches(MPFileInfo& info, uint32_t crc)
{
    if (!m_Options->m_ComputeMPCrc || crc == info.m_CRC)
        return true;
    info.m_Failure = "its CRC is not the one the archive stores";
    AddError(Error(CMPF_SOURCE, 6, SEVERITY_ERROR, info.m_Offset, "CRC[stored] (%08X) != CRC[calculated] (%08X)",
                   info.m_CRC, crc));
    Console::PrintError("CRC Error: stored (calculated) - 0x%8x (0x%8x)\n", info.m_CRC, crc);
    return false;
}

void MPAnalyzer::NoteCopyFailure(MPFileInfo& info, int error)
{
    info.m_Failure = "could not create output file: " + info.m_ExtractedPath;
    OutputFile::ReportCreateFailure(info.m_ExtractedPath, error);
}

bool MPAnalyzer::ExtractFile(MPFileInfo& info)
{
    info.m_Extracted = false;
    const int package = OpenMember(info);
    if (package < 0)
        return false;
    OutputFile copy(info.m_ExtractedPath);
    // Without a descriptor no member can be copied or analysed: the run
    // fails rather than skip it.
    OutputFile::CheckCreateFailure(info.m_ExtractedPath, copy.OpenError());
    if (!copy.IsOpen()) {
        NoteCopyFailure(info, copy.OpenError());
        ::close(package);
        return false;
    }

    // A copy cut short by a failed write or read ends the run, as every
    // output of the container analysis does, and is not left behind.
    uint32_t crc = 0;
    ReadMember(info, package, &copy, crc);
    ::close(package);
    copy.FinishCopy();
    info.m_Copied = true;
    m_Options->SetFilename(info.m_ExtractedPath.c_str());
    info.m_Extracted = CrcMatches(info, crc);
    return info.m_Extracted;
}

int MPAnalyzer::OpenMemberInPlace(MPFileInfo& info)
{
    const int package = OpenMember(info);
    if (package < 0)
        return -1;
    // The analysis still names the member by the path of its copy: its
    // report, box maps and data directory are named after it. And it runs
    // only where that copy could be written, so that a member whose folder
    // the data directory lacks keeps the finding it had.
    OutputFile probe(info.m_ExtractedPath);
    OutputFile::CheckCreateFailure(info.m_ExtractedPath, probe.OpenError());
    if (!probe.IsOpen()) {
        NoteCopyFailure(info, probe.OpenError());
        ::close(package);
        return -1;
    }
    probe.Discard();
    if (m_Options->m_ComputeMPCrc) {
        // A member whose bytes are not what the archive says is not analysed.
        uint32_t crc = 0;
        ReadMember(info, package, nullptr, crc);
        if (!CrcMatches(info, crc)) {
            ::close(package);
            return -1;
        }
    }
    m_Options->SetFilename(info.m_ExtractedPath.c_str());
    m_Options->ReadOpenFileRange(info.m_ExtractedPath, package, info.m_Offset, info.m_Size);
    return package;
}

bool MPAnalyzer::ValidatePackageXmlFiles()
{
    XmlAnalyzer xml(nullptr, m_Options->SchemaDirectory().c_str());
    Console::Print("Verifying MP XML files...\n");
    Console::Flush();

    // The table of contents comes first; its copy is what is verified.
    std::string tocPath;
    bool tocCopied = false;
    for (size_t i = 0; i < m_PackageFiles.size(); ++i) {
        MPFileInfo info = PackageFileInfo(m_PackageFiles[i]);
        if (info.m_Size != 0)
            ExtractFile(info);
        else
            CreatePresentationDirectory(info.m_Name);
        if (i == 0) {
            tocPath = info.m_ExtractedPath;
            tocCopied = info.m_Copied;
        }
    }

    // The copies are read where they were written, through the directories
    // the run holds. A table of contents that could not be copied is looked
    // for by its path, and its finding says that it cannot be opened.
    Console::Print("  Verifying TableOfContents.xml\n");
    Console::Flush();
    xml.ReadWrittenDocuments(tocCopied);
    bool result = xml.ValidateTableOfContentsFile(tocPath.c_str(), m_TableOfContentsInfo);
    CaptureXMLErrors(xml.m_ErrorHandler.Errors(), "TableOfContents", TOP_LEVEL_TAG);
    // The documents of the presentations that it names are there: it
    // verified that they were extracted.
    xml.ReadWrittenDocuments(true);

    const std::string& md = m_Options->SchemaMdName();
    const std::string& mddece = m_Options->SchemaMddeceName();
    for (const PresentationReference* reference : m_TableOfContentsInfo->m_PresentationReferences) {
        const std::string tag = URIString::PercentEncode(reference->m_ContentId);
        Console::Print("  Verifying presentation %s XML files...\n", tag.c_str());

        const std::string metadataPath = m_Options->OutputDirectory() + reference->m_DescriptiveMetadata;
        const std::string metadataName = FileNamePart(metadataPath);
        Console::Print("    Verifying: %s\n", PrintableName(metadataName).c_str());
        Console::Flush();
        // Freed too where a failure ends the run inside the validation.
        std::unique_ptr<Presentation> presentation(new Presentation);
        presentation->m_MetadataPath = metadataPath;
        if (xml.ValidateMovieMetadataFile(metadataPath.c_str(), md.c_str(), mddece.c_str(),
                                          &presentation->m_TrackIdentifiers, reference->m_ContentId,
                                          m_TableOfContentsInfo->m_Source)) {
            for (const TrackIdentifier* identifier : presentation->m_TrackIdentifiers) {
                MPFileInfo member;
                const std::string name = MemberName(*identifier);
                if (!MemberInfo(name, member))
                    xml.m_ErrorHandler.m_Errors.push_back(Error(CMPF_SOURCE, 26, SEVERITY_WARNING, 0, "%s", name.c_str()));
            }
            m_Presentations.push_back(presentation.get());
            presentation.release();
        } else {
            result = false;
        }
        CaptureXMLErrors(xml.m_ErrorHandler.Errors(), metadataName, tag);

        const std::string presentationPath = m_Options->OutputDirectory() + reference->m_LocalSource;
        const std::string presentationName = FileNamePart(presentationPath);
        Console::Print("    Verifying: %s\n", PrintableName(presentationName).c_str());
        Console::Flush();
        if (!xml.ValidatePresentationFile(presentationPath.c_str()))
            result = false;
        CaptureXMLErrors(xml.m_ErrorHandler.Errors(), presentationName, tag);
    }
    Console::Print("\n");
    Console::Flush();
    CreateResultsXmlSchema();
    return result;
}

void MPAnalyzer::AnalyzeMediaFiles()
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    for (const Presentation* presentation : m_Presentations) {
        registry.m_PresentationMediaIndex = 0;
        m_PresentationMetadata = std::make_unique<RequiredMetadataRecord>(true);
        for (const TrackIdentifier* identifier : presentation->m_TrackIdentifiers) {
            registry.Reset();
            registry.m_ExpectedAssetId = identifier->m_Identifier;
            const std::string name = MemberName(*identifier);
            switch (identifier->m_TrackKind) {
            case KIND_VIDEO:
                AnalyzeMediaFile(name, presentation->m_MetadataPath, true);
                break;
            case KIND_AUDIO:
                AnalyzeMediaFile(name, presentation->m_MetadataPath, false);
                break;
            case KIND_SUBTITLE:
                // The analysis of the subtitle file reads the description
                // file that the video file's analysis wrote.
                m_Options->m_VideoDetailFile = identifier->m_VideoDetailsFile;
                AnalyzeMediaFile(name, presentation->m_MetadataPath, false);
                m_Options->m_VideoDetailFile.clear();
                break;
            default:
                continue;
            }
            ++registry.m_PresentationMediaIndex;
        }
    }
    m_PresentationMetadata.reset();
}

void MPAnalyzer::AnalyzeMediaFile(const std::string& name, const std::string& metadataPath, bool writeSubtitleMetadata)
{
    MPFileInfo member;
    if (!MemberInfo(name, member))
        return;
    const auto first = m_FirstMediaFile.find(name);
    if (first != m_FirstMediaFile.end() && m_MediaFiles[first->second]->m_Analyzed)
        return;
    bool media = false;
    for (const std::string& extension : m_MediaExtensions)
        media = media || CheckFileExtension(name, extension);
    if (!media)
        return;

    // The directories of this member's outputs are held while they are
    // made, not through the rest of the package.
    const OutputDirectory::Scope held;
    MPFileInfo* info = new MPFileInfo(member);
    m_MediaFiles.push_back(info);
    m_FirstMediaFile.emplace(name, m_MediaFiles.size() - 1);
    Console::Print("Analyzing: %s\n  offset: 0x%" PRIx64 " (%" PRIu64 ")\n    size: 0x%" PRIx64 " (%" PRIu64 ")\n",
                   PrintableName(name).c_str(), info->m_Offset, info->m_Offset, info->m_Size, info->m_Size);
    Console::Flush();

    // A member with data is analysed where it lies in the package, through a
    // reader of its own bytes: a copy of gigabytes costs more than the whole
    // analysis. An empty member is extracted as before: what it meets on the
    // way decides its findings.
    const bool inPlace = info->m_Size != 0;
    const int package = inPlace ? OpenMemberInPlace(*info) : -1;
    // Whatever stops the analysis of this file, its findings close in its
    // own section, so they reach the report and the totals.
    const bool readable = inPlace ? package >= 0 : ExtractFile(*info);
    // A copy is read where it was written, through the directory the run
    // holds, whatever its path leads to by now.
    const ClosedFile copy{readable && !inPlace ? OutputFile::ReadBack(info->m_ExtractedPath) : -1};
    if (copy.m_File >= 0)
        m_Options->ReadOpenFile(info->m_ExtractedPath, copy.m_File);
    if (!readable) {
        Console::PrintError("Error: failed to extract file [%s]\n", PrintableName(name).c_str());
        if (IsSafePackagePath(name))
            AddError(Error(CMPF_SOURCE, 10, SEVERITY_ERROR, NO_OFFSET, info->m_Failure.empty() ? nullptr : "%s",
                           info->m_Failure.c_str()));
        if (!info->m_ExtractedPath.empty())
            OutputDirectory::RemoveFile(info->m_ExtractedPath);
    } else if (!m_Options->CreateActiveBitReader(true)) {
        if (info->m_Extracted)
            OutputDirectory::RemoveFile(info->m_ExtractedPath);
        Console::PrintError("Error: failed to create a bit reader for [%s]: %s\n", PrintableName(name).c_str(),
                            m_Options->OpenFailureReason().c_str());
        AddError(Error(CMPF_SOURCE, 11, SEVERITY_ERROR, NO_OFFSET, nullptr));
    } else {
        FileProperties::GlobalFileProperties().m_IsPackageMediaFile = true;
        m_MediaAnalyzer = new CFFAnalyzer(*m_Options, metadataPath, writeSubtitleMetadata);
        m_MediaAnalyzer->ShareRequiredMetadata(m_PresentationMetadata.get());
        m_MediaAnalyzer->Analyze();
        info->m_Analyzed = true;
        // The console lists each finding of the section where it is verbose.
        if (ConfigOptions::GlobalConfigOptions().m_Verbose)
            CaptureParsableErrors(m_MediaAnalyzer);
        else
            CountMemberFindings(m_MediaAnalyzer);
        delete m_MediaAnalyzer;
        m_MediaAnalyzer = nullptr;
        if (info->m_Extracted)
            OutputDirectory::RemoveFile(info->m_ExtractedPath);
    }
    if (package >= 0 || copy.m_File >= 0)
        m_Options->ReadOpenFile(info->m_ExtractedPath, -1);
    if (package >= 0)
        ::close(package);
    // The findings of a member analysed are listed in its own report; those
    // of one that was not, only here.
    m_MediaSections.push_back(CloseSection(name, !info->m_Analyzed));
}
