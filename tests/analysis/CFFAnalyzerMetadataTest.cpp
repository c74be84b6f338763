// The container's metadata documents from end to end: written out of their
// 'xml ' boxes into the data directory, validated with their schemas and
// content rules, and reported with the schema digests.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "core/BitReader.h"
#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "core/RunFailure.h"
#include "core/SubtitleAnalyzerTrackMetadata.h"
#include "support/Ffmpeg.h"
#include "support/LoopbackListener.h"
#include "support/MetadataSchemas.h"
#include "support/MetadataWriter.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/Sha1.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"
#include "xml/XmlAnalyzer.h"

namespace {

// True for a directory as well as a file. Any failure of stat counts as absent, not only a missing
// name.
bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// A required document without findings: it has the one TrackMetadata and the RequiredImages that
// XML .4 asks for. Tests compare the extracted file with this text byte for byte and insert text
// after its root name, so changes to its layout reach them.
const std::string VALID_MOVIE = test::MetadataDocument(
    "MetadataMovie",
    "<ContentID>urn:dece:cid:eidr-s:1234</ContentID>\n"
    "<RequiredImages><Width>800</Width><Height>1200</Height></RequiredImages>\n"
    "<TrackMetadata><Track><Video/><TrackReference>1</TrackReference></Track></TrackMetadata>");

// An optional document without findings. Reduced to its WorkType, and with "Film" in place of
// "Movie", it gives the seven XMLO findings of the content rule test.
const std::string VALID_TAIL = test::MetadataDocument(
    "MetadataTail",
    "<LocalizedInfo><TitleDisplayUnlimited>t</TitleDisplayUnlimited><Summary4000>s</Summary4000><Genre>g</Genre>"
    "</LocalizedInfo>\n<PictureColorType>color</PictureColorType>\n<PictureFormat>f</PictureFormat>\n"
    "<AltIdentifier>a</AltIdentifier>\n<WorkType>Movie</WorkType>");

// The codes that start with the prefix, in report order and with repeats kept. The prefix "XML"
// takes both "XML .4" and "XMLO.6", while "XML " with its space takes only the first.
std::vector<std::string> CodesFrom(const test::VerifierOutput& out, const std::string& prefix)
{
    std::vector<std::string> codes;
    for (const test::ReportFinding& f : out.findings)
        if (f.code.rfind(prefix, 0) == 0)
            codes.push_back(f.code);
    return codes;
}

class CFFAnalyzerMetadataTest : public testing::Test {
protected:
    void SetUp() override { test::WriteMetadataSchemas(m_Schemas.Path()); }

    // Runs the verifier on the container stored under the given name. The extension matters, since
    // a .uvu file must have required metadata and a .uvv file need not.
    test::VerifierOutput Run(const std::vector<uint8_t>& container, const std::string& name,
                             const std::vector<std::string>& options = {})
    {
        const std::string input = m_Dir.Write(name, container);
        std::vector<std::string> all = {"-m", m_Schemas.Path()};
        // The options of the caller follow the default ones, so a second -m takes the place of the
        // first; the missing schema test relies on this.
        all.insert(all.end(), options.begin(), options.end());
        return test::RunVerifierOn(input, m_Dir.File("out-" + name), all);
    }

