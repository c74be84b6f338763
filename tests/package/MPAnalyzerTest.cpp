// Whole runs of the package mode (-j) on packages made by the test writer:
// the road of a package from its archive to the report, and the packages it
// must refuse or survive.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "package/MPAnalyzer.h"
#include "support/NamesBelow.h"
#include "support/PackageFixture.h"
#include "support/ReportTotals.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/Sha1.h"
#include "support/SubtitleFrameRates.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/VerifierOutput.h"
#include "support/ZipWriter.h"

namespace {

std::vector<std::string> Entries(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(directory.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

struct PackageRun {
    test::ProcessResult run;
    std::string dataDirectory;  // empty when the run made none
    std::string report;
};

std::string SampleMedia()
{
    const std::vector<uint8_t> bytes = test::BuildSampleContainer();
    return std::string(bytes.begin(), bytes.end());
}

// The sample container followed by a 'free' box: a media file of `size`
// bytes or a little more.
std::string PaddedSampleMedia(size_t size)
{
    std::string media = SampleMedia();
    const size_t pad = size > media.size() + 8 ? size - media.size() : 8;
    const uint32_t boxSize = uint32_t(pad);
    media += std::string{char(boxSize >> 24), char(boxSize >> 16), char(boxSize >> 8), char(boxSize), 'f', 'r', 'e', 'e'};
    media += std::string(pad - 8, '\0');
    return media;
}

// The data directory a media file's own analysis made inside the package's:
// named by the time and the media file's name without its extension.
std::string MediaDataDirectory(const std::string& packageDirectory, const std::string& baseName)
{
    for (const std::string& entry : Entries(packageDirectory)) {
        if (entry.size() > baseName.size() && entry.compare(entry.size() - baseName.size(), baseName.size(), baseName) == 0)
            return packageDirectory + "/" + entry;
    }
    return std::string();
}

// The value of attribute `name` of the first element that has it.
std::string AttributeValue(const std::string& text, const std::string& name)
{
    const size_t at = text.find(" " + name + "=\"");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + name.size() + 3;
    return text.substr(start, text.find('"', start) - start);
}

class MPAnalyzerTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::WritePackageSchemas(m_Schemas.Path());
        ::mkdir(m_Work.File("out").c_str(), 0777);
    }

    // Writes the package and runs the verifier on it.
    // A file-size limit (in blocks of 512 bytes) other than 0 applies to
    // every file the run writes.
    PackageRun Run(const test::ZipWriter& zip, const std::string& name = "pkg.uvz",
                   std::vector<std::string> options = {"-n"}, unsigned fileSizeLimit = 0)
    {
        const std::vector<uint8_t> bytes = zip.Build();
        return RunFile(m_Work.Write(name, bytes), options, fileSizeLimit);
    }

    PackageRun RunFile(const std::string& path, std::vector<std::string> options = {"-n"}, unsigned fileSizeLimit = 0)
    {
        PackageRun result;
        const std::string out = m_Work.File("out");
        for (const std::string& entry : Entries(out))
            std::filesystem::remove_all(out + "/" + entry);
        options.insert(options.end(), {"-j", "-m", m_Schemas.Path(), "-o", out, path});
        result.run = fileSizeLimit ? test::RunVerifierWithFileSizeLimit(fileSizeLimit, options) : test::RunVerifier(options);
        for (const std::string& entry : Entries(out)) {
            result.dataDirectory = out + "/" + entry;
            for (const std::string& file : Entries(result.dataDirectory)) {
                if (file.compare(0, 9, "MPReport_") == 0)
                    result.report = test::TempDir::Read(result.dataDirectory + "/" + file);
            }
        }
        return result;
    }

    static void AddLayout(test::ZipWriter& zip, const test::PackageLayout& layout, const std::string& media)
    {
        for (const auto& [name, text] : layout.Documents())
            zip.Add(name, text);
        for (size_t i = 0; i < layout.tracks.size(); ++i)
            zip.Add(layout.MediaName(i), media);
    }

    // The schemas the subtitle checks read, beside the package schemas.
    void WriteSubtitleSchemas()
    {
        test::WriteTimedTextSchemas(m_Schemas.Path());
        test::WriteTextFile(m_Schemas.File("video-details-schema.xsd"),
                            test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/video-details-schema.xsd"));
    }

    test::TempDir m_Schemas;
    test::TempDir m_Work;
};

TEST_F(MPAnalyzerTest, PackageIsVerifiedEndToEnd)
{
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
    test::ZipWriter zip;
    AddLayout(zip, layout, SampleMedia());
    const PackageRun r = Run(zip);
    const std::string& out = r.run.out;
    EXPECT_EQ(r.run.status, 0) << out << r.run.err;
    EXPECT_NE(out.find("Analyzing a MP file \""), std::string::npos);
    EXPECT_NE(out.find("Verifying MP XML files...\n"), std::string::npos);
    EXPECT_NE(out.find("  Verifying TableOfContents.xml\n"), std::string::npos);
    EXPECT_NE(out.find("  Verifying presentation " + layout.Folder() + " XML files...\n"), std::string::npos);
    EXPECT_NE(out.find("Analyzing: " + layout.MediaName(0) + "\n"), std::string::npos);
    EXPECT_NE(out.find("Analyzing: " + layout.MediaName(1) + "\n"), std::string::npos);
    EXPECT_NE(out.find("  Extracting file (100% complete)\r"), std::string::npos);
    unsigned errors = 0, warnings = 0;
    ASSERT_TRUE(test::PackageTotals(out, errors, warnings)) << out;

    // XML members stay, media copies go; each media file had its own analysis.
    ASSERT_FALSE(r.dataDirectory.empty());
    EXPECT_TRUE(Exists(r.dataDirectory + "/TableOfContents.xml"));
    EXPECT_TRUE(Exists(r.dataDirectory + "/" + layout.Folder() + "/MovieMetadata.xml"));
    EXPECT_FALSE(Exists(r.dataDirectory + "/" + layout.MediaName(0)));
    EXPECT_FALSE(Exists(r.dataDirectory + "/" + layout.MediaName(1)));

    // The report: well-formed, every section, the totals of the console.
    const test::MapNode root = test::LoadXml(r.dataDirectory + "/MPReport_pkg.xml");
    ASSERT_EQ(root.tag, "MPReport") << r.report;
    EXPECT_NE(r.report.find("<ZipContainerInfo>"), std::string::npos);
    EXPECT_NE(r.report.find(">ST-2053a-Media-Package-TableOfContents.xsd</Schema>"), std::string::npos);
    EXPECT_NE(r.report.find("<Media File=\"" + layout.MediaName(0) + "\">"), std::string::npos);
    EXPECT_NE(r.report.find("<Media File=\"" + layout.MediaName(1) + "\">"), std::string::npos);
    EXPECT_EQ(test::SumOfElements(r.report, "ErrorCount"), errors);
    EXPECT_EQ(test::SumOfElements(r.report, "WarningCount"), warnings);
}

TEST_F(MPAnalyzerTest, AnalysedMembersLeaveTheirCountsNotTheirFindings)
{
    // Each analysed member's findings are listed in its own report; the
    // package's section of it counts them and holds none of them: ten
    // members of millions of findings each (6.4 MB of empty boxes) held them
    // all in memory again until the package's report, 1.6 GiB.
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
    test::ZipWriter zip;
    AddLayout(zip, layout, SampleMedia());
    const std::vector<uint8_t> bytes = zip.Build();
    const std::string path = m_Work.Write("members.uvz", bytes);
    // The package's documents are looked up through the run's options.
    ConfigOptions& options = ConfigOptions::GlobalConfigOptions();
    struct Restored {
        ConfigOptions& options;
        const std::string filename, schemas, out;
        const bool package;
        ~Restored()
        {
            options.DeleteActiveBitReader();
            options.m_Filename = filename;
            options.m_SchemaDirectory = schemas;
            options.m_OutputDirectory = out;
            options.m_AnalyzeMPFile = package;
        }
    } restored{options, options.m_Filename, options.m_SchemaDirectory, options.m_OutputDirectory,
               options.m_AnalyzeMPFile};
    options.SetFilename(path.c_str());
    options.SetSchemaDirectory(m_Schemas.Path().c_str());
    options.m_OutputDirectory = m_Work.File("out");
    options.m_AnalyzeMPFile = true;
    ASSERT_TRUE(options.CreateActiveBitReader(false));
    MPAnalyzer analyzer(options);
    testing::internal::CaptureStdout();
    EXPECT_EQ(analyzer.Analyze(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(analyzer.m_MediaSections.size(), layout.tracks.size()) << out;
    for (const MPAnalyzer::MPErrors* section : analyzer.m_MediaSections) {
        SCOPED_TRACE(section->m_Name);
        uint64_t summarized = 0;
        for (const ErrorCountMap* summary : {&section->m_ErrorSummary, &section->m_WarningSummary})
            for (const auto& entry : *summary)
                summarized += entry.second;
        EXPECT_GT(section->m_ErrorCount, 0u);
        EXPECT_GE(summarized, uint64_t(section->m_ErrorCount) + section->m_WarningCount);
        EXPECT_EQ(section->m_Errors.size(), 0u);
    }
}

TEST_F(MPAnalyzerTest, PackagesThatCannotBeAnalysed)
{
    test::PackageLayout layout;
    test::ZipWriter good;
    AddLayout(good, layout, "");

    test::ZipWriter noToc;
    noToc.Add("other.xml", "<x/>");

    test::ZipWriter deflated;
    AddLayout(deflated, layout, "");
    test::ZipMember& m = deflated.Add("extra.xml", "xx");
    m.method = 8;

    test::ZipWriter incomplete;
    AddLayout(incomplete, layout, "");
    incomplete.Add("urn%3Adece%3Apid%3Aother/");
    incomplete.Add("urn%3Adece%3Apid%3Aother/Presentation.xml", "<x/>");

    // Thousands of folders and of documents none of them holds.
    test::ZipWriter crowded;
    AddLayout(crowded, layout, "");
    for (int i = 0; i < 4200; ++i) {
        crowded.Add("urn%3Adece%3Af" + std::to_string(i) + "/");
        crowded.Add("d" + std::to_string(i) + ".xml", "x");
    }

    const struct {
        const char* name;
        const test::ZipWriter& zip;
        std::string file;
        std::string finding;
    } cases[] = {
        {"wrong extension", good, "pkg.zip", "found extension [zip], extensions allowed are [uvz] "},
        {"no table of contents", noToc, "pkg.uvz", "Table-of-contents file not present"},
        {"deflated member", deflated, "pkg.uvz", "compression method != 0"},
        {"a folder without its three documents", incomplete, "pkg.uvz",
         "folder 'urn%3Adece%3Apid%3Aother' holds 1 XML document"},
        {"more folders and documents than can be matched", crowded, "pkg.uvz",
         "too many presentation folders and XML documents to match"},
    };
    for (const auto& c : cases) {
        const PackageRun r = Run(c.zip, c.file);
        EXPECT_EQ(r.run.status, 255) << c.name;
        EXPECT_NE(r.run.out.find(c.finding), std::string::npos) << c.name << "\n" << r.run.out;
        EXPECT_TRUE(r.dataDirectory.empty()) << c.name << ": no data directory";
    }
}

TEST_F(MPAnalyzerTest, NothingIsWrittenOutsideTheDataDirectory)
{
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    test::ZipWriter zip;
    // A document of the folder and the media file, both named to climb out.
    const std::string climbingXml = layout.Folder() + "/../../../escaped.xml";
    const std::string climbingMedia = "../" + test::PackageLayout::Encoded(layout.AssetId(0)) + ".uvv";
    std::vector<std::pair<std::string, std::string>> documents = layout.Documents();
    documents[4] = {climbingXml, "<x/>"};
    std::string movie = documents[3].second;
    movie.replace(movie.find("<Location>/") + 11, layout.MediaName(0).size(), climbingMedia);
    documents[3].second = movie;
    for (const auto& [name, text] : documents)
        zip.Add(name, text);
    zip.Add(climbingMedia, SampleMedia());

    const std::vector<std::string> before = Entries(m_Work.Path());
    const PackageRun r = Run(zip);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    std::vector<std::string> after = Entries(m_Work.Path());
    EXPECT_EQ(after.size(), before.size() + 1) << "only the package itself is new";
    EXPECT_EQ(Entries(m_Work.File("out")).size(), 1u) << "only the data directory";
    EXPECT_FALSE(Exists(m_Work.File("escaped.xml")));
    EXPECT_NE(r.run.out.find("member name '" + climbingXml + "' leads out of the data directory"), std::string::npos);
    EXPECT_NE(r.run.out.find("member name '" + climbingMedia + "' leads out of the data directory"), std::string::npos);
    EXPECT_NE(r.report.find("<Media File=\"" + climbingMedia + "\">"), std::string::npos) << r.report;
}

TEST_F(MPAnalyzerTest, FindingsOfMediaThatCannotBeAnalysedKeepTheirSection)
{
    // An empty media member cannot be analysed (inside a presentation folder
    // it is even taken for a folder of its own, so its extraction fails); it
    // is the last file, and its finding still reaches its section, the
    // report and the total.
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    zip.Add(layout.MediaName(0), SampleMedia());
    zip.Add(layout.MediaName(1), "");
    const PackageRun r = Run(zip);
    EXPECT_EQ(r.run.status, 0);
    const size_t section = r.report.find("<Media File=\"" + layout.MediaName(1) + "\">");
    ASSERT_NE(section, std::string::npos) << r.report;
    EXPECT_NE(r.report.find("<Error code=\"CMPF.10\"", section), std::string::npos) << r.report;
    unsigned errors = 0, warnings = 0;
    ASSERT_TRUE(test::PackageTotals(r.run.out, errors, warnings));
    EXPECT_EQ(test::SumOfElements(r.report, "ErrorCount"), errors);
}

// A media member that cannot be extracted has no report of its own: its
// section lists its findings, CMPF 10 with the reason the console gives, and
// counts what it lists.
TEST_F(MPAnalyzerTest, MediaThatCannotBeExtractedIsListedWithItsReason)
{
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    const std::string climbing = "../" + test::PackageLayout::Encoded(layout.AssetId(0)) + ".uvv";
    const struct {
        const char* name;
        std::string member;
        const char* reason;
    } cases[] = {
        {"data past the end of the package", layout.MediaName(0), "file read failure during extraction"},
        {"a name that leads out of the data directory", climbing,
         "leads out of the data directory; it is not extracted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> documents = layout.Documents();
        std::string& movie = documents[3].second;
        movie.replace(movie.find("<Location>/") + 11, layout.MediaName(0).size(), c.member);
        test::ZipWriter zip;
        for (const auto& [name, text] : documents)
            zip.Add(name, text);
        test::ZipMember& media = zip.Add(c.member, SampleMedia());
        if (c.member == layout.MediaName(0)) {
            media.sizesSet = true;
            media.compressedSize = 0;
            media.uncompressedSize = 0x7FFFFFF0;
        }
        const PackageRun r = Run(zip);
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        const std::string open = "<Media File=\"" + c.member + "\">";
        const size_t begin = r.report.find(open);
        ASSERT_NE(begin, std::string::npos) << r.report;
        const std::string section = r.report.substr(begin, r.report.find("</Media>", begin) - begin);
        const std::vector<test::ReportFinding> listed = test::ReportFindings(section);
        ASSERT_EQ(listed.size(), 1u) << section;
        EXPECT_EQ(listed[0].code, "CMPF.10");
        EXPECT_NE(listed[0].detail.find(c.reason), std::string::npos) << listed[0].detail;
        bool found = false;
        for (const test::CountedBlock& block : test::CountedBlocks(r.dataDirectory + "/MPReport_pkg.xml")) {
            if (block.element != "Media " + c.member)
                continue;
            found = true;
            EXPECT_EQ(block.counted, block.listed);
            EXPECT_EQ(block.counted.errors, 1u);
        }
        EXPECT_TRUE(found) << r.report;
    }
}

TEST_F(MPAnalyzerTest, CrcMismatchWhenCrcCheckingIsOn)
{
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    test::ZipMember& media = zip.Add(layout.MediaName(0), SampleMedia());
    media.crcSet = true;
    media.crc = 0x01020304;
    const std::string config = m_Work.Write("crc.config", "compute_smp_crc=1\n");

    const PackageRun off = Run(zip);
    EXPECT_EQ(off.run.out.find("CRC[stored]"), std::string::npos) << "no check without the setting";
    EXPECT_EQ(off.run.err.find("CRC Error"), std::string::npos);

    const PackageRun on = Run(zip, "pkg.uvz", {"-c", config});
    EXPECT_EQ(on.run.status, 0);
    EXPECT_NE(on.run.err.find("CRC Error: stored (calculated) - 0x 1020304 (0x"), std::string::npos) << on.run.err;
    const size_t section = on.report.find("<Media File=\"" + layout.MediaName(0) + "\">");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(on.report.find("<Error code=\"CMPF.6\"", section), std::string::npos);
    EXPECT_NE(on.report.find("<Error code=\"CMPF.10\"", section), std::string::npos);
}

TEST_F(MPAnalyzerTest, DocumentFindingsAreListedUnderTheirPresentation)
{
    // The movie metadata names a media file the package lacks: a warning in
    // the movie metadata's section; the presentation document, without
    // findings, gets no section, and no media file is analysed.
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    const PackageRun r = Run(zip);
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    const size_t presentation = r.report.find("<Presentation tag=\"" + layout.Folder() + "\">");
    ASSERT_NE(presentation, std::string::npos) << r.report;
    const size_t section = r.report.find("<Media File=\"MovieMetadata.xml\">", presentation);
    ASSERT_NE(section, std::string::npos) << r.report;
    EXPECT_NE(r.report.find("error_code=\"CMPF.26\"", section), std::string::npos) << r.report;
    EXPECT_NE(r.report.find(layout.MediaName(0), section), std::string::npos);
    EXPECT_EQ(r.report.find("<Media File=\"Presentation.xml\">"), std::string::npos);
    EXPECT_EQ(r.report.find("<Media File=\"" + layout.MediaName(0) + "\">"), std::string::npos);
    EXPECT_EQ(r.run.out.find("Analyzing: "), std::string::npos);
}

TEST_F(MPAnalyzerTest, ReportValuesAreEscaped)
{
    test::PackageLayout layout;
    test::ZipWriter zip;
    std::vector<std::pair<std::string, std::string>> documents = layout.Documents();
    documents.insert(documents.begin() + 2, {layout.Folder() + "/a&b<c>.xml", "<x/>"});
    for (const auto& [name, text] : documents)
        zip.Add(name, text);
    const PackageRun r = Run(zip);
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_NE(r.report.find("a&amp;b&lt;c&gt;.xml"), std::string::npos) << r.report;
    EXPECT_EQ(test::LoadXml(r.dataDirectory + "/MPReport_pkg.xml").tag, "MPReport") << r.report;
}

TEST_F(MPAnalyzerTest, SubtitleAnalysisReadsTheDescriptionTheVideoAnalysisWrote)
{
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}, {"Subtitle", "uvt", "Text"}};
    test::ZipWriter zip;
    AddLayout(zip, layout, SampleMedia());
    const PackageRun r = Run(zip);
    EXPECT_EQ(r.run.status, 0);
    const std::string description = r.dataDirectory + "/" + layout.Folder() + "/" +
                                    test::PackageLayout::Encoded(layout.AssetId(1)) + "-stmd.xml";
    ASSERT_TRUE(Exists(description)) << r.run.out;
    const std::string text = test::TempDir::Read(description);
    EXPECT_NE(text.find("<Format>Text</Format>"), std::string::npos) << text;
    // The subtitle file was analysed with the description as its video details.
    EXPECT_EQ(r.run.out.find("cannot be processed without a video detail file"), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find("Analyzing: " + layout.MediaName(1)), std::string::npos);
}

// The movie metadata is the required metadata of every media file of its
// presentation. Its own findings (a schema diagnostic, the missing
// RequiredImages) are listed once, in the report of the first file; each
// file still gets the checks of the document against itself (the video
// codec named against its sample entry, the MPEG profile against its
// sequence parameter set), the entry of its own track (the channels its
// report gives) and the content ID.
TEST_F(MPAnalyzerTest, PresentationMetadataFindingsAreListedOnce)
{
    test::PackageLayout layout;
    layout.metadataHead = "<ContentMetadata><DECEMediaProfile>cfhd</DECEMediaProfile>"
                          "<ContentID>urn:dece:cid:metadata-once</ContentID></ContentMetadata><Channels>two</Channels>";
    layout.tracks = {
        {"Video", "uvv", "",
         "<Encoding><CodecType>IANA:h265</CodecType><MPEGProfile>77</MPEGProfile></Encoding>"
         "<TrackReference>1</TrackReference>"},
        {"Audio", "uva", "", "<Channels>2</Channels><TrackReference>2</TrackReference>"},
        {"Audio", "uva", "", "<Channels>6</Channels><TrackReference>3</TrackReference>"},
        {"Video", "uvv", "", "<TrackReference>4</TrackReference>"},
    };
    test::SampleLayout secondVideo;
    secondVideo.trackId = 4;
    const std::vector<uint8_t> media[] = {
        test::BuildSampleContainer(),
        test::BuildSampleContainer(test::SoundLayout(2)),
        test::BuildSampleContainer(test::SoundLayout(3)),
        test::BuildSampleContainer(secondVideo),
    };
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    for (size_t i = 0; i < layout.tracks.size(); ++i)
        zip.Add(layout.MediaName(i), test::Text(media[i]));
    const PackageRun r = Run(zip);
    ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;

    // How many times each member's report lists each finding, and what it
    // says of the member's track.
    const struct {
        unsigned requiredImages;  // 'XML ' 4, of the document alone
        unsigned schema;          // 'XML ' 2, of the document alone
        unsigned codec;           // 'XML ' 6, the first video track's codec against the file's 'avc1'
        unsigned mpegProfile;     // 'XML ' 32, 77 against the file's Baseline
        const char* channels;     // of the track, as the metadata gives them
    } expected[] = {
        {1, 1, 1, 1, ""},
        {0, 0, 0, 0, " channels=\"2\""},
        {0, 0, 0, 0, " channels=\"6\""},
        {0, 0, 1, 1, ""},
    };
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        SCOPED_TRACE(layout.MediaName(i));
        const std::string directory =
            MediaDataDirectory(r.dataDirectory, test::PackageLayout::Encoded(layout.AssetId(i)));
        ASSERT_FALSE(directory.empty()) << r.run.out;
        const std::string report = test::TempDir::Read(directory + "/VerifierReport.xml");
        std::map<std::string, unsigned> listed;
        for (const test::ReportFinding& finding : test::ReportFindings(report))
            ++listed[finding.code];
        EXPECT_EQ(listed["XML .4"], expected[i].requiredImages);
        EXPECT_EQ(listed["XML .2"], expected[i].schema);
        EXPECT_EQ(listed["XML .6"], expected[i].codec);
        EXPECT_EQ(listed["XML .32"], expected[i].mpegProfile);
        EXPECT_NE(report.find("<MetadataContentID>urn:dece:cid:metadata-once</MetadataContentID>"), std::string::npos);
        const std::string track = "<Track id=\"" + std::to_string(i + 1) + "\"";
        const size_t at = report.find(track);
        ASSERT_NE(at, std::string::npos) << report;
        const std::string line = report.substr(at, report.find('\n', at) - at);
        EXPECT_EQ(line.find(" channels=") == std::string::npos, *expected[i].channels == '\0') << line;
        if (*expected[i].channels)
            EXPECT_NE(line.find(expected[i].channels), std::string::npos) << line;
    }
    unsigned errors = 0, warnings = 0;
    ASSERT_TRUE(test::PackageTotals(r.run.out, errors, warnings));
    EXPECT_EQ(test::SumOfElements(r.report, "ErrorCount"), errors);
}

// A stored media member is analysed where it lies in the package, with no
// copy of it written: under a file-size limit below the member's size the
// run still ends well. The analysis names the member as its copy was named
// (report, box map) and digests exactly the member's bytes.
TEST_F(MPAnalyzerTest, StoredMediaIsAnalysedWithoutACopy)
{
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}};
    const std::string media = PaddedSampleMedia(256 * 1024);
    test::ZipWriter zip;
    AddLayout(zip, layout, media);

