/*
 * Feeds small package metadata documents to XmlAnalyzer::ValidateMovieMetadataFile and compares
 * the findings, the returned track identifiers and the subtitle records left in the global
 * registry. String helpers build a document from the inside out: identifier and location go into a
 * track, tracks go into the body, and the root element is wrapped around it with the presentation
 * id. The fixture redirects the global output directory to a temporary one before a run and puts
 * it back afterwards. Identifiers and subtitle records are raw pointers, so the tests and the
 * fixture free them.
 */
#include "xml/MovieMetadataHandler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/PackageSchemas.h"
#include "xml/XmlAnalyzer.h"

namespace {

// Run passes this id and CMPID as the expected values, and Movie uses it as the default
// PresentationID. A document therefore matches unless a case overrides the id.
const std::string PID = "urn:dece:pid:eidr-s:1234-5678-9ABC-DEF0-1234-X";
const std::string CMPID = "urn:dece:cmpid:eidr-s:1234-5678-9ABC-DEF0-1234-X";
// The same text as PID with each ':' written as %3A, so the two must be changed together. SetUp
// creates a directory of this name and Location puts it first in the path.
const std::string FOLDER = "urn%3Adece%3Apid%3Aeidr-s%3A1234-5678-9ABC-DEF0-1234-X";

std::string Movie(const std::string& body, const std::string& root = "MetadataMovie", const std::string& pid = PID)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " xmlns=\"" + test::METADATA_NAMESPACE +
           "\" PresentationID=\"" + pid + "\">\n" + body + "</" + root + ">\n";
}

// The default lists three codes to fit the three tracks of ThreeTracks, because the number of
// codes is compared with the number of tracks. Cases with other track counts pass a
// DECEMediaProfile instead, which raises no count finding.
std::string Content(const std::string& profiles = "<ProfileLevelIDC>cfhd,cfhd,cfhd</ProfileLevelIDC>")
{
    return "<ContentMetadata>" + profiles + "</ContentMetadata>\n";
}

// Holds no line break, so a track stays on one line of the document and its findings have a
// predictable line number.
std::string Identifier(const std::string& id, const std::string& location, const std::string& ns = "urn:dece")
{
    return "<TrackIdentifier><Namespace>" + ns + "</Namespace><Identifier>" + id + "</Identifier><Location>" + location +
           "</Location></TrackIdentifier>";
}

// A media file named after its asset identifier, as packages name them.
std::string Location(const std::string& id, const std::string& extension)
{
    // Just the ':' is encoded and other characters are copied: "urn:dece" becomes "urn%3Adece".
    // The identifier rule depends on this, as a location holding the plain ':' is expected to
    // raise CMPF.25.
    std::string encoded;
    for (char c : id)
        encoded += c == ':' ? std::string("%3A") : std::string(1, c);
    return "/" + FOLDER + "/" + encoded + "." + extension;
}

// The closing line break gives consecutive tracks consecutive line numbers. The inner elements
// come before the identifier, both inside the media element.
std::string Track(const std::string& kind, const std::string& inner, const std::string& identifier)
{
    return "<Track><" + kind + ">" + inner + identifier + "</" + kind + "></Track>\n";
}

const std::string VIDEO_ID = "urn:dece:aid:eidr-s:1111-2222-3333-4444-5555-V";
const std::string AUDIO_ID = "urn:dece:aid:eidr-s:1111-2222-3333-4444-5555-A";
const std::string TEXT_ID = "urn:dece:aid:eidr-s:1111-2222-3333-4444-5555-T";

// The video comes first and carries the frame rate that the subtitle description is expected to
// repeat. The subtitle's reference has a leading zero to show that it is read as decimal.
std::string ThreeTracks()
{
    return "<TrackMetadata>\n" +
           Track("Video", "<Picture><FrameRate multiplier=\"1000/1001\">24</FrameRate></Picture>",
                 Identifier(VIDEO_ID, Location(VIDEO_ID, "uvv"))) +
           Track("Audio", "<Encoding><SampleRate>48000</SampleRate></Encoding>", Identifier(AUDIO_ID, Location(AUDIO_ID, "uva"))) +
           Track("Subtitle", "<Format>Text</Format><TrackReference>08</TrackReference>",
                 Identifier(TEXT_ID, Location(TEXT_ID, "uvt"))) +
           "</TrackMetadata>\n";
}