    test::TempDir m_Dir;
    test::TempDir m_Schemas;
};

TEST_F(CFFAnalyzerMetadataTest, BothDocumentsAreWrittenValidatedAndTheirSchemasReported)
{
    const test::VerifierOutput out = Run(test::ContainerWithMetadata(VALID_MOVIE, VALID_TAIL), "both.uvu");
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    const size_t required = out.run.out.find("Validating Required metadata...\n\n");
    const size_t optional = out.run.out.find("Validating Optional metadata...\n\n");
    ASSERT_NE(required, std::string::npos) << out.run.out;
    ASSERT_NE(optional, std::string::npos) << out.run.out;
    // The required document is validated before the optional one, a sequence on which the skipping
    // in MissingDocuments rests.
    EXPECT_LT(required, optional);

    // The documents must leave their boxes unchanged, byte for byte, since lines and byte
    // positions in findings refer to the written files.
    EXPECT_EQ(test::TempDir::Read(out.dataDirectory + "/RequiredMetadata.xml"), VALID_MOVIE);
    EXPECT_EQ(test::TempDir::Read(out.dataDirectory + "/OptionalMetadata.xml"), VALID_TAIL);
    EXPECT_EQ(CodesFrom(out, "XML"), std::vector<std::string>());
    EXPECT_EQ(CodesFrom(out, "FILE.23"), std::vector<std::string>());

    for (const char* schema : {test::MD_SCHEMA, test::MDDECE_SCHEMA}) {
        // The digest is taken from the schema file on disk, so the report has to name the very
        // bytes that were used. The report gives the file name without its directory.
        const std::string digest = test::Sha1Hex(test::TempDir::Read(m_Schemas.File(schema)));
        EXPECT_NE(out.report.find("    <Schema SHA1=\"" + digest + "\">" + schema + "</Schema>\n"), std::string::npos)
            << schema << "\n" << out.report.substr(0, 3000);
    }
}

TEST_F(CFFAnalyzerMetadataTest, ContentRuleFindingsReachTheReport)
{
    // The title of 25 characters gives XML .31. TrackMetadata is present but RequiredImages is
    // not, so there is one XML .4 and not two.
    const std::string movie = test::MetadataDocument(
        "MetadataMovie", "<TitleDisplay19>" + std::string(25, 'x') + "</TitleDisplay19>\n<TrackMetadata/>");
    const std::string tail = test::MetadataDocument("MetadataTail", "<WorkType>Film</WorkType>");
    const test::VerifierOutput out = Run(test::ContainerWithMetadata(movie, tail), "rules.uvu");
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    EXPECT_EQ(CodesFrom(out, "XML "), (std::vector<std::string>{"XML .31", "XML .4"}));
    EXPECT_EQ(CodesFrom(out, "XMLO"), (std::vector<std::string>{"XMLO.6", "XMLO.6", "XMLO.6", "XMLO.6", "XMLO.6",
                                                                "XMLO.6", "XMLO.3"}));
    // The code list above does not show the text of a finding, so the measured length is looked
    // for separately.
    bool length = false;
    for (const test::ReportFinding& f : out.findings)
        length = length || (f.code == "XML .31" && f.detail == "Length of TitleDisplay19 = 25");
    EXPECT_TRUE(length);
}

TEST_F(CFFAnalyzerMetadataTest, SchemaDiagnosticsCarryTheirLine)
{
    const std::string movie = test::MetadataDocument("MetadataMovie", "<RequiredImages/>\n<TrackMetadata/>\n<Channels>six</Channels>");
    const test::VerifierOutput out = Run(test::ContainerWithMetadata(movie, ""), "schema.uvu");
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    // For a schema finding the offset field holds the line in the document, not a position in the
    // container. Comparing the whole list also shows that there is just one such finding.
    std::vector<uint64_t> lines;
    for (const test::ReportFinding& f : out.findings)
        if (f.code == "XML .2")
            lines.push_back(f.offset);
    EXPECT_EQ(lines, std::vector<uint64_t>{5});
}

TEST_F(CFFAnalyzerMetadataTest, MissingDocuments)
{
    // The first two rows differ only in the extension: a missing required document is FILE.23 for
    // .uvu and no finding for .uvv. An absent optional document is no finding either.
    const struct {
        const char* name;
        std::string required;
        std::string optional;
        std::vector<std::string> file23;
        bool optionalChecked;
    } cases[] = {
        // A missing required document also skips the optional one.
        {"none.uvu", "", VALID_TAIL, {"FILE.23"}, false},
        {"none.uvv", "", VALID_TAIL, {}, false},
        {"required-only.uvu", VALID_MOVIE, "", {}, false},
    };
    for (const auto& c : cases) {
        const test::VerifierOutput out = Run(test::ContainerWithMetadata(c.required, c.optional), c.name);
        ASSERT_EQ(out.run.status, 0) << c.name << out.run.err;
        EXPECT_EQ(CodesFrom(out, "FILE.23"), c.file23) << c.name;
        EXPECT_EQ(Exists(out.dataDirectory + "/RequiredMetadata.xml"), !c.required.empty()) << c.name;
        EXPECT_EQ(Exists(out.dataDirectory + "/OptionalMetadata.xml"), c.optionalChecked) << c.name;
        // No row gets as far as the optional document, either because the required one is missing
        // or because there is none to validate.
        EXPECT_EQ(out.run.out.find("Validating Optional metadata"), std::string::npos) << c.name;
    }
}

TEST_F(CFFAnalyzerMetadataTest, MissingSchemaIsOneFindingAndNothingIsParsed)
{
    test::TempDir empty;
    const test::VerifierOutput out =
        Run(test::ContainerWithMetadata(test::MetadataDocument("MetadataTail", ""), ""), "noschema.uvu", {"-m", empty.Path()});
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    // The document is written out although its schema is missing, so extraction does not depend on
    // validation.
    EXPECT_EQ(test::TempDir::Read(out.dataDirectory + "/RequiredMetadata.xml"), test::MetadataDocument("MetadataTail", ""));
    // The document has neither TrackMetadata nor RequiredImages, so validating its content would
    // be expected to add findings; XML .1 alone shows that it stopped before that.
    ASSERT_EQ(CodesFrom(out, "XML"), std::vector<std::string>{"XML .1"});
    for (const test::ReportFinding& f : out.findings) {
        if (f.code == "XML .1") {
            // The directory lacks both schemas, but only the first is reported. The path also
            // shows that the later -m was the one in force.
            EXPECT_EQ(f.detail, "Schema file: " + empty.Path() + "/" + test::MD_SCHEMA);
        }
    }
}

// A long document, a megabyte of tracks that the parser reads in many
// pieces, is validated whole: every track is recorded and nothing is found.
// The time a far larger one takes is a row of tools/bench, not a test.
TEST_F(CFFAnalyzerMetadataTest, LargeDocumentIsValidatedWhole)
{
    std::string tracks;
    size_t count = 0;
    // Stops at the first track that brings the text to a megabyte, roughly 7,900 tracks, and
    // leaves their number in count. The ids run upwards from 100 without repeats, so each track
    // must be recorded as its own entry.
    for (; tracks.size() < 1024u * 1024; ++count)
        tracks += "<Track><Audio><Type>primary</Type><Language>en</Language><Channels>2</Channels></Audio>"
                  "<TrackReference>" + std::to_string(100 + count) + "</TrackReference></Track>\n";
    const std::string movie = test::MetadataDocument(
        "MetadataMovie", "<RequiredImages/>\n<TrackMetadata>\n" + tracks + "</TrackMetadata>");
    const std::string path = test::WriteTextFile(m_Dir.File("large.xml"), movie);
    // The ids are recorded in the registry of the process, which has to start empty for its size
    // to equal count.
    FileProperties::GlobalFileProperties().Reset();
    XmlAnalyzer xml(nullptr, m_Schemas.Path().c_str());
    ASSERT_TRUE(xml.ValidateRequiredMetadataFile(path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA));
    EXPECT_EQ(test::MarkedFindingTexts(xml.m_ErrorHandler.Errors()), std::vector<std::string>());
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MetadataTrackIds.size(), count);
    FileProperties::GlobalFileProperties().Reset();
}

