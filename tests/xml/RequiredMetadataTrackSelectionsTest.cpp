// Track groups, language pairs, selection numbers and the media profile of
// the required metadata.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "core/MediaProfiles.h"
#include "support/MetadataSchemas.h"
#include "support/ParsedFile.h"
#include "support/RequiredMetadataDocument.h"
#include "support/SampleContainer.h"

namespace {

using test::MetadataTrackElement;

// Video 1 (English), audio 100 (primary, English) and 101 (commentary,
// French with a region), subtitles 10000 (normal, English) and 10001
// (forced, German).
std::string Tracks()
{
    // The language tests depend on this mix. German occurs only on a subtitle and fr-CA only on an
    // audio track, so each can serve as a language that exists in the document but on the wrong
    // kind of track. Changing a number, type or language here changes the expected findings below.
    return MetadataTrackElement("Video", 1, "primary", "en") + MetadataTrackElement("Audio", 100, "primary", "en") +
           MetadataTrackElement("Audio", 101, "commentary", "fr-CA") +
           MetadataTrackElement("Subtitle", 10000, "normal", "en") + MetadataTrackElement("Subtitle", 10001, "forced", "de");
}

// The number is an int, so a group without a number, or with a text that is no number, has to be
// written out by hand in its test.
std::string Group(int number, const std::string& content)
{
    return "<TrackGroup><TrackSelectionNumber>" + std::to_string(number) + "</TrackSelectionNumber>" + content +
           "</TrackGroup>";
}

// Wraps its argument once, so the groups of one document are joined first and passed in a single
// call.
std::string Selections(const std::string& groups)
{
    return "<TrackSelections>" + groups + "</TrackSelections>";
}

// One video and one audio reference are the least a group can hold without a .10 finding, so rows
// start from this text and append what they test. Track 100 is primary, which ties this text to
// group 0: in group 2 it gives finding .13.
const std::string AV = "<VideoTrackReference>1</VideoTrackReference><AudioTrackReference>100</AudioTrackReference>";
// For groups other than 0, which may not hold the primary audio track.
const std::string AV2 = "<VideoTrackReference>1</VideoTrackReference><AudioTrackReference>101</AudioTrackReference>";

// Collects what the tests share: a registry reset before and after each test, and a helper that
// turns document parts into the list of findings. GoogleTest builds a new fixture object for each
// test, so m_Check is shared by the rows of one test but not between tests.
class RequiredMetadataTrackSelectionsTest : public testing::Test {
protected:
    void SetUp() override { FileProperties::GlobalFileProperties().Reset(); }
    // The media profile rows write the file kind and the position into the global registry. Both
    // are set back to 0 here explicitly, so the last row's values do not reach a later test
    // whatever Reset covers.
    void TearDown() override
    {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        registry.Reset();
        registry.m_FileKind = 0;
        registry.m_PresentationMediaIndex = 0;
    }

    // The default argument is evaluated at each call, so a test that passes only the extra
    // elements gets the five standard tracks. The registry must be set up before the call, since
    // the checks compare the document with it.
    std::vector<std::string> Findings(const std::string& extra, const std::string& tracks = Tracks())
    {
        return test::RuleFindings(m_Check.Required(test::RequiredMetadata(extra, tracks)));
    }