// One temporary directory serves as schema folder, document folder and output directory, so a test
// writes its input and finds the description files in the same place.
class MovieMetadataHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The registry is shared by the whole process, so subtitle records from an earlier test
        // would otherwise be counted in this one.
        Clear();
        test::WritePackageSchemas(m_Dir.Path());
        // Description files go beside the extracted subtitle files.
        m_SavedOutput = ConfigOptions::GlobalConfigOptions().m_OutputDirectory;
        // The package folder must exist below the output directory, since a subtitle whose folder
        // is absent gets no description file.
        ConfigOptions::GlobalConfigOptions().m_OutputDirectory = m_Dir.Path();
        ::mkdir(m_Dir.File(FOLDER).c_str(), 0777);
    }
    void TearDown() override
    {
        // The options are global and outlive the fixture. Without this line later tests would go
        // on using this fixture's directory.
        ConfigOptions::GlobalConfigOptions().m_OutputDirectory = m_SavedOutput;
        Clear();
    }

    // The registry list holds raw pointers, so its records are deleted here and the list is then
    // emptied. Leaving the entries in place would make the next call delete them a second time.
    static void Clear()
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.Reset();
        for (SubtitleAnalyzerTrackMetadata* record : registry.m_PackageSubtitleDescriptions)
            delete record;
        registry.m_PackageSubtitleDescriptions.clear();
    }

    // Returns the findings as text: severity, rule code, '@' with a line number, then the message.
    // The result and the identifiers come back through the references, and the caller must delete
    // the identifiers.
    std::vector<std::string> Run(const std::string& document, bool& result, std::vector<TrackIdentifier*>& identifiers)
    {
        m_Path = m_Dir.Write("MovieMetadata.xml", document);
        // A new analyzer for each document keeps the findings of one run out of the next, as they
        // are read from its own error handler.
        XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
        result = xml.ValidateMovieMetadataFile(m_Path.c_str(), test::MD_SCHEMA, test::MDDECE_SCHEMA, &identifiers, PID,
                                               CMPID);
        return test::MarkedFindingTexts(xml.m_ErrorHandler.Errors());
    }

    // For tests that need just the findings: the result is dropped and the identifiers are freed.
    // Subtitle records stay in the registry, where the caller can still examine them until Clear
    // runs.
    std::vector<std::string> Findings(const std::string& document)
    {
        std::vector<TrackIdentifier*> identifiers;
        bool result = false;
        std::vector<std::string> findings = Run(document, result, identifiers);
        for (TrackIdentifier* identifier : identifiers)
            delete identifier;
        return findings;
    }

    test::TempDir m_Dir;
    std::string m_Path;
    std::string m_SavedOutput;
};

TEST_F(MovieMetadataHandlerTest, TracksAndSubtitleDescriptions)
{
    std::vector<TrackIdentifier*> identifiers;
    bool result = false;
    EXPECT_EQ(Run(Movie(Content() + ThreeTracks()), result, identifiers), std::vector<std::string>{});
    EXPECT_TRUE(result);
    // Stops the test before the indexed reads below when the list has another length.
    ASSERT_EQ(identifiers.size(), 3u);
    // The kinds follow document order here: 1 for the video, 2 for the audio and 3 for the
    // subtitle track.
    EXPECT_EQ(identifiers[0]->m_TrackKind, 1u);
    EXPECT_EQ(identifiers[1]->m_TrackKind, 2u);
    EXPECT_EQ(identifiers[2]->m_TrackKind, 3u);
    EXPECT_EQ(identifiers[0]->m_Identifier, VIDEO_ID);
    EXPECT_EQ(identifiers[0]->m_Location, Location(VIDEO_ID, "uvv"));
    // The name is the subtitle's location below the output directory with ".uvt" replaced by
    // "-stmd.xml". The %3A sequences stay encoded.
    const std::string descriptionFile =
        m_Dir.Path() + "/" + FOLDER + "/urn%3Adece%3Aaid%3Aeidr-s%3A1111-2222-3333-4444-5555-T-stmd.xml";
    EXPECT_EQ(identifiers[2]->m_VideoDetailsFile, descriptionFile);
    EXPECT_TRUE(identifiers[0]->m_VideoDetailsFile.empty());
    for (TrackIdentifier* identifier : identifiers)
        delete identifier;

    // These records still belong to the registry and are deleted by Clear in TearDown, unlike the
    // identifiers freed above.
    const auto& records = FileProperties::GlobalFileProperties().m_PackageSubtitleDescriptions;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->m_FileName, descriptionFile);
    EXPECT_TRUE(records[0]->m_IsText);
    EXPECT_EQ(records[0]->m_TrackReference, 8u) << "numbers are decimal: 08 is eight";
    // The rate 24 is multiplied by the upper part of "1000/1001", giving 24 * 1000 = 24000. The
    // lower part, 1001, is kept separately as the units in a tick.
    EXPECT_EQ(records[0]->m_TickRate, 24000u);
    // The frame rate as the subtitle checks read it: 24000/1001.
    EXPECT_EQ(records[0]->m_VideoTimescale, 24000u);
    EXPECT_EQ(records[0]->m_VideoNumUnitsInTick, 1001u);
    // The document states no duration, and the record then holds the largest signed 32-bit value.
    EXPECT_EQ(records[0]->m_DocumentDuration, 2147483647u);
}

