// The description handler over the description (-w) and video details (-f)
// documents, through the XML analyzer's two entry points with the shipped
// schemas.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "core/MediaProfiles.h"
#include "subtitles/SubtitleAnalyzerMetadataHandler.h"
#include "support/TempDir.h"
#include "xml/XmlAnalyzer.h"

namespace {

// The profile element goes in front of the track list, or is left out when the string is empty.
std::string Description(const std::string& profile, const std::string& tracks)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n" + profile + "<TrackMetadata>\n" +
           tracks + "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n";
}

// An empty format string leaves the Format element out altogether.
std::string ImageTrack(const std::string& image, const std::string& format = "<Format>Image</Format>")
{
    return "<Track><FileName>images.ttml</FileName>" + format + "<Image>" + image + "</Image></Track>\n";
}

// A finding reads as source, blank, number, colon and text. The source XML is itself padded to
// four characters, which is why the expected texts have two blanks in "XML  2".
std::vector<std::string> Findings(const std::vector<Error>& errors)
{
    std::vector<std::string> texts;
    for (const Error& error : errors)
        texts.push_back(error.SourceToStr() + " " + std::to_string(error.Id()) + ": " + error.AdditionalInfo());
    return texts;
}

// The handler writes its records into the process-wide file properties, so the fixture clears them
// before and after a test. The description is written into the same temporary directory that the
// images are looked up in.
class DescriptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileProperties::GlobalFileProperties().Reset();
        // The profile starts as unknown, so a test can tell whether a description set it.
        FileProperties::GlobalFileProperties().m_MediaProfile = MediaProfiles::UNK_MEDIA_PROFILE;
        // Relative names in a description are resolved against this directory, and nothing outside
        // it may be reached. Reset() leaves it in place, so the tests may call Reset() between
        // their cases without setting it again.
        FileProperties::GlobalFileProperties().m_SubtitleDescriptionDirectory = m_Dir.Path();
    }
    void TearDown() override
    {
        FileProperties::GlobalFileProperties().Reset();
        // Reset() does not clear the directory; without this line later tests would inherit the
        // path of a deleted one.
        FileProperties::GlobalFileProperties().m_SubtitleDescriptionDirectory.clear();
    }

    // Reads the description; the records and the findings.
    const std::vector<SubtitleAnalyzerTrackMetadata*>& Read(const std::string& text, bool videoDetails = false)
    {
        const std::string path = m_Dir.Write("desc.xml", text);
        XmlAnalyzer xml(nullptr, NIVORA_SOURCE_DIR "/schemas");
        // Both entry points return true even when the description has findings, so the malformed
        // cases can go through here too. A missing schema gives false and needs an analyzer of its
        // own.
        if (videoDetails)
            EXPECT_TRUE(xml.ValidateVideoProfileFile(path.c_str()));
        else
            EXPECT_TRUE(xml.ValidateSubtitleAnalyzerInputFile(path.c_str()));
        // The analyzer ends with this function, so its errors are copied out as text.
        m_Findings = Findings(xml.m_ErrorHandler.m_Errors);
        // This is the registry's own list, not a copy: the next Reset() or Read() changes what an
        // earlier reference shows. Records pile up over several reads unless Reset() is called in
        // between.
        return FileProperties::GlobalFileProperties().m_SubtitleTrackDescriptions;
    }

    test::TempDir m_Dir;
    // Holds the findings of the latest Read().
    std::vector<std::string> m_Findings;
};