    // 128 KiB: the documents, the reports and the box maps fit, a copy does not.
    const PackageRun r = Run(zip, "pkg.uvz", {"-n"}, 256);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    EXPECT_EQ(r.run.err.find("Failure to write output file"), std::string::npos) << r.run.err;
    ASSERT_FALSE(r.dataDirectory.empty());
    const std::string copy = r.dataDirectory + "/" + layout.MediaName(0);
    EXPECT_FALSE(Exists(copy));
    EXPECT_NE(r.run.out.find("Analysis complete. Found "), std::string::npos) << r.run.out;
    EXPECT_NE(r.report.find("<Media File=\"" + layout.MediaName(0) + "\">"), std::string::npos) << r.report;

    const std::string mediaDirectory =
        MediaDataDirectory(r.dataDirectory, test::PackageLayout::Encoded(layout.AssetId(0)));
    ASSERT_FALSE(mediaDirectory.empty()) << r.run.out;
    const std::string mediaReport = test::TempDir::Read(mediaDirectory + "/VerifierReport.xml");
    ASSERT_FALSE(mediaReport.empty()) << r.run.out;
    EXPECT_EQ(AttributeValue(mediaReport, "sourceFile"), copy);
    EXPECT_EQ(AttributeValue(mediaReport, "sourceSHA1"), test::Sha1Hex(media));
    const std::string boxMap = test::TempDir::Read(mediaDirectory + "/box_map.txt");
    EXPECT_EQ(boxMap.compare(0, boxMap.find('\n'), "Boxes contained within \"" + copy + "\""), 0) << boxMap;
}