    test::MetadataCheck m_Check;
};

// A missing group 0 is reported only where numbers are used: groups 1 and 2 give .9, a single
// group without a number gives nothing. Priorities are compared within one kind of reference and
// without surrounding spaces, so "1" and " 1 " on two audio references clash, while 1 on a video
// and on an audio reference does not. In the last row track 200 is described only after the group
// that names it, so the reference counts as not found, and the second TrackMetadata element adds a
// .4 finding.
TEST_F(RequiredMetadataTrackSelectionsTest, TrackGroups)
{
    const struct {
        const char* name;
        std::string extra;
        std::vector<std::string> findings;
    } cases[] = {
        {"sound groups", Selections(Group(0, AV) + Group(1, AV2)), {}},
        {"no selection numbers at all", Selections("<TrackGroup>" + AV + "</TrackGroup>"), {}},
        {"no group 0", Selections(Group(1, AV2) + Group(2, AV2)), {"E XML .9@0:TrackSelectionNumber='0' not found"}},
        {"number used twice", Selections(Group(0, AV) + Group(1, AV2) + Group(1, AV2)),
         {"E XML .9@0:TrackSelectionNumber='1' duplicated"}},
        {"no video reference", Selections(Group(0, "<AudioTrackReference>100</AudioTrackReference>")),
         {"E XML .10@0:number of VideoTrackReference elements = 0"}},
        {"empty group", Selections(Group(0, "")),
         {"E XML .10@0:number of VideoTrackReference elements = 0", "E XML .10@0:number of AudioTrackReference elements = 0"}},
        {"missing track", Selections(Group(0, AV + "<AudioTrackReference>5</AudioTrackReference>")),
         {"E XML .12@0:no TrackMetadata found with same index as TrackSelectionNumber=0"}},
        {"reference of another kind", Selections(Group(0, AV + "<SubtitleTrackReference>101</SubtitleTrackReference>")),
         {"E XML .12@0:SubtitleTrackReference to track 101 in TrackSelectionNumber=0, TrackMetadata describes the "
          "track as 'Audio'"}},
        {"primary audio outside group 0", Selections(Group(0, AV) + Group(2, AV)),
         {"E XML .13@0:audio track=100 has type 'primary' found in TrackSelectionNumber=2"}},
        {"normal subtitle outside group 0",
         Selections(Group(0, AV) + Group(3, "<VideoTrackReference>1</VideoTrackReference><AudioTrackReference>101"
                                           "</AudioTrackReference><SubtitleTrackReference>10000</SubtitleTrackReference>")),
         {"E XML .13@0:subtitle track=10000 has type 'normal', found in TrackSelectionNumber=3"}},
        {"priority used twice in a kind",
         Selections(Group(0, "<VideoTrackReference>1</VideoTrackReference>"
                             "<AudioTrackReference priority=\"1\">100</AudioTrackReference>"
                             "<AudioTrackReference priority=\" 1 \">101</AudioTrackReference>")),
         {"E XML .11@0:priority='1' duplicated in AudioTrackReference, TrackSelection=0"}},
        {"priorities 0 and across kinds",
         Selections(Group(0, "<VideoTrackReference priority=\"1\">1</VideoTrackReference>"
                             "<AudioTrackReference priority=\"1\">100</AudioTrackReference>"
                             "<AudioTrackReference priority=\"0\">101</AudioTrackReference>"
                             "<SubtitleTrackReference priority=\"0\">10000</SubtitleTrackReference>"
                             "<SubtitleTrackReference>10001</SubtitleTrackReference>")),
         {}},
        {"track group before the track it names",
         Selections(Group(0, AV + "<AudioTrackReference>200</AudioTrackReference>")) +
             "<TrackMetadata>" + MetadataTrackElement("Audio", 200, "commentary", "en") + "</TrackMetadata>",
         {"E XML .12@0:no TrackMetadata found with same index as TrackSelectionNumber=0",
          "E XML .4@0:Found 2 TrackMetadata elements (expected 1)"}},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not once per row, so the loop has to reset the registry
        // itself.
        FileProperties::GlobalFileProperties().Reset();
        EXPECT_EQ(Findings(c.extra), c.findings) << c.name;
    }
}

// Languages are matched against the tracks of the document, not just those the group refers to:
// the matching pair passes with subtitle language en although its group names no subtitle track.
// The comparison takes the whole text, so fr does not match fr-CA. The three elements are counted
// inside each pair, hence a SystemLanguage placed beside the pair leaves that pair with a count of
// 0.
TEST_F(RequiredMetadataTrackSelectionsTest, LanguagePairs)
{
    // Joins the elements in the order given, so a row can leave one out or repeat it to get a
    // wrong count.
    const auto pair = [](const std::vector<std::string>& languages) {
        std::string text = "<LanguagePair>";
        for (const std::string& language : languages)
            text += language;
        return text + "</LanguagePair>";
    };
    const std::string system = "<SystemLanguage>en</SystemLanguage>";
    const std::string audio = "<AudioLanguage>en</AudioLanguage>";
    const std::string subtitle = "<SubtitleLanguage>en</SubtitleLanguage>";
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> findings;
    } cases[] = {
        {"matching pair", pair({system, audio, subtitle}), {}},
        {"no subtitle language", pair({system, audio}),
         {"E XML .15@0:number of SubtitleLanguage elements = 0, expected exactly 1"}},
        {"two audio languages", pair({system, audio, audio, subtitle}),
         {"E XML .15@0:number of AudioLanguage elements = 2, expected exactly 1"}},
        {"audio language of no audio track", pair({system, "<AudioLanguage>de</AudioLanguage>", subtitle}),
         {"E XML .16@0:LanguagPair/AudioLanguage='de' in TrackSelectionNumber=0"}},
        {"languages compare exactly", pair({system, "<AudioLanguage>fr</AudioLanguage>", subtitle}),
         {"E XML .16@0:LanguagPair/AudioLanguage='fr' in TrackSelectionNumber=0"}},
        {"subtitle language of an audio track", pair({system, audio, "<SubtitleLanguage>fr-CA</SubtitleLanguage>"}),
         {"E XML .17@0:LanguagPair/SubtitleLanguage='fr-CA' in TrackSelectionNumber=0"}},
        {"system language twice in a group",
         pair({system, audio, subtitle}) + pair({"<SystemLanguage>en</SystemLanguage>", audio, subtitle}),
         {"E XML .14@0:duplicate language:'en' in TrackSelectionNumber=0"}},
        {"system language outside a pair", system + pair({audio, subtitle}),
         {"E XML .15@0:number of SystemLanguage elements = 0, expected exactly 1"}},
    };
    for (const auto& c : cases) {
        FileProperties::GlobalFileProperties().Reset();
        EXPECT_EQ(Findings(Selections(Group(0, AV + c.content))), c.findings) << c.name;
    }
}