// A metadata document past a bound of the verifier is one finding of the
// report, which says where the document stops; the run goes on to the next
// document and ends with its report and status 0.
TEST_F(CFFAnalyzerMetadataTest, DocumentPastABoundIsAFindingOfTheReport)
{
    std::string movie = VALID_MOVIE;
    std::string declarations;
    // The bound itself is included, so the loop writes one declaration too many: with a bound of
    // 256 they run from n0 to n256, which is 257.
    for (size_t i = 0; i <= XmlAnalyzer::MAX_NAMESPACE_DECLARATIONS; ++i)
        declarations += " xmlns:n" + std::to_string(i) + "=\"urn:n\"";
    // The declarations go directly after the root's name, ahead of the attributes it already has,
    // so n256 is the 257th declaration in reading order.
    movie.insert(movie.find("<MetadataMovie ") + std::strlen("<MetadataMovie"), declarations);
    const test::VerifierOutput out = Run(test::ContainerWithMetadata(movie, VALID_TAIL), "bound.uvu");
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    // No XMLO code appears because the optional document is still validated and has no faults.
    EXPECT_EQ(CodesFrom(out, "XML"), std::vector<std::string>{"XML .37"});
    // The reported byte is where the value of the declaration past the bound begins, just after
    // the equals sign. The file holds the same bytes as this string, so an index into one is a
    // position in the other.
    const size_t cut = movie.find(" xmlns:n256=") + std::strlen(" xmlns:n256=");
    for (const test::ReportFinding& f : out.findings)
        if (f.code == "XML .37")
            EXPECT_EQ(f.detail, out.dataDirectory + "/RequiredMetadata.xml, line 2, byte " + std::to_string(cut) +
                                    ": the document has more than 256 namespace declarations in force at once");
}