// Media members whose sizes the archive gives wrong: one whose data would
// run past the package is not analysed (and nothing is read past the
// package's end); one whose local header disagrees with the central
// directory is analysed over the central directory's size, and its digest
// is that of its own bytes, not of the data descriptor behind them.
TEST_F(MPAnalyzerTest, MediaMembersWithSizesTheArchiveGivesWrong)
{
    const std::string media = SampleMedia();
    const struct {
        const char* name;
        void (*plant)(test::ZipMember&);
        bool analysed;
    } cases[] = {
        {"data past the end of the package",
         [](test::ZipMember& m) {
             m.sizesSet = true;
             m.compressedSize = 0;
             m.uncompressedSize = 0x7FFFFFF0;
         },
         false},
        {"local sizes zero, a data descriptor after the data",
         [](test::ZipMember& m) {
             m.flags = 8;
             m.dataDescriptor = true;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PackageLayout layout;
        layout.tracks = {{"Video", "uvv", ""}};
        test::ZipWriter zip;
        for (const auto& [name, text] : layout.Documents())
            zip.Add(name, text);
        c.plant(zip.Add(layout.MediaName(0), media));
        const PackageRun r = Run(zip);
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        const size_t section = r.report.find("<Media File=\"" + layout.MediaName(0) + "\">");
        ASSERT_NE(section, std::string::npos) << r.report;
        EXPECT_EQ(r.report.find("<Error code=\"CMPF.10\"", section) != std::string::npos, !c.analysed) << r.report;
        EXPECT_EQ(r.run.err.find("Error: file read failure during extraction\n") != std::string::npos, !c.analysed)
            << r.run.err;
        EXPECT_FALSE(Exists(r.dataDirectory + "/" + layout.MediaName(0)));
        const std::string mediaDirectory =
            MediaDataDirectory(r.dataDirectory, test::PackageLayout::Encoded(layout.AssetId(0)));
        if (!c.analysed) {
            EXPECT_TRUE(mediaDirectory.empty());
            continue;
        }
        ASSERT_FALSE(mediaDirectory.empty()) << r.run.out;
        const std::string mediaReport = test::TempDir::Read(mediaDirectory + "/VerifierReport.xml");
        EXPECT_EQ(AttributeValue(mediaReport, "sourceSHA1"), test::Sha1Hex(media)) << r.run.out;
    }
}

// The subtitle checks read each subtitle document (and its images) from a
// file of its own: those are still written out of the member analysed in
// place, into the subtitle file's data directory.
TEST_F(MPAnalyzerTest, SubtitleDocumentsOfAMemberAnalysedInPlaceAreStillWritten)
{
    WriteSubtitleSchemas();
    test::PackageLayout layout;
    const PackageRun r = Run(test::SubtitlePackage(test::SubtitleFrameRates().front(), layout), "pkg.uvz", {"-n", "-u"});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_FALSE(Exists(r.dataDirectory + "/" + layout.MediaName(1)));
    const std::string mediaDirectory =
        MediaDataDirectory(r.dataDirectory, test::PackageLayout::Encoded(layout.AssetId(1)));
    ASSERT_FALSE(mediaDirectory.empty()) << r.run.out;
    unsigned documents = 0;
    for (const std::string& file : Entries(mediaDirectory + "/subtitles")) {
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".ttml") == 0) {
            ++documents;
            const std::string path = mediaDirectory + "/subtitles/" + file;
            EXPECT_NE(test::TempDir::Read(path).find("<tt"), std::string::npos) << path;
            EXPECT_NE(r.run.out.find("Analyzing subtitle file " + path + "\n"), std::string::npos) << r.run.out;
        }
    }
    EXPECT_GT(documents, 0u) << r.run.out;
}