TEST_F(DescriptionTest, TextTrackFillsItsRecordAndTheProfile)
{
    // The format in capitals and the blanks around 1920 are accepted without a finding.
    const auto& records = Read(Description(
        "<MediaProfile>HD</MediaProfile>\n",
        "<Track><FileName>doc.ttml</FileName><Format>TEXT</Format><TrackReference>10000</TrackReference>"
        "<TickRate>1000</TickRate><VideoWidth>  1920 </VideoWidth><VideoHeight>1080</VideoHeight>"
        "<VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick>"
        "<DocumentDuration>60000</DocumentDuration></Track>\n"));
    EXPECT_EQ(m_Findings, std::vector<std::string>());
    ASSERT_EQ(records.size(), 1u);
    const SubtitleAnalyzerTrackMetadata& track = *records[0];
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MediaProfile, uint32_t(MediaProfiles::HD_MEDIA_PROFILE));
    EXPECT_EQ(track.m_FileName, "doc.ttml");
    EXPECT_TRUE(track.m_IsText);
    EXPECT_EQ(track.m_TrackReference, 10000u);
    EXPECT_EQ(track.m_TickRate, 1000u);
    EXPECT_EQ(track.m_VideoWidth, 1920u);
    EXPECT_EQ(track.m_VideoHeight, 1080u);
    EXPECT_EQ(track.m_VideoTimescale, 24000u);
    EXPECT_EQ(track.m_VideoNumUnitsInTick, 1001u);
    EXPECT_EQ(track.m_DocumentDuration, 60000u);
    EXPECT_TRUE(track.m_ImageFiles.empty());
}

TEST_F(DescriptionTest, ProfileAnyLeavesTheFileProfileUnknown)
{
    // ANY names no single profile, so the value from SetUp stays.
    Read(Description("<MediaProfile>ANY</MediaProfile>\n", "<Track><FileName>a</FileName><Format>Text</Format></Track>"));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MediaProfile, uint32_t(MediaProfiles::UNK_MEDIA_PROFILE));
}

TEST_F(DescriptionTest, ImageListsAreTheNumberedFilesUpToTheFirstMissing)
{
    // Number 3 is left out, so img004.png must not be listed: the search stops at the first gap.
    for (const char* name : {"img001.png", "img002.png", "img004.png", "img5.png", "x.y1", "shot000000000007.png"})
        m_Dir.Write(name, "png");
    const struct {
        const char* name;
        std::string image;
        std::vector<std::string> files;
    } cases[] = {
        {"three digits", "<RootName>img.png</RootName><NumDigits>3</NumDigits>", {"img001.png", "img002.png"}},
        {"no padding", "<RootName>img.png</RootName><StartIndex>5</StartIndex>", {"img5.png"}},
        {"start index missing", "<RootName>img.png</RootName><StartIndex>3</StartIndex><NumDigits>3</NumDigits>", {}},
        {"extension from a dot of the stem", "<RootName>x.y</RootName>", {}},
        {"twelve digits", "<RootName>shot.png</RootName><StartIndex>7</StartIndex><NumDigits>12</NumDigits>",
         {"shot000000000007.png"}},
    };
    for (const auto& c : cases) {
        // Drops the record of the case before, so that exactly one is left to check.
        FileProperties::GlobalFileProperties().Reset();
        const auto& records = Read(Description("", ImageTrack(c.image)));
        ASSERT_EQ(records.size(), 1u) << c.name;
        std::vector<std::string> expected;
        for (const std::string& file : c.files)
            expected.push_back(m_Dir.File(file));
        EXPECT_EQ(records[0]->m_ImageFiles, expected) << c.name;
        EXPECT_FALSE(records[0]->m_IsText) << c.name;
    }
}

// File names keep every character as written, a tab or two blanks
// included; the other texts are still read with their white space
// collapsed.
TEST_F(DescriptionTest, FileNamesKeepTheirWhiteSpace)
{
    // The third name is a decoy: it is what the first would become if its tab were collapsed to a
    // blank.
    for (const char* name : {"img\t1.png", "img  2.png", "img 1.png"})
        m_Dir.Write(name, "png");
    // The tab is given once as a character reference and once as it is, and both must survive. The
    // second track starts at 2, so its root with two blanks leads to "img  2.png".
    const auto& records = Read(Description(
        "", "<Track><FileName>a&#9;b  c.ttml</FileName><Format>  Image </Format><VideoWidth> 1280 </VideoWidth>"
            "<Image><RootName>img&#9;.png</RootName></Image></Track>"
            "<Track><FileName>a\tb.ttml</FileName><Format>Image</Format>"
            "<Image><RootName>img  .png</RootName><StartIndex>2</StartIndex></Image></Track>\n"
            // Laid out over lines: the layout around the name is no part of it.
            "<Track>\n  <FileName>\n    laid&#9;out.ttml\n  </FileName>\n  <Format>Text</Format>\n</Track>\n"));
    EXPECT_EQ(m_Findings, std::vector<std::string>());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->m_FileName, "a\tb  c.ttml");
    EXPECT_FALSE(records[0]->m_IsText);
    EXPECT_EQ(records[0]->m_VideoWidth, 1280u);
    EXPECT_EQ(records[0]->m_ImageFiles, std::vector<std::string>{m_Dir.File("img\t1.png")});
    EXPECT_EQ(records[1]->m_FileName, "a\tb.ttml");
    EXPECT_EQ(records[1]->m_ImageFiles, std::vector<std::string>{m_Dir.File("img  2.png")});
    // Line breaks and indentation around the name are trimmed, while the tab inside it stays.
    EXPECT_EQ(records[2]->m_FileName, "laid\tout.ttml");
}

