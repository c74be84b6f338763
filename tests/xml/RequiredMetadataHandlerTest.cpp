/*
 * Checks the required metadata rules and the values they store in the global registry for later
 * use. A valid body is wrapped in a MetadataMovie root, and cases swap its video encoding or
 * append elements to it. The registry is also an input: the video sample entry type decides which
 * codec names are expected, and the package settings decide which track id is kept. It must
 * therefore be reset and filled before a document is checked.
 */
#include "xml/RequiredMetadataHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "core/Utilities.h"
#include "support/MetadataSchemas.h"

namespace {

// Images on lines 4 to 9, one video track on lines 10 to 22 (its
// TrackReference on line 21).
std::string Body(const std::string& videoEncoding = "<CodecType>IANA:h264</CodecType>\n<Codec>H.264, MPEG-4 Part 10</Codec>",
                 const std::string& extra = "")
{
    return "<ContentID>urn:dece:cid:eidr-s:1234</ContentID>\n"
           "<TitleDisplay19>Short title</TitleDisplay19>\n"
           "<RequiredImages>\n"
           "  <TrackReference>urn:dece:container:metadataimageindex:1.png</TrackReference>\n"
           "  <Width>800</Width>\n"
           "  <Height>1200</Height>\n"
           "  <Encoding>image/png</Encoding>\n"
           "</RequiredImages>\n"
           "<TrackMetadata>\n"
           "  <Track>\n"
           "    <Video>\n"
           "      <Type>primary</Type>\n"
           "      <Encoding>\n" +
           videoEncoding +
           "\n"
           "      </Encoding>\n"
           "      <Language>en</Language>\n"
           "    </Video>\n"
           "    <TrackReference>1</TrackReference>\n"
           "  </Track>\n"
           "</TrackMetadata>\n" +
           extra;
}

std::string Movie(const std::string& body)
{
    return test::MetadataDocument("MetadataMovie", body);
}

// The findings of the content rules, without the parser's diagnostics.
std::vector<std::string> RuleFindings(const std::vector<std::string>& all)
{
    std::vector<std::string> rules;
    for (const std::string& finding : all)
        if (finding.compare(2, 6, "XML .2") != 0)
            rules.push_back(finding);
    return rules;
}

class RequiredMetadataHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        FileProperties::GlobalFileProperties().Reset();
        // The default encoding in Body names the codec expected for avc1. The value is set after
        // the reset so that it is still there when the check runs.
        FileProperties::GlobalFileProperties().m_VideoSampleEntryType = fourCC('a', 'v', 'c', '1');
    }
    void TearDown() override { FileProperties::GlobalFileProperties().Reset(); }

    test::MetadataCheck m_Check;
};

// Compares the unfiltered list, so the document must be free of parser diagnostics as well as of
// rule findings.
TEST_F(RequiredMetadataHandlerTest, ValidDocumentHasNoFindings)
{
    EXPECT_EQ(m_Check.Required(Movie(Body())), std::vector<std::string>());
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_ContentId, "urn:dece:cid:eidr-s:1234");
    // The id comes from the TrackReference in Body, which is 1.
    EXPECT_EQ(registry.m_MetadataTrackIds, std::vector<uint32_t>{1});
}

