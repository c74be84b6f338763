#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/Analyzer.h"
#include "core/Error.h"
#include "core/InputDigest.h"
#include "core/OutputFile.h"

class CFFAnalyzer;
class RequiredMetadataRecord;
class ZipContainer;
struct TableOfContentsInfo;
struct TrackIdentifier;

// The media package mode (-j): verifies one package, a ZIP archive of stored
// members with the extension "uvz". It reads and verifies the archive
// structure, checks the required members, extracts the XML members into its
// data directory and validates the table of contents and every presentation's
// movie metadata and presentation documents, then runs, one at a time, a
// fresh container analysis on each media file the movie metadata names,
// reading it where it lies in the package (an empty member is extracted and
// its copy removed). Findings are gathered in named sections, each printed
// when it closes and written into the package report.
//
// Names from the package are joined to the data directory only when they stay
// inside it: nothing is ever written or removed elsewhere.
class MPAnalyzer : public Analyzer {
public:
    // One member of the package.
    struct MPFileInfo {
        std::string m_Name;
        // The copy's path; a member analysed in place is read under it.
        std::string m_ExtractedPath;
        uint64_t m_Offset = 0;
        uint64_t m_Size = 0;
        uint32_t m_CRC = 0;
        bool m_Extracted = false;
        // A copy was written, whether or not its CRC matched.
        bool m_Copied = false;
        bool m_Analyzed = false;
        // Why the member could not be read or extracted, as the console
        // tells it: the text of its finding.
        std::string m_Failure;
    };

    // One section of findings, with its counts and summaries.
    struct MPErrors {
        std::string m_Name;
        bool m_ListFindings = false;
        uint32_t m_ErrorCount = 0;
        uint32_t m_WarningCount = 0;
        std::vector<Error> m_Errors;
        ErrorCountMap m_ErrorSummary;
        ErrorCountMap m_WarningSummary;
    };

    // A presentation whose movie metadata validated; owns its track identifiers.
    struct Presentation {
        Presentation() = default;
        ~Presentation();
        Presentation(const Presentation&) = delete;
        Presentation& operator=(const Presentation&) = delete;

        std::string m_MetadataPath;
        std::vector<TrackIdentifier*> m_TrackIdentifiers;
    };

    explicit MPAnalyzer(ConfigOptions& options);
    ~MPAnalyzer() override;

    bool Parse() override { return true; }
    int Analyze() override;

    bool ParsePackageFile();
    bool CheckPackageContents();
    bool ValidatePackageXmlFiles();
    void AnalyzeMediaFiles();
    void AnalyzeMediaFile(const std::string& name, const std::string& metadataPath, bool writeSubtitleMetadata);
    bool ExtractFile(MPFileInfo& info);
    bool CreatePresentationDirectory(const std::string& name);

    // Copies the findings into the analyzer's own list, uncounted (they were
    // counted where they were raised).
    void CaptureErrors(const std::vector<Error>& errors);
    void CaptureParsableErrors(Parsable* parsable);
    // Closes an XML section: the XML analyzer's findings are added (and
    // counted), then the section is filed under the presentation tag.
    void CaptureXMLErrors(const std::vector<Error>& errors, const std::string& name, const std::string& tag);

    // The package report.
    void CreateResultsXmlHeader();
    void CreateResultsXmlSchema();
    // The archive structure's own section, when it has findings.
    void CreateResultsXmlPackageSection();
    void CreateResultsXmlPackageErrors();
    void CreateResultsXmlMediaErrors();
    void CreateResultsXmlErrors(std::string name, ErrorCountMap& warnings, ErrorCountMap& errors, bool listFindings,
                                unsigned indent);
    void CreateResultsXmlFooter();

    // The report's path for this package: the data directory, the report
    // name, "_" and the package's base name with "xml" for its extension; a
    // path over 250 characters loses characters of that base name, never of
    // the directory.
    std::string ReportPath() const;