TEST_F(CFFAnalyzerMetadataTest, RealMaterialWithoutMetadata)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string uvu = m_Dir.File("ffmpeg.uvu");
    ASSERT_TRUE(test::EncodeFragmentedAvc(uvu, 1));
    // The same bytes under another extension, so any difference between the two runs comes from
    // the file kind alone.
    const std::string uvv = m_Dir.Write("ffmpeg.uvv", test::TempDir::Read(uvu));
    const test::VerifierOutput asUvu = test::RunVerifierOn(uvu, m_Dir.File("out-uvu"), {"-m", m_Schemas.Path()});
    ASSERT_EQ(asUvu.run.status, 0) << asUvu.run.err;
    EXPECT_EQ(CodesFrom(asUvu, "FILE.23"), std::vector<std::string>{"FILE.23"});
    // Without metadata the report says which box could not be found, and no empty document is left
    // behind.
    EXPECT_NE(asUvu.report.find("Unable to find [xml ] box in [meta] box in DCC header"), std::string::npos);
    EXPECT_FALSE(Exists(asUvu.dataDirectory + "/RequiredMetadata.xml"));

    const test::VerifierOutput asUvv = test::RunVerifierOn(uvv, m_Dir.File("out-uvv"), {"-m", m_Schemas.Path()});
    ASSERT_EQ(asUvv.run.status, 0) << asUvv.run.err;
    EXPECT_EQ(CodesFrom(asUvv, "FILE.23"), std::vector<std::string>());
    EXPECT_EQ(CodesFrom(asUvv, "XML"), std::vector<std::string>());
    EXPECT_FALSE(Exists(asUvv.dataDirectory + "/RequiredMetadata.xml"));
}

// A document that names remote resources (an external DTD, a schema
// location) ends with findings, and the run reaches none of them: every
// address points at a listener on the loopback interface that counts the
// connections made to it.
TEST_F(CFFAnalyzerMetadataTest, HostileDocumentFetchesNothing)
{
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    // Two separate ways to make a parser fetch something: the external DTD of the DOCTYPE and the
    // schema location on the root. Each names its own path on the listener.
    const std::string movie = "<?xml version=\"1.0\"?>\n<!DOCTYPE MetadataMovie SYSTEM \"" + listener.Url("x.dtd") +
                              "\">\n<MetadataMovie xmlns=\"urn:nivora:test:mddece\" "
                              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                              "xsi:schemaLocation=\"urn:nivora:test:mddece " + listener.Url("y.xsd") + "\"/>\n";
    const std::string input = m_Dir.Write("hostile.uvu", test::ContainerWithMetadata(movie, ""));
    const std::string outDir = m_Dir.File("out-hostile");
    ::mkdir(outDir.c_str(), 0777);
    const test::ProcessResult run = test::RunVerifier({"-n", "-o", outDir, "-m", m_Schemas.Path(), input});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Shows that the document did reach validation; without this, zero connections could simply
    // mean that the step was skipped.
    EXPECT_NE(run.out.find("Validating Required metadata..."), std::string::npos);
    EXPECT_NE(run.out.find("XML validation error"), std::string::npos) << run.out;
    EXPECT_EQ(listener.Connections(), 0);
}