TEST_F(RequiredMetadataHandlerTest, Rules)
{
    const uint32_t AVC1 = fourCC('a', 'v', 'c', '1');
    const uint32_t HEV1 = fourCC('h', 'e', 'v', '1');
    // Ten times the letter e with an acute accent, two bytes each in UTF-8. The limit of 19 counts
    // bytes, so these ten characters measure 20 and are reported.
    const std::string tenTwoByteCharacters = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    // Findings on single elements come before the element counts. Cases that append a second
    // TrackMetadata therefore end with its count finding in addition to the one they test. "Tom &
    // Jerry & Friends!!" is measured as 23 bytes because its pieces are joined and each "&amp;"
    // counts as one character.
    const struct {
        const char* name;
        std::string document;
        uint32_t sampleEntry;
        std::vector<std::string> findings;
    } cases[] = {
        {"wrong root", test::MetadataDocument("MetadataTail", "<Track/>"), AVC1,
         {"E XML .3@0:Root element found: MetadataTail", "E XML .4@0:Found 0 MetadataMovie elements (expected 1)",
          "E XML .4@0:Found 0 TrackMetadata elements (expected 1)",
          "E XML .4@0:Found 0 RequiredImages elements (expected 1 or more)"}},
        {"counted elements", Movie(Body() + "<TrackMetadata/>\n<Chapters/>\n<Chapters/>\n<Ratings/>\n<TrackSelections/>\n"
                                            "<TrackSelections/>\n<InteractiveCapabilityLevel/>\n<InteractiveCapabilityLevel/>"),
         AVC1,
         {"E XML .4@0:Found 2 TrackMetadata elements (expected 1)", "E XML .4@0:Found 2 Chapters elements (expected 0..1)",
          "E XML .4@0:Found 2 TrackSelections elements (expected 0..1)",
          "E XML .4@0:Found 2 InteractiveCapabilityLevel elements (expected 0..1)"}},
        {"two Ratings", Movie(Body() + "<Ratings/>\n<Ratings/>"), AVC1,
         {"E XML .4@0:Found 2 Ratings elements (expected 0..1)"}},
        {"title of 19 bytes", Movie(Body() + "<TitleDisplay19>1234567890123456789</TitleDisplay19>"), AVC1, {}},
        {"title of 20 bytes", Movie(Body() + "<TitleDisplay19>12345678901234567890</TitleDisplay19>"), AVC1,
         {"E XML .31@0:Length of TitleDisplay19 = 20"}},
        {"title of ten two-byte characters", Movie(Body() + "<TitleDisplay19>" + tenTwoByteCharacters + "</TitleDisplay19>"),
         AVC1, {"E XML .31@0:Length of TitleDisplay19 = 20"}},
        {"title in pieces: whole text measured",
         Movie(Body() + "<TitleDisplay19>Tom &amp; Jerry &amp; Friends!!</TitleDisplay19>"), AVC1,
         {"E XML .31@0:Length of TitleDisplay19 = 23"}},
        {"white space collapsed before measuring",
         Movie(Body() + "<TitleDisplay60>\n   a    lot   of   space   \n</TitleDisplay60>"), AVC1, {}},
        {"other length limits",
         Movie(Body() + "<TitleDisplay60>" + std::string(61, 'x') + "</TitleDisplay60>\n<Summary190>" +
               std::string(191, 'x') + "</Summary190>\n<Summary400>" + std::string(401, 'x') +
               "</Summary400>\n<Summary4000>" + std::string(4001, 'x') + "</Summary4000>"),
         AVC1,
         {"E XML .31@0:Length of TitleDisplay60 = 61", "E XML .31@0:Length of Summary190 = 191",
          "E XML .31@0:Length of Summary400 = 401", "E XML .31@0:Length of Summary4000 = 4001"}},
        {"track reference that is no number", Movie(Body() + "<TrackMetadata><Track>\n<TrackReference>abc</TrackReference>\n</Track></TrackMetadata>"),
         AVC1,
         {"E XML .5@25:line: 25\n  failure parsing value of element 'TrackReference': 'abc'",
          "E XML .4@0:Found 2 TrackMetadata elements (expected 1)"}},
        {"subtitle format type", Movie(Body("<CodecType>IANA:h264</CodecType>\n<Codec>H.264, MPEG-4 Part 10</Codec>",
                                            "<TrackMetadata><Track><Subtitle><FormatType>SMPTE-TT</FormatType>"
                                            "</Subtitle></Track></TrackMetadata>")),
         AVC1,
         {"E XML .6@0:Subtitle.FormatType = 'SMPTE-TT', expected 'SMPTE 2052-1 Timed Text'",
          "E XML .4@0:Found 2 TrackMetadata elements (expected 1)"}},
        {"image MIME types", Movie(Body() + "<RequiredImages><Encoding>IMAGE/PNG</Encoding></RequiredImages>\n"
                                            "<OptionalImages><Encoding>image/gif</Encoding></OptionalImages>"),
         AVC1, {"E XML .34@0:In OptionalImages, Image Encoding (image/gif) unrecognized."}},
        {"codec type in lower case for avc1",
         Movie(Body("<CodecType>iana:h264</CodecType>\n<Codec>H.264, MPEG-4 Part 10</Codec>")), AVC1,
         {"E XML .6@0:Video.Encoding.CodecType = 'iana:h264', expected 'IANA:h264'"}},
        {"H.264 for hev1", Movie(Body("<CodecType>mpeg4ra:hev1</CodecType>\n<Codec>H.264</Codec>")), HEV1,
         {"E XML .6@0:Video.Encoding.Codec = 'H.264', expected 'H.265'"}},
        {"avc3", Movie(Body("<CodecType>mpeg4ra:avc3</CodecType>\n<Codec>H.264</Codec>")), fourCC('a', 'v', 'c', '3'), {}},
        {"video codecs are not compared for other sample entries", Movie(Body("<CodecType>x</CodecType>\n<Codec>y</Codec>")),
         fourCC('e', 'n', 'c', 'v'), {}},
        {"audio codec namespace", Movie(Body() + "<TrackMetadata><Track><Audio><Encoding><CodecType>MPEG:aac</CodecType>"
                                                 "</Encoding></Audio></Track></TrackMetadata>"),
         AVC1,
         {"E XML .6@0:Audio.Encoding.CodecType namespace = 'MPEG', expected 'IANA'",
          "E XML .4@0:Found 2 TrackMetadata elements (expected 1)"}},
        {"audio codec namespace IANA", Movie(Body() + "<TrackMetadata><Track><Audio><Encoding><CodecType>IANA:anything</CodecType>"
                                                      "</Encoding></Audio></Track></TrackMetadata>"),
         AVC1, {"E XML .4@0:Found 2 TrackMetadata elements (expected 1)"}},
        {"codecs outside a track are not compared", Movie(Body() + "<Video><Encoding><Codec>H.265</Codec></Encoding></Video>"),
         AVC1, {}},
        {"channels that are no number", Movie(Body() + "<TrackMetadata><Track><Audio>\n<Channels>six</Channels>\n"
                                                       "</Audio></Track></TrackMetadata>"),
         AVC1,
         {"E XML .5@25:line: 25\n  failure parsing value of element 'Channels': 'six'",
          "E XML .4@0:Found 2 TrackMetadata elements (expected 1)"}},
    };
    // Codec names are compared with regard to case and depend on the sample entry: H.264 is right
    // for avc1 and avc3, while hev1 expects H.265. For encv the video codec is not compared. For
    // audio just the part before the ':' matters, so "IANA:anything" passes. Image types ignore
    // case.
    for (const auto& c : cases) {
        FileProperties::GlobalFileProperties().Reset();
        // Set after the reset, so the check sees the sample entry of this case and not that of the
        // one before.
        FileProperties::GlobalFileProperties().m_VideoSampleEntryType = c.sampleEntry;
        EXPECT_EQ(RuleFindings(m_Check.Required(c.document)), c.findings) << c.name;
    }
}