TEST_F(MovieMetadataHandlerTest, Rules)
{
    const std::string video = Track("Video", "", Identifier(VIDEO_ID, Location(VIDEO_ID, "uvv")));
    const std::string audio = Track("Audio", "", Identifier(AUDIO_ID, Location(AUDIO_ID, "uva")));
    const std::string bare = "<Track><Audio/></Track>\n";
    const struct {
        const char* name;
        std::string document;
        std::vector<std::string> findings;
    } cases[] = {
        {"track outside TrackMetadata",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<Track><Video/></Track>\n"),
         {"E CMPF.21@4:'Track' tag not within 'TrackMetadata' tag"}},
        {"no profile", Movie(Content("<ContentID>x</ContentID>")), {"E CMPF.22@3:"}},
        {"first of three tracks without its identifier",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<TrackMetadata>\n" + bare + video + audio +
               "</TrackMetadata>\n"),
         {"E CMPF.23@5:", "E CMPF.23@6:", "E CMPF.23@7:"}},
        {"blank after a comma", Movie(Content("<ProfileLevelIDC>cfhd, cfsd</ProfileLevelIDC>")),
         {"E CMPF.29@0:invalid 4CC is: ' cfsd'", "E CMPF.30@0:# profiles = 2, # tracks = 0"}},
        {"unknown profile and a count that differs",
         Movie(Content("<ProfileLevelIDC>cfhd,cfpd</ProfileLevelIDC>") + "<TrackMetadata>\n" + video + audio +
               "<Track><Audio/><TrackIdentifier/></Track>\n</TrackMetadata>\n"),
         {"E CMPF.29@0:invalid 4CC is: 'cfpd'", "E CMPF.30@0:# profiles = 2, # tracks = 3"}},
        {"identifier with ':' in a location without %3A",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<TrackMetadata>\n" +
               Track("Video", "", Identifier(VIDEO_ID, "/" + FOLDER + "/" + VIDEO_ID + ".uvv")) + "</TrackMetadata>\n"),
         {"E CMPF.25@5:"}},
        {"namespace in another case",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<TrackMetadata>\n" +
               Track("Video", "", Identifier(VIDEO_ID, Location(VIDEO_ID, "uvv"), "urn:DECE")) + "</TrackMetadata>\n"),
         {"E CMPF.24@5:Expected 'NameSpace' of 'urn:dece', found: 'urn:DECE'"}},
        {"empty location",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<TrackMetadata>\n" +
               Track("Subtitle", "", "<TrackIdentifier><Namespace>urn:dece</Namespace><Identifier>x</Identifier>"
                                     "<Location></Location></TrackIdentifier>") +
               "</TrackMetadata>\n"),
         {"E CMPF.24@0:'TrackIdentifier' 'Location' tag is not specified"}},
        {"presentation id of another presentation",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>"), "MetadataMovie", "urn:dece:pid:other"),
         {"E CMPF.28@0:'PresentationID' does not match TOC PresentationRef 'ContentID'"}},
        {"track reference outside a track",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<TrackReference>" + CMPID +
               "</TrackReference>\n<TrackReference>urn:dece:cmpid:other</TrackReference>\n"),
         {"E CMPF.28@0:'TrackReference' CMPID does not match TOC 'Source' CMPID"}},
        {"track reference before any media element",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") +
               "<TrackMetadata><Track><TrackReference>3</TrackReference></Track></TrackMetadata>\n"),
         {"E CMPF.23@4:"}},
        {"subtitle location that leaves the package",
         Movie(Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<TrackMetadata>\n" +
               Track("Subtitle", "", Identifier(TEXT_ID, "/../../" + FOLDER + "/urn%3Adece%3Aaid%3Aeidr-s%3A1111-2222-"
                                                        "3333-4444-5555-T.uvt")) +
               "</TrackMetadata>\n"),
         {"E CMPF.24@5:'TrackIdentifier' 'Location' is not a path inside the package: /../../" + FOLDER +
          "/urn%3Adece%3Aaid%3Aeidr-s%3A1111-2222-3333-4444-5555-T.uvt"}},
    };
    for (const auto& c : cases) {
        // Subtitle records gather in the registry across runs, so without this the emptiness check
        // below would also see those of earlier cases.
        Clear();
        EXPECT_EQ(Findings(c.document), c.findings) << c.name;
        // Beyond the finding, a location with ".." must leave no description record behind.
        if (std::string(c.name) == "subtitle location that leaves the package") {
            EXPECT_TRUE(FileProperties::GlobalFileProperties().m_PackageSubtitleDescriptions.empty());
        }
    }
}