// A text subtitle track beside a video track of 24000/1001 or of 25 frames a
// second, with a document that declares that rate and counts frames by it:
// the subtitle checks take the rate the video's sequence parameter set gives,
// as the container mode does, and find the document's frames right.
TEST_F(MPAnalyzerTest, SubtitlesAreCheckedAtTheFrameRateOfTheVideo)
{
    WriteSubtitleSchemas();
    for (const test::SubtitleFrameRate& rate : test::SubtitleFrameRates()) {
        SCOPED_TRACE(rate.name);
        test::PackageLayout layout;
        const PackageRun r = Run(test::SubtitlePackage(rate, layout), "pkg.uvz", {"-n", "-u"});
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_NE(r.run.out.find("Analyzing subtitle file "), std::string::npos) << r.run.out;
        ASSERT_NE(r.report.find("<Media File=\"" + layout.MediaName(1) + "\">"), std::string::npos) << r.report;
        for (const char* code : {"SUBT.18", "SUBT.20", "SUBT.39", "SUBT.71", "SUBT.72"})
            EXPECT_EQ(r.report.find(std::string("code=\"") + code + "\""), std::string::npos) << code << "\n" << r.report;
    }
}

// A write that fails (the file-size limit stops the copy of a package
// document; a limit that only the package report passes stops the report):
// the run ends with the failure status, as the container mode does, and
// leaves nothing cut short behind, neither the copy nor the report. The
// copies made whole before go too: the run never got to check them against
// the package. So does the data directory, left empty.
TEST_F(MPAnalyzerTest, FailedWriteEndsTheRunAndLeavesNothingCutShort)
{
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}, {"Subtitle", "uvt", "Text"}};
    test::ZipWriter zip;
    std::vector<std::pair<std::string, std::string>> documents = layout.Documents();
    // The folder's last document, padded past the limit with a comment.
    std::string& last = documents.back().second;
    last.insert(last.find("?>") + 2, "\n<!--" + std::string(64 * 1024, 'm') + "-->");
    for (const auto& [name, text] : documents)
        zip.Add(name, text);
    for (size_t i = 0; i < layout.tracks.size(); ++i)
        zip.Add(layout.MediaName(i), std::string(64 * 1024, 'm'));
    const std::string package = m_Work.Write("pkg.uvz", zip.Build());

    // 32 KiB: the console output, the other documents and the report fit, the padded document does not.
    const PackageRun r = RunFile(package, {"-n"}, 64);
    EXPECT_EQ(r.run.status, 255) << r.run.out << r.run.err;
    EXPECT_TRUE(r.dataDirectory.empty()) << r.dataDirectory;
    const std::string dataDirectory = test::DataDirectoryNamedIn(r.run.err, m_Work.File("out"));
    ASSERT_FALSE(dataDirectory.empty()) << r.run.err;
    const std::string copy = dataDirectory + "/" + documents.back().first;
    EXPECT_NE(r.run.err.find("Failure to write output file " + copy + ": File too large\n"), std::string::npos)
        << r.run.err;
    EXPECT_FALSE(Exists(copy));
    EXPECT_FALSE(Exists(dataDirectory + "/" + layout.Folder() + "/MovieMetadata.xml")) << "copies not vouched for";
    EXPECT_TRUE(r.report.empty()) << r.report;
    EXPECT_EQ(r.run.out.find("MP file analysis complete."), std::string::npos);

    // The same package without the padding, and with many small members
    // that the report lists: every file but the report stays below the
    // limit.
    test::ZipWriter plain;
    for (const auto& [name, text] : layout.Documents())
        plain.Add(name, text);
    for (int i = 0; i < 200; ++i)
        plain.Add("notes/" + std::to_string(i) + ".txt", "x");
    for (size_t i = 0; i < layout.tracks.size(); ++i)
        plain.Add(layout.MediaName(i), std::string(64 * 1024, 'm'));
    const std::string plainPackage = m_Work.Write("pkg.uvz", plain.Build());
    const std::string out = m_Work.File("limited");
    ::mkdir(out.c_str(), 0777);
    const std::string config = m_Work.Write("skip.config", std::string("skip_subdirectory=true\n"));
    const std::string report = out + "/MPReport_pkg.xml";
    const test::ProcessResult limited = test::RunVerifierWithOutputSizeLimit(
        8 * 1024, {"-c", config, "-o", out, "-j", "-m", m_Schemas.Path(), plainPackage});
    EXPECT_EQ(limited.status, 255) << limited.out << limited.err;
    EXPECT_NE(limited.err.find("Failure to write output file " + report + ": File too large\n"), std::string::npos)
        << limited.err;
    EXPECT_FALSE(Exists(report));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        EXPECT_NE(entry.path().filename().string().rfind(".nivora-", 0), 0u) << entry.path();
    EXPECT_EQ(limited.out.find("MP file analysis complete."), std::string::npos);
}