// A text that cannot be parsed gives a single .5 finding with its line and no follow-up: x is not
// also reported as a missing group 0, nor one as a missing track.
TEST_F(RequiredMetadataTrackSelectionsTest, TextsThatAreNoNumbers)
{
    // Line 5 of the document holds the track selections.
    EXPECT_EQ(Findings(Selections("<TrackGroup><TrackSelectionNumber>x</TrackSelectionNumber>" + AV + "</TrackGroup>")),
              (std::vector<std::string>{"E XML .5@5:line: 5\n  failure parsing value of element 'TrackSelectionNumber': 'x'"}));
    // The first added reference has a bad priority but a valid track, the second a bad track
    // number. Both are reported, in document order, so the first failure does not end the reading.
    EXPECT_EQ(Findings(Selections(Group(0, AV + "<AudioTrackReference priority=\"high\">101</AudioTrackReference>"
                                                "<AudioTrackReference>one</AudioTrackReference>"))),
              (std::vector<std::string>{"E XML .5@5:line: 5\n  failure parsing value of attribute 'priority': 'high'",
                                        "E XML .5@5:line: 5\n  failure parsing value of element 'AudioTrackReference': 'one'"}));
}

// Where a level list is present, the entry at the file's position decides. With cfhd,cfsd an SD
// container passes at position 1 and fails at position 0 with cfhd in the detail. Position 2 has
// no entry, so it fails with the whole list in the detail.
TEST_F(RequiredMetadataTrackSelectionsTest, MediaProfile)
{
    const struct {
        const char* name;
        MediaProfiles::MEDIA_PROFILE container;
        std::string profile;
        std::string levels;
        // Counted from 0, as an index into the comma-separated levels.
        uint64_t position;
        uint32_t fileKind;
        std::vector<std::string> findings;
    } cases[] = {
        {"SD named HD", MediaProfiles::SD_MEDIA_PROFILE, "HD", "", 0, FILE_KIND_UVU,
         {"E XML .7@0:Required metadata profile='HD', container profile='cfsd'"}},
        {"HD named HD", MediaProfiles::HD_MEDIA_PROFILE, "HD", "", 0, FILE_KIND_UVV, {}},
        {"UHD from its level list", MediaProfiles::UHD_MEDIA_PROFILE, "", "cfud", 0, FILE_KIND_UVU, {}},
        {"HDR10 and cfh1 are both other", MediaProfiles::HDR10_MEDIA_PROFILE, "", "cfh1", 0, FILE_KIND_UVU, {}},
        {"second file of a presentation", MediaProfiles::SD_MEDIA_PROFILE, "", "cfhd,cfsd", 1, FILE_KIND_UVA, {}},
        // The detail names the entry the code came from, not the empty profile.
        {"first file of a presentation", MediaProfiles::SD_MEDIA_PROFILE, "", "cfhd,cfsd", 0, FILE_KIND_UVT,
         {"E XML .7@0:Required metadata profile='cfhd', container profile='cfsd'"}},
        {"no entry for the third file", MediaProfiles::SD_MEDIA_PROFILE, "", "cfhd,cfsd", 2, FILE_KIND_UVU,
         {"E XML .7@0:Required metadata profile='cfhd,cfsd', container profile='cfsd'"}},
        {"levels decide over the profile", MediaProfiles::XHD_MEDIA_PROFILE, "SD", "cfxd", 0, FILE_KIND_UVU, {}},
        {"PD without profile", MediaProfiles::PD_MEDIA_PROFILE, "", "", 0, FILE_KIND_UVU,
         {"E XML .7@0:Required metadata profile='', container profile='cfpd'"}},
        {"not a container file", MediaProfiles::SD_MEDIA_PROFILE, "HD", "", 0, FILE_KIND_OTHER, {}},
    };
    for (const auto& c : cases) {
        FileProperties& registry = FileProperties::GlobalFileProperties();
        // The reset has to come before the assignments below, which describe the container this
        // row's document is checked against.
        registry.Reset();
        registry.m_MediaProfile = c.container;
        registry.m_PresentationMediaIndex = c.position;
        registry.m_FileKind = c.fileKind;
        std::string extra;
        // An empty string leaves the element out altogether, so the PD row tests a document
        // without a profile, not one with an empty element.
        if (!c.profile.empty())
            extra += "<DECEMediaProfile>" + c.profile + "</DECEMediaProfile>";
        if (!c.levels.empty())
            extra += "<ProfileLevelIDC>" + c.levels + "</ProfileLevelIDC>";
        EXPECT_EQ(Findings(extra), c.findings) << c.name;
    }
}