TEST_F(DescriptionTest, TrackWithoutFormatIsAnImageTrack)
{
    m_Dir.Write("img1.png", "png");
    // The Format element is missing here, and the track is treated as an image track without any
    // complaint.
    const auto& records = Read(Description("", ImageTrack("<RootName>img.png</RootName>", "")));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0]->m_IsText);
    EXPECT_EQ(records[0]->m_ImageFiles, std::vector<std::string>{m_Dir.File("img1.png")});
}

TEST_F(DescriptionTest, MalformedDescriptionsAreReportedAndProbeNothingOutside)
{
    // Files the description must not reach: in the working directory and
    // one level above the description's directory.
    test::TempDir outside;
    // Root x.png asks for x1.png, so this file would be listed if a name could lead outside the
    // directory.
    outside.Write("x1.png", "png");
    // Steps up from the description's directory and down into the other temporary one, which works
    // because both lie in the same parent.
    const std::string escape = "../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/x.png";
    const struct {
        const char* name;
        std::string tracks;
        const char* finding;
    } cases[] = {
        {"image track without Image", "<Track><FileName>a.ttml</FileName><Format>Image</Format></Track>",
         "has no Image RootName"},
        {"root name above the directory", ImageTrack("<RootName>" + escape + "</RootName>"),
         "outside the description's directory"},
        {"absolute root name", ImageTrack("<RootName>" + outside.File("x.png") + "</RootName>"),
         "outside the description's directory"},
        {"document above the directory", "<Track><FileName>../doc.ttml</FileName><Format>Text</Format></Track>",
         "outside the description's directory"},
        {"width that is no number",
         "<Track><FileName>a</FileName><Format>Text</Format><VideoWidth>wide</VideoWidth></Track>",
         "'wide' is not a number"},
        {"numbering past any file name", ImageTrack("<RootName>img.png</RootName><NumDigits>4000000000</NumDigits>"),
         "NumDigits 4000000000 is more than 64"},
    };
    for (const auto& c : cases) {
        FileProperties::GlobalFileProperties().Reset();
        const auto& records = Read(Description("", c.tracks));
        // A track with a bad value still gets its record; what is refused is left out of it.
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_TRUE(records[0]->m_ImageFiles.empty()) << c.name;
        // A refused document name must not remain in the record, where later code could open it.
        EXPECT_EQ(records[0]->m_FileName.find(".."), std::string::npos) << c.name;
        // The expected text may stand among other findings, so it is searched for in all of them.
        bool found = false;
        for (const std::string& finding : m_Findings)
            found = found || finding.find(c.finding) != std::string::npos;
        EXPECT_TRUE(found) << c.name << ": " << testing::PrintToString(m_Findings);
    }
}