TEST_F(MovieMetadataHandlerTest, WrongRootLeavesTheListUnchanged)
{
    std::vector<TrackIdentifier*> identifiers;
    // Starts as true so that a call which never assigns the result fails the check below.
    bool result = true;
    const std::vector<std::string> findings =
        Run(Movie(Content() + ThreeTracks(), "MetadataTail"), result, identifiers);
    EXPECT_FALSE(result);
    // Only a MetadataMovie root names the presentation.
    EXPECT_EQ(findings, (std::vector<std::string>{
                            "E CMPF.19@0:Root element found: MetadataTail",
                            "E CMPF.28@0:'PresentationID' does not match TOC PresentationRef 'ContentID'"}));
    // The document holds three complete tracks, yet none of them may reach the caller's list under
    // a wrong root.
    EXPECT_TRUE(identifiers.empty());
}

// Two videos give 24 * 1000 / 1001 and then 25 * 1. The subtitle after them must take the second
// rate whole, with no part left over from the first.
TEST_F(MovieMetadataHandlerTest, LastVideoMultiplierInDocumentOrderSetsTheRate)
{
    const std::string body =
        Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<TrackMetadata>\n" +
        Track("Video", "<Picture><FrameRate multiplier=\"1000/1001\">24</FrameRate></Picture>",
              Identifier(VIDEO_ID, Location(VIDEO_ID, "uvv"))) +
        Track("Video", "<Picture><FrameRate multiplier=\"1\">25</FrameRate></Picture>",
              Identifier(AUDIO_ID, Location(AUDIO_ID, "uvv"))) +
        Track("Subtitle", "<Format>Image</Format>", Identifier(TEXT_ID, Location(TEXT_ID, "uvt"))) + "</TrackMetadata>\n";
    EXPECT_EQ(Findings(Movie(body)), std::vector<std::string>{});
    const auto& records = FileProperties::GlobalFileProperties().m_PackageSubtitleDescriptions;
    ASSERT_EQ(records.size(), 1u);
    // The format "Image" clears the flag that "Text" sets in the first test.
    EXPECT_FALSE(records[0]->m_IsText);
    EXPECT_EQ(records[0]->m_TickRate, 25u);
    EXPECT_EQ(records[0]->m_VideoNumUnitsInTick, 1u) << "a multiplier without a divisor divides by one";
}

// A missing folder is no error: the run succeeds without findings and the identifier is still
// returned. Just the description file name and the registry record are left out.
TEST_F(MovieMetadataHandlerTest, SubtitleOutsideAnExtractedFolderGetsNoDescription)
{
    // The container analysis could not write the file: no folder was extracted for it.
    const std::string body = Content("<DECEMediaProfile>cfhd</DECEMediaProfile>") + "<TrackMetadata>\n" +
                             Track("Subtitle", "<Format>Text</Format>",
                                   Identifier(TEXT_ID, "/elsewhere/urn%3Adece%3Aaid%3Aeidr-s%3A1111-2222-3333-4444-5555-T.uvt")) +
                             "</TrackMetadata>\n";
    std::vector<TrackIdentifier*> identifiers;
    bool result = false;
    EXPECT_EQ(Run(Movie(body), result, identifiers), std::vector<std::string>{});
    EXPECT_TRUE(result);
    ASSERT_EQ(identifiers.size(), 1u);
    EXPECT_TRUE(identifiers[0]->m_VideoDetailsFile.empty());
    delete identifiers[0];
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_PackageSubtitleDescriptions.empty());
}

// Calls the conversion directly, so it needs neither the fixture nor any files.
TEST(MovieMetadataHandlerNumbers, AreDecimal)
{
    EXPECT_EQ(MovieMetadataHandler::DecimalNumber("08"), 8u);
    // A conversion that detects the base would read the leading zero as octal and give 8.
    EXPECT_EQ(MovieMetadataHandler::DecimalNumber("010"), 10u);
    // Reading stops at the first character that is no decimal digit. Here that leaves the 0 before
    // the 'x', and in the next line the 12 before "abc".
    EXPECT_EQ(MovieMetadataHandler::DecimalNumber("0x10"), 0u);
    EXPECT_EQ(MovieMetadataHandler::DecimalNumber("12abc"), 12u);
    EXPECT_EQ(MovieMetadataHandler::DecimalNumber(""), 0u);
    // A number too large for 64 bits is held at the maximum and does not wrap around.
    EXPECT_EQ(MovieMetadataHandler::DecimalNumber("99999999999999999999999"), UINT64_MAX);
}

}  // namespace