TEST_F(RequiredMetadataTrackSelectionsTest, MpegProfileAndLevelAgainstTheAvcRecord)
{
    const std::string video = "<Track><Video><Encoding><MPEGProfile>%P</MPEGProfile>"
                              "<MPEGLevel>%L</MPEGLevel></Encoding></Video></Track>";
    // Each call fills in its own copy of the template. The 2 is the length of a marker. The
    // profile goes in first, so it must not contain %L itself, or the level would replace that
    // text instead of the marker.
    const auto track = [&](const std::string& profile, const std::string& level) {
        std::string text = video;
        text.replace(text.find("%P"), 2, profile);
        text.replace(text.find("%L"), 2, level);
        return text;
    };
    const struct {
        const char* name;
        std::string profile, level;
        std::vector<std::string> findings;
    } cases[] = {
        {"as the stream", "66", "30", {}},
        {"other profile and level", "100", "40",
         {"E XML .32@0:MPEGProfile set to:'100', profile_idc=66", "E XML .33@0:MPEGLevel set to:'40', level_idc=30"}},
        {"no numbers", "Baseline", "3.0",
         {"E XML .32@0:MPEGProfile set to:'Baseline', profile_idc=66", "E XML .33@0:MPEGLevel set to:'3.0', level_idc=30"}},
    };
    for (const auto& c : cases) {
        // The sample container's configuration: Baseline profile (66), level 3.0 (30).
        test::ParsedFile file(test::BuildSampleContainer());
        // Without the record the comparison is skipped and the first row would pass without
        // testing anything, so the test stops here instead of going on.
        ASSERT_NE(FileProperties::GlobalFileProperties().m_AvcConfigRecord, nullptr);
        EXPECT_EQ(test::RuleFindings(m_Check.Required(test::RequiredMetadata("", track(c.profile, c.level)))), c.findings)
            << c.name;
    }
    // Without a configuration record nothing is compared.
    FileProperties::GlobalFileProperties().Reset();
    // Profile 1 and level 2 differ from the sample's 66 and 30, so an empty result shows that the
    // comparison did not take place.
    EXPECT_EQ(test::RuleFindings(m_Check.Required(test::RequiredMetadata("", track("1", "2")))),
              std::vector<std::string>());
}

}  // namespace