// The package mode's parts of the step, in process.
class CFFAnalyzerPackageMetadataTest : public testing::Test {
protected:
    // The registry outlives each test, so it is emptied before as well as after.
    void SetUp() override
    {
        FileProperties::GlobalFileProperties().Reset();
        test::WriteMetadataSchemas(m_Schemas.Path());
        m_Options.SetSchemaDirectory(m_Schemas.Path().c_str());
    }
    void TearDown() override
    {
        // The tests allocate these records with new and the registry holds plain pointers, so they
        // are deleted here before Reset. Clearing the list afterwards keeps dangling pointers out
        // of the next test.
        for (SubtitleAnalyzerTrackMetadata* record : FileProperties::GlobalFileProperties().m_PackageSubtitleDescriptions)
            delete record;
        FileProperties::GlobalFileProperties().m_PackageSubtitleDescriptions.clear();
        FileProperties::GlobalFileProperties().Reset();
    }

    // Parses the container as a package media file of the given kind and
    // validates its metadata; the findings of the analyzer itself.
    std::vector<std::string> ValidateAsPackageFile(const std::vector<uint8_t>& bytes, uint32_t kind,
                                                   const std::string& requiredMetadataFile)
    {
        BitReader reader(bytes.data(), bytes.size());
        m_Options.m_ActiveBitReader = &reader;
        // Reset has to come before the file kind is set, or it would wipe the kind again.
        FileProperties::GlobalFileProperties().Reset();
        FileProperties::GlobalFileProperties().m_FileKind = kind;
        std::vector<std::string> findings;
        {
            // The inner block ends the analyzer's life before that of the reader, which lives on
            // this function's stack and is only pointed to by the options.
            CFFAnalyzer analyzer(m_Options, requiredMetadataFile, false);
            testing::internal::CaptureStdout();
            // EXPECT and not ASSERT, because ASSERT returns without a value and this function has
            // one to return.
            EXPECT_TRUE(analyzer.Parse());
            // Set before ValidateXmlData, which writes the documents of the boxes into this
            // directory.
            analyzer.m_DataDirectoryPath = m_Data.Path();
            analyzer.ValidateXmlData();
            testing::internal::GetCapturedStdout();
            // The findings belong to the analyzer, so they are turned into text before the block
            // ends.
            for (const Error& e : analyzer.Errors())
                findings.push_back(test::MarkedFindingText(e));
            m_Options.m_ActiveBitReader = nullptr;
        }
        return findings;
    }

    ConfigOptions m_Options;
    test::TempDir m_Schemas;
    test::TempDir m_Data;
};

