// The schemas of the system's own input documents, shipped in schemas/: the
// description file of -w and the video details file of -f.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/MetadataSchemas.h"
#include "support/TempDir.h"

namespace {

const char* const DESCRIPTION_SCHEMA = "subtitle-analyzer-schema.xsd";
const char* const VIDEO_DETAILS_SCHEMA = "video-details-schema.xsd";

// Puts the profile ahead of TrackMetadata and concatenates both arguments verbatim, so each brings
// its own tags and newline. An empty profile leaves its element out, while empty tracks still
// leave an empty TrackMetadata element, which is what the case without tracks feeds to the schema.
std::string Description(const std::string& profile, const std::string& tracks)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n" + profile + "<TrackMetadata>\n" +
           tracks + "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n";
}

TEST(ShippedSchemas, DocumentsAgainstTheirSchemas)
{
    const std::string textTrack =
        "<Track><FileName>doc.ttml</FileName><Format>Text</Format><TrackReference>10000</TrackReference>"
        "<TickRate>1000</TickRate><VideoWidth>1920</VideoWidth><VideoHeight>1080</VideoHeight>"
        "<VideoTimescale>48000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick>"
        "<DocumentDuration>60000</DocumentDuration></Track>\n";
    // Here the file name follows the format, whereas textTrack has it first; the two-track case
    // expects both orders to be accepted.
    const std::string imageTrack =
        "<Track><Image><NumDigits>3</NumDigits><RootName>img.png</RootName></Image><Format>IMAGE</Format>"
        "<FileName>images.ttml</FileName></Track>\n";
    // Has no FileName, which is what separates the two schemas: the same track must fail as a
    // description and pass as video details.
    const std::string details = "<Track><Format>Text</Format><TickRate>24000</TickRate><VideoTimescale>48000</VideoTimescale>"
                                "<VideoNumUnitsInTick>1001</VideoNumUnitsInTick><DocumentDuration>5</DocumentDuration></Track>\n";
    const struct {
        const char* name;
        const char* schema;
        std::string document;
        bool valid;
    } cases[] = {
        {"description of two tracks", DESCRIPTION_SCHEMA, Description("<MediaProfile>HD</MediaProfile>\n", textTrack + imageTrack), true},
        {"description without a profile", DESCRIPTION_SCHEMA, Description("", textTrack), true},
        {"description track without a file", DESCRIPTION_SCHEMA, Description("", details), false},
        {"description with another profile", DESCRIPTION_SCHEMA, Description("<MediaProfile>UHD</MediaProfile>\n", textTrack), false},
        {"description with a format of neither kind", DESCRIPTION_SCHEMA,
         Description("", "<Track><FileName>a</FileName><Format>Video</Format></Track>\n"), false},
        {"description with a width that is no number", DESCRIPTION_SCHEMA,
         Description("", "<Track><FileName>a</FileName><VideoWidth>wide</VideoWidth></Track>\n"), false},
        {"description without tracks", DESCRIPTION_SCHEMA, Description("", ""), false},
        {"video details", VIDEO_DETAILS_SCHEMA, Description("<MediaProfile>ANY</MediaProfile>\n", details), true},
        {"video details with images", VIDEO_DETAILS_SCHEMA, Description("", imageTrack), false},
        {"other root", VIDEO_DETAILS_SCHEMA, "<SubtitleList/>", false},
    };
    test::TempDir dir;
    // Reads the schemas from the source tree, not from copies made for the test, so an edit in
    // schemas/ shows up here at once.
    test::SchemaOnlyCheck check(NIVORA_SOURCE_DIR "/schemas");
    for (const auto& c : cases) {
        // Each case overwrites the same doc.xml, so it has to be checked before the next one is
        // written.
        const std::string path = test::WriteTextFile(dir.File("doc.xml"), c.document);
        const std::vector<std::string> findings = check.Check(c.schema, path);
        // An invalid document only has to yield some finding; the wording is left open.
        if (c.valid)
            EXPECT_EQ(findings, std::vector<std::string>()) << c.name;
        else
            EXPECT_FALSE(findings.empty()) << c.name;
        // The six characters include the space after XML, so a finding such as "E XMLO.3" would
        // fail here: a rejection must come from XML validation, not from a content rule. Valid
        // cases have an empty list and skip this loop.
        for (const std::string& finding : findings)
            EXPECT_EQ(finding.substr(0, 6), "E XML ") << c.name << ": " << finding;
    }
    // The registry is shared by the whole process, so nothing recorded during these checks may
    // reach another test.
    FileProperties::GlobalFileProperties().Reset();
}

}  // namespace