// A package named with 255 bytes, legal everywhere, could not be analysed:
// its data directory's name (time and name) was longer than a file system
// takes for one name. It is shortened to fit, and so is the report's.
TEST_F(MPAnalyzerTest, PackageOfTheLongestLegalNameIsAnalysed)
{
    test::PackageLayout layout;
    test::ZipWriter zip;
    AddLayout(zip, layout, "");
    const std::string name = std::string(251, 'p') + ".uvz";
    const PackageRun r = Run(zip, name);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    ASSERT_FALSE(r.dataDirectory.empty()) << r.run.out;
    const std::string directory = r.dataDirectory.substr(r.dataDirectory.rfind('/') + 1);
    EXPECT_LE(directory.size(), 255u);
    const std::string report = test::CreatedPackageReport(r.run.out);
    ASSERT_FALSE(report.empty()) << r.run.out;
    EXPECT_EQ(report.substr(0, r.dataDirectory.size() + 1), r.dataDirectory + "/");
    EXPECT_LE(report.size() - report.rfind('/') - 1, 255u);
    EXPECT_EQ(test::LoadXml(report).tag, "MPReport") << r.report;
    EXPECT_NE(r.report.find("sourceFile=\"" + m_Work.File(name) + "\""), std::string::npos);
}

TEST_F(MPAnalyzerTest, LongDataDirectoryLosesNoDirectoryToTheReportName)
{
    // An output directory long enough that the report path passes 250
    // characters: the package's name is cut, the directory is not.
    std::string deep = m_Work.File("out");
    while (deep.size() < 140) {
        deep += "/" + std::string(20, 'd');
        ::mkdir(deep.c_str(), 0777);
    }
    test::PackageLayout layout;
    test::ZipWriter zip;
    AddLayout(zip, layout, "");
    const std::string name = std::string(60, 'p') + ".uvz";
    const std::string path = m_Work.Write(name, zip.Build());
    const test::ProcessResult run = test::RunVerifier({"-n", "-j", "-m", m_Schemas.Path(), "-o", deep, path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string report = test::CreatedPackageReport(run.out);
    ASSERT_FALSE(report.empty()) << run.out;
    EXPECT_LE(report.size(), 254u);
    // The name is cut, its ending kept: "MPReport_ppp...p.xml".
    EXPECT_NE(report.find("/MPReport_p"), std::string::npos) << report;
    EXPECT_EQ(report.substr(report.size() - 5), "p.xml") << report;
    EXPECT_LT(report.size(), report.find("/MPReport_p") + std::string("/MPReport_").size() + 60 + 4)
        << "the package's name is shortened";
    EXPECT_EQ(report.substr(0, deep.size()), deep);
    EXPECT_TRUE(Exists(report));
}

}  // namespace