TEST_F(CFFAnalyzerPackageMetadataTest, SeparateRequiredMetadataDocument)
{
    const std::string document = test::WriteTextFile(m_Data.File("movie.xml"), test::MetadataDocument("MetadataMovie", "<WorkType/>"));
    // A uva file: the package's document, not the box.
    std::vector<std::string> findings = ValidateAsPackageFile(test::ContainerWithMetadata(VALID_MOVIE, VALID_TAIL), FILE_KIND_UVA, document);
    // VALID_MOVIE in the box has both elements, so these two findings can only come from the
    // separate document.
    EXPECT_EQ(findings, (std::vector<std::string>{"E XML .4@0:Found 0 TrackMetadata elements (expected 1)",
                                                  "E XML .4@0:Found 0 RequiredImages elements (expected 1 or more)"}));
    EXPECT_FALSE(Exists(m_Data.File("RequiredMetadata.xml")));
    EXPECT_FALSE(Exists(m_Data.File("OptionalMetadata.xml")));
    // A uvu file of a package uses its own box.
    findings = ValidateAsPackageFile(test::ContainerWithMetadata(VALID_MOVIE, VALID_TAIL), FILE_KIND_UVU, document);
    EXPECT_EQ(findings, std::vector<std::string>());
    // The kind alone decides: the path of the separate document is passed here too, and the box is
    // used all the same.
    EXPECT_EQ(test::TempDir::Read(m_Data.File("RequiredMetadata.xml")), VALID_MOVIE);
}

TEST_F(CFFAnalyzerPackageMetadataTest, SubtitleMetadataFiles)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    auto* text = new SubtitleAnalyzerTrackMetadata;
    text->m_FileName = m_Data.File("text.xml");
    text->m_IsText = true;
    text->m_VideoTimescale = 24000;
    text->m_VideoNumUnitsInTick = 1001;
    auto* image = new SubtitleAnalyzerTrackMetadata;
    image->m_FileName = m_Data.File("image.xml");
    image->m_TickRate = 24000;
    image->m_VideoTimescale = 7;
    // A stale value that must be replaced, unlike the video timescale of 7 above, which must stay.
    image->m_DocumentDuration = 2147483647;
    registry.m_PackageSubtitleDescriptions = {text, image};
    registry.m_MovieTimescale = 24000;
    registry.m_VideoTrackId = 1;
    // The document duration is the sum over the tracks: 48048 + 100 = 48148.
    registry.m_TrackDecodeTimes = {{1, 48048}, {2, 100}};

    test::ByteWriter w;
    // An empty reader is enough, since nothing is parsed here and the values come from the
    // registry and its records.
    BitReader reader(w.Data(), 0);
    m_Options.m_ActiveBitReader = &reader;
    {
        CFFAnalyzer analyzer(m_Options, std::string(), true);
        registry.m_FileKind = FILE_KIND_UVV;
        analyzer.CreateSubtitleMetatdataXmlFile();
        m_Options.m_ActiveBitReader = nullptr;
    }
    // The text record was given no tick rate, so the 24000 in the file is the movie timescale.
    EXPECT_EQ(test::TempDir::Read(text->m_FileName),
              "<?xml version =\"1.0\" encoding=\"utf-8\"?>\n"
              "<MetadataSubtitleAnalyzer xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
              "  <MediaProfile>ANY</MediaProfile>\n"
              "  <TrackMetadata>\n"
              "    <Track>\n"
              "      <Format>Text</Format>\n"
              "      <TickRate>24000</TickRate>\n"
              "      <VideoTimescale>24000</VideoTimescale>\n"
              "      <VideoNumUnitsInTick>1001</VideoNumUnitsInTick>\n"
              "      <DocumentDuration>48148</DocumentDuration>\n"
              "    </Track>\n"
              "  </TrackMetadata>\n"
              "</MetadataSubtitleAnalyzer>\n");
    // A file without a video frame rate of its own leaves the rate that the
    // movie metadata declares: the movie timescale is no frame rate.
    EXPECT_EQ(image->m_TickRate, 24000u);
    EXPECT_EQ(image->m_VideoTimescale, 7u);
    EXPECT_EQ(image->m_DocumentDuration, 48148u);
    EXPECT_NE(test::TempDir::Read(image->m_FileName).find("<Format>Image</Format>"), std::string::npos);

    // The files are the video details documents of the -f option: the schema
    // shipped for them takes them.
    test::SchemaOnlyCheck schemas(NIVORA_SOURCE_DIR "/schemas");
    EXPECT_EQ(schemas.Check("video-details-schema.xsd", text->m_FileName), std::vector<std::string>());
    EXPECT_EQ(schemas.Check("video-details-schema.xsd", image->m_FileName), std::vector<std::string>());
}