// A numbered image that is a link is listed only when it stays inside the
// description's directory; one that leads out ends the list with a finding,
// in the description (-w) and the video details (-f) alike.
TEST_F(DescriptionTest, ImageLinksOutOfTheDirectoryEndTheList)
{
    test::TempDir outside;
    const std::string secret = outside.Write("secret.png", "png");
    // A regular first image shows that the files before the refused link stay in the list.
    m_Dir.Write("img1.png", "png");
    ::mkdir(m_Dir.File("store").c_str(), 0777);
    m_Dir.Write("store/kept.png", "png");
    const struct {
        const char* name;
        std::string target;  // of img2.png
        std::vector<std::string> files;
        std::string finding;
    } cases[] = {
        {"to another directory", secret, {"img1.png"},
         "CMPF 11: image file leads outside the description's directory: " + m_Dir.File("img2.png")},
        {"to /etc/passwd", "/etc/passwd", {"img1.png"},
         "CMPF 11: image file leads outside the description's directory: " + m_Dir.File("img2.png")},
        {"inside", "store/kept.png", {"img1.png", "img2.png"}, ""},
    };
    // The link is made anew for each target. A relative target is resolved from the link's own
    // directory, so store/kept.png lies inside.
    for (const auto& c : cases) {
        ::unlink(m_Dir.File("img2.png").c_str());
        ASSERT_EQ(::symlink(c.target.c_str(), m_Dir.File("img2.png").c_str()), 0);
        for (const bool videoDetails : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (videoDetails ? " (-f)" : " (-w)"));
            FileProperties::GlobalFileProperties().Reset();
            const auto& records = Read(Description("", ImageTrack("<RootName>img.png</RootName>")), videoDetails);
            ASSERT_EQ(records.size(), 1u);
            std::vector<std::string> expected;
            for (const std::string& file : c.files)
                expected.push_back(m_Dir.File(file));
            EXPECT_EQ(records[0]->m_ImageFiles, expected);
            // Findings of other sources are left out, so the comparison is exact for this check
            // alone: one refusal, or none for the link that stays inside.
            std::vector<std::string> refused;
            for (const std::string& finding : m_Findings) {
                if (finding.rfind("CMPF", 0) == 0)
                    refused.push_back(finding);
            }
            EXPECT_EQ(refused, c.finding.empty() ? std::vector<std::string>() : std::vector<std::string>{c.finding});
        }
    }
}

TEST_F(DescriptionTest, ImageOutsideATrackFillsNoRecord)
{
    // The stray Image comes after a complete track. If it were credited to the latest record, that
    // one would get the root name img.png and the start index 9 instead of its default 1.
    const auto& records = Read(
        "<MetadataSubtitleAnalyzer><TrackMetadata><Track><FileName>a</FileName><Format>Text</Format></Track>"
        "</TrackMetadata><Image><RootName>img.png</RootName><StartIndex>9</StartIndex></Image>"
        "</MetadataSubtitleAnalyzer>");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0]->m_RootName.empty());
    EXPECT_EQ(records[0]->m_StartIndex, 1u);
    bool found = false;
    for (const std::string& finding : m_Findings)
        found = found || finding == "XML  2: Image element outside a Track element is ignored";
    EXPECT_TRUE(found) << testing::PrintToString(m_Findings);
}

TEST_F(DescriptionTest, OtherRootIsAWarningAfterTheSchemaFindings)
{
    Read("<SubtitleList/>", true);
    ASSERT_FALSE(m_Findings.empty());
    // The root is checked on top of the schema validation, and its warning comes last.
    EXPECT_EQ(m_Findings.back(), "XML  2: expecting 'MetadataSubtitleAnalyzer' Root element, found: SubtitleList");
}

TEST_F(DescriptionTest, VideoDetailsAreReadWithTheirOwnSchema)
{
    // The track has no FileName, which this schema accepts without a finding. The record goes into
    // the same list as those of a description.
    const auto& records = Read(Description("", "<Track><Format>Text</Format><TickRate>24000</TickRate>"
                                               "<VideoTimescale>24000</VideoTimescale>"
                                               "<VideoNumUnitsInTick>1001</VideoNumUnitsInTick></Track>"),
                               true);
    EXPECT_EQ(m_Findings, std::vector<std::string>());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->m_VideoTimescale, 24000u);
}

TEST_F(DescriptionTest, MissingSchemaParsesNothing)
{
    const std::string path = m_Dir.Write("desc.xml", Description("", ""));
    // The temporary directory serves as the schema directory and contains no schema, so the call
    // fails with a single error before the description is parsed.
    XmlAnalyzer xml(nullptr, m_Dir.Path().c_str());
    EXPECT_FALSE(xml.ValidateSubtitleAnalyzerInputFile(path.c_str()));
    ASSERT_EQ(xml.m_ErrorHandler.m_Errors.size(), 1u);
    EXPECT_EQ(xml.m_ErrorHandler.m_Errors[0].Id(), 1u);
}

}  // namespace