// Follows five tracks and two kinds of images from the document into the registry. The order of
// elements inside a track matters, because a track is recorded with what has been read when its
// TrackReference arrives.
TEST_F(RequiredMetadataHandlerTest, TracksAreRecorded)
{
    // Character references split some values into pieces: "1&#48;0" must be read as 100 and
    // "en&#45;US" as "en-US". Track 200 names its reference before its Audio element, and track
    // 10001 names its language after the reference, to show what is then left out.
    const std::string body =
        "<RequiredImages>\n"
        "  <TrackReference>urn:dece:container:metadataimageindex:1.png</TrackReference>\n"
        "  <Height>1200</Height>\n"
        "  <Width>0</Width>\n"
        "  <Width>800</Width>\n"
        "</RequiredImages>\n"
        "<OptionalImages><Width>1920</Width><Height>1080</Height><TrackReference>http://x/a.jpg</TrackReference></OptionalImages>\n"
        "<TrackMetadata>\n"
        "  <Track><Video><Type>primary</Type></Video><TrackReference>1</TrackReference></Track>\n"
        "  <Track><Audio><Type>primary</Type><Language>en&#45;US</Language><Channels>5.1</Channels></Audio>"
        "<TrackReference>1&#48;0</TrackReference></Track>\n"
        "  <Track><Subtitle><Format>Text</Format><Type>normal</Type><Type>SDH</Type><Language>fr</Language></Subtitle>"
        "<TrackReference>10000</TrackReference></Track>\n"
        "  <Track><Subtitle><Type>forced</Type></Subtitle><TrackReference>10001</TrackReference><Language>de</Language></Track>\n"
        "  <Track><TrackReference>200</TrackReference><Audio/></Track>\n"
        "</TrackMetadata>\n"
        "<ContentID>urn:dece:cid:first</ContentID>\n"
        "<ContentID>urn:dece:cid:a&amp;b</ContentID>";
    EXPECT_EQ(RuleFindings(m_Check.Required(Movie(body))), std::vector<std::string>());

    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // Ids keep document order, so 200 stays last although the maps below sort it ahead of 10000.
    EXPECT_EQ(registry.m_MetadataTrackIds, (std::vector<uint32_t>{1, 100, 10000, 10001, 200}));
    // Track 200 has an empty type because its Audio element comes after the reference.
    EXPECT_EQ(registry.m_MetadataTrackTypes,
              (std::map<uint32_t, std::string>{{1, "Video"}, {100, "Audio"}, {200, ""}, {10000, "Subtitle"}, {10001, "Subtitle"}}));
    // A language that follows the TrackReference is not the track's.
    EXPECT_EQ(registry.m_MetadataTrackLanguages,
              (std::map<uint32_t, std::string>{{1, ""}, {100, "en-US"}, {200, ""}, {10000, "fr"}, {10001, ""}}));
    // The subtitle format of an earlier track carries over; types do not.
    EXPECT_EQ(registry.m_MetadataSubtitleFormats.at(10001), "Text");
    EXPECT_EQ(registry.m_MetadataSubtitleTypes.at(10000), (std::vector<std::string>{"normal", "SDH"}));
    EXPECT_EQ(registry.m_MetadataSubtitleTypes.at(10001), (std::vector<std::string>{"forced"}));
    // The video track has an entry with an empty list. A missing entry would make at() throw.
    EXPECT_TRUE(registry.m_MetadataSubtitleTypes.at(1).empty());
    EXPECT_FLOAT_EQ(registry.m_MetadataAudioChannels.at(100), 5.1f);
    // Track 200 has no Channels element, and the 5.1 of the earlier audio track must not carry
    // over to it.
    EXPECT_FLOAT_EQ(registry.m_MetadataAudioChannels.at(200), 0.0f);
    EXPECT_EQ(registry.m_MetadataVideoTrackCount, 1u);
    // The Audio element of track 200 is counted even though that track was recorded without a
    // type, which makes two with track 100.
    EXPECT_EQ(registry.m_MetadataAudioTrackCount, 2u);
    EXPECT_EQ(registry.m_MetadataSubtitleTrackCount, 2u);
    EXPECT_EQ(registry.m_MetadataImageReferences.at("RequiredImages"),
              std::vector<std::string>{"urn:dece:container:metadataimageindex:1.png"});
    EXPECT_EQ(registry.m_MetadataImageReferences.at("OptionalImages"), std::vector<std::string>{"http://x/a.jpg"});
    // One size is expected although the element has two widths. The width 0 completes no pair with
    // the height 1200 read before it, and the later 800 does.
    EXPECT_EQ(registry.m_RequiredImageSizes, (std::vector<std::pair<int32_t, int32_t>>{{800, 1200}}));
    EXPECT_EQ(registry.m_OptionalImageSizes, (std::vector<std::pair<int32_t, int32_t>>{{1920, 1080}}));
    // The later ContentID replaces the earlier one, and its "&amp;" is stored as "&".
    EXPECT_EQ(registry.m_ContentId, "urn:dece:cid:a&b");
}