// A subtitle metadata file that cannot be written (here under a limit on
// the size of files that it does not pass, in a child process, and that its
// standard error, a file too, does) ends the run, as every output does, and
// is not left cut short under any name: it was kept at whatever part of it
// reached the disk.
TEST_F(CFFAnalyzerPackageMetadataTest, SubtitleMetadataFileThatCannotBeWrittenIsNotLeft)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    auto* record = new SubtitleAnalyzerTrackMetadata;
    record->m_FileName = m_Data.File("text.xml");
    registry.m_PackageSubtitleDescriptions = {record};
    test::ByteWriter w;
    BitReader reader(w.Data(), 0);
    m_Options.m_ActiveBitReader = &reader;
    // The statement runs in a child process, so the limit of 256 bytes does not touch the parent;
    // the document is longer than that and its writing must fail. Leaving through _Exit runs no
    // destructors, so the child does not remove the temporary directories that the parent still
    // uses.
    EXPECT_EXIT(
        {
            test::LimitFileSizes(256);
            CFFAnalyzer analyzer(m_Options, std::string(), true);
            registry.m_FileKind = FILE_KIND_UVV;
            std::_Exit(StatusOfRun([&] {
                // A failed write leaves this call by an exception, which StatusOfRun turns into a
                // status; the 0 below is reached only if the write succeeds. The mask keeps the
                // low byte, so -1 would appear as 255.
                analyzer.CreateSubtitleMetatdataXmlFile();
                return 0;
            }) & 0xFF);
        },
        testing::ExitedWithCode(255),
        "^Failure to write output file " + record->m_FileName + ": File too large\n$");
    m_Options.m_ActiveBitReader = nullptr;
    // The directory must be empty altogether, which rules out a partial file under a temporary
    // name as well as under text.xml.
    EXPECT_TRUE(test::SortedNames(m_Data.Path()).empty());
}

TEST_F(CFFAnalyzerPackageMetadataTest, SubtitleMetadataDurationDoesNotWrap)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    auto* record = new SubtitleAnalyzerTrackMetadata;
    record->m_FileName = m_Data.File("text.xml");
    registry.m_PackageSubtitleDescriptions = {record};
    registry.m_MovieTimescale = 3000000000u;
    registry.m_VideoTrackId = 1;
    // The sum is 6000000000, above the 32-bit maximum. Wrapping would give 1705032704; the
    // duration has to stop at 4294967295 instead.
    registry.m_TrackDecodeTimes = {{1, 3000000000u}, {5, 3000000000u}};
    test::ByteWriter w;
    BitReader reader(w.Data(), 0);
    m_Options.m_ActiveBitReader = &reader;
    {
        CFFAnalyzer analyzer(m_Options, std::string(), true);
        registry.m_FileKind = FILE_KIND_UVA;
        analyzer.CreateSubtitleMetatdataXmlFile();
        m_Options.m_ActiveBitReader = nullptr;
    }
    EXPECT_EQ(record->m_DocumentDuration, 4294967295u);
    EXPECT_EQ(record->m_TickRate, 3000000000u);
    EXPECT_EQ(record->m_VideoTimescale, 0u) << "the movie timescale is no frame rate";

    // Nothing for a uvu file.
    record->m_FileName = m_Data.File("never.xml");
    // The block above set the pointer to null, so the next analyzer needs it set again.
    m_Options.m_ActiveBitReader = &reader;
    {
        CFFAnalyzer analyzer(m_Options, std::string(), true);
        registry.m_FileKind = FILE_KIND_UVU;
        analyzer.CreateSubtitleMetatdataXmlFile();
        m_Options.m_ActiveBitReader = nullptr;
    }
    EXPECT_FALSE(Exists(record->m_FileName));
}

}  // namespace