    uint32_t m_TotalErrorCount = 0;
    uint32_t m_TotalWarningCount = 0;
    std::string m_PackageFileName;
    std::string m_PackageExtension;
    std::string m_ReportName = "MPReport";
    std::vector<std::string> m_PackageExtensions = {"uvz"};
    std::vector<std::string> m_MediaExtensions = {"uvu", "uva", "uvt", "uvv"};
    CFFAnalyzer* m_MediaAnalyzer = nullptr;
    ZipContainer* m_ZipContainer = nullptr;
    MPErrors* m_PackageSection = nullptr;
    bool m_HasCopyManifest = false;
    TableOfContentsInfo* m_TableOfContentsInfo = nullptr;
    // The members to extract and the folders to create, by the archive's
    // member index: the table of contents, the copy manifest, then each
    // presentation folder and its XML documents. A folder is created by its
    // name without its last separator.
    struct PackageFile {
        size_t m_Member;
        bool m_Folder;
    };
    std::vector<PackageFile> m_PackageFiles;
    std::vector<Presentation*> m_Presentations;
    std::map<std::string, std::vector<MPErrors*>> m_PresentationSections;
    std::vector<MPFileInfo*> m_MediaFiles;
    // Where in m_MediaFiles each name was first met: a package of thousands
    // of media files asked, for each, whether it was analysed already.
    std::unordered_map<std::string, size_t> m_FirstMediaFile;
    std::vector<MPErrors*> m_MediaSections;
    // The movie metadata of the presentation whose media files are being
    // analysed, as the required metadata of each: read once, by the first
    // file that gets to it, its own findings listed in that file's report.
    std::unique_ptr<RequiredMetadataRecord> m_PresentationMetadata;
    // The report, written under a name of its own until it is whole, and
    // its stream.
    OutputFile m_ReportFile;
    std::ostream& m_Report = m_ReportFile.Stream();
    // The report's path, taken when it is opened.
    std::string m_ReportPath;
    // The package's size when it was mapped: a package shorter than that
    // was cut under the analysis.
    uint64_t m_MappedPackageSize = 0;
    // The members copied out of the package, as the copies hold them, and
    // the package's state before the first of them was read: what the end
    // check reads again when the package's state no longer vouches for them.
    struct CopiedMember {
        uint64_t m_Offset;
        uint64_t m_Size;
        uint8_t m_Sum[InputDigest::SIZE];
    };
    std::vector<CopiedMember> m_CopiedMembers;
    InputDigest::FileState m_PackageState;
    // The package as it was opened, whose name the end check finds leading
    // to it still.
    InputDigest::FileState m_OpenedPackage;

    static constexpr size_t EXTRACTION_CHUNK = 131072;
    static constexpr size_t MAX_REPORT_PATH = 250;
    // Folder-to-document name comparisons a package may take, counted as
    // matching each folder name against the documents one after the other
    // until three hold it would take them (a package of a thousand
    // presentations takes some 1.5 million). The matching itself reads the
    // names once; the count keeps refusing the packages it refused.
    static constexpr uint64_t MAX_FOLDER_COMPARISONS = uint64_t(1) << 24;

private:
    // Steps 2 to 5 of closing a section: print, count, move the findings.
    MPErrors* CloseSection(const std::string& name, bool listFindings);
    // Counts the findings of an analysed member into the summaries of its
    // section, after the package's own findings raised so far, where they
    // are (a long file's wait in its spool) rather than copying them: the
    // member's report lists them, its section only counts them, and a
    // member of millions of findings held them all in memory again.
    void CountMemberFindings(Parsable* member);
    // The summaries counted so far of the section being made, and the
    // package's own findings counted in them.
    struct CountedSection {
        ErrorCountMap m_ErrorSummary;
        ErrorCountMap m_WarningSummary;
        std::vector<Error> m_Errors;
    };
    CountedSection m_CountedSection;
    // Puts a section's counts and findings where the block writer reads them.
    void WriteSectionBlock(MPErrors& section, bool listFindings, unsigned indent);
    // The package opened for reading one member, checked to hold the
    // member's bytes, and the path of the member's copy formed; -1 (with
    // the finding or the message) when the member cannot be read.
    int OpenMember(MPFileInfo& info);
    // Reads the member's bytes once, into `copy` when it is given, with the
    // CRC-32 when CRC checking is on. A read that fails, or a package cut
    // short under it, ends the run.
    void ReadMember(const MPFileInfo& info, int package, OutputFile* copy, uint32_t& crc);
    // True unless CRC checking is on and the CRC differs (then a finding).
    bool CrcMatches(MPFileInfo& info, uint32_t crc);
    // The member's copy (or the probe of where it would go) cannot be
    // created (`error` the reason): said on the console and kept as the
    // member's failure.
    void NoteCopyFailure(MPFileInfo& info, int error);
    // The end check of the package: ends the run when it is shorter than
    // it was, its name leads to another file than the one opened, or the
    // members copied out of it are no longer what it holds.
    void CheckCopiedMembers();
    // Makes the options' reader of the member's copy path read the member's
    // bytes in the package: the package's descriptor, the caller's to close
    // after forgetting it (ReadOpenFileRange with -1), or -1 where the member
    // could not have been extracted.
    int OpenMemberInPlace(MPFileInfo& info);
    // The member's record, as the archive gives it; false when it is none.
    bool MemberInfo(const std::string& name, MPFileInfo& info) const;
    // The record of the member or folder a package file is.
    MPFileInfo PackageFileInfo(const PackageFile& file) const;
    void PrintFindingsAndFail();
};