// The body refers to track 1, but the registry describes a package media file whose highest track
// id is 100. The recorded id must then be 100 and not the one in the document.
TEST_F(RequiredMetadataHandlerTest, PackageMediaFileKeepsOnlyItsOwnTrack)
{
    FileProperties& registry = FileProperties::GlobalFileProperties();
    // Both values must be in place before the check, which reads them while recording the track.
    registry.m_IsPackageMediaFile = true;
    registry.m_MaxTrackId = 100;
    EXPECT_EQ(m_Check.Required(Movie(Body())), std::vector<std::string>());
    EXPECT_EQ(registry.m_MetadataTrackIds, std::vector<uint32_t>{100});
}

// The text ends inside TrackMetadata. The content rules still run on what was read before the
// parser gave up.
TEST_F(RequiredMetadataHandlerTest, DocumentCutShortStillValidated)
{
    const std::vector<std::string> findings =
        m_Check.Required("<?xml version=\"1.0\"?>\n<MetadataMovie xmlns=\"urn:nivora:test:mddece\">\n<TrackMetadata>");
    // Guards the access to the first finding below.
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].substr(0, 10), "E XML .2@3");
    // The start tags of MetadataMovie and TrackMetadata were read and count as one each, so
    // RequiredImages is the one element reported as missing.
    EXPECT_EQ(RuleFindings(findings), std::vector<std::string>{"E XML .4@0:Found 0 RequiredImages elements (expected 1 or more)"});
}

}  // namespace
