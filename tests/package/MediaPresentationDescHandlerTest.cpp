/*
 * Builds small DASH manifests as strings, parses them and compares the resulting findings and
 * media file lists with the expected ones, mostly word for word. Tests usually go through the
 * fixture's m_Check: Run returns the findings as text, and the file names or test::MpdTracks then
 * tell what was exported. The exported records are global state, reset before each test, so they
 * must be read after the Run they belong to and before the next one. Tests of the element tree or
 * its size use ParsedMpd, which parses in its constructor and clears the records when destroyed.
 */
#include "package/MediaPresentationDescHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "core/ListedFindings.h"
#include "package/MPDMetadata.h"
#include "support/LoopbackListener.h"
#include "support/MpdSchemas.h"
#include "support/TempDir.h"
#include "xml/XmlAnalyzer.h"

namespace {

const std::string LIVE = "urn:mpeg:dash:profile:isoff-live:2011";
const std::string ON_DEMAND = "urn:mpeg:dash:profile:isoff-on-demand:2011";
// A prefix, not a whole profile: the test that declares it appends the last part, as in CSF +
// "SEQNO_1", and joins the result to LIVE with a comma, since MPD@profiles is a comma-separated
// list.
const std::string CSF = "http://www.uvcentral.com/schema/2014/11/profiles/dash/";

// An MPD with an id and a duration, so that only what a test adds is reported.
std::string Mpd(const std::string& profiles, const std::string& body, const std::string& more = "")
{
    return test::MpdDocument("id=\"urn:dece:presentationid:eidr-s:1234\" type=\"static\" "
                             "mediaPresentationDuration=\"PT12S\" profiles=\"" + profiles + "\" " + more,
                             body);
}

// Keeps the findings whose text contains `source`, in their order and with duplicates, so a
// comparison with a vector checks order and count as well. A finding reads like "E
// STRE.39@0:text": severity, source, line, message.
std::vector<std::string> WithSource(const std::vector<std::string>& findings, const std::string& source)
{
    std::vector<std::string> kept;
    for (const std::string& finding : findings) {
        // A plain substring search over the whole finding. A short source also matches longer ones
        // ("STRE.1" would keep STRE.12 and STRE.13), so a rule number that begins others has to be
        // passed with its "@", as in "STRE.7@".
        if (finding.find(source) != std::string::npos)
            kept.push_back(finding);
    }
    return kept;
}

class MediaPresentationDescHandlerTest : public testing::Test {
protected:
    // The registry outlives the fixture, whereas m_Check is made anew for each test. Without the
    // reset, Periods, tracks and flags such as m_IsOnDemandProfile from an earlier test would
    // still be there to be read.
    void SetUp() override { FileProperties::GlobalFileProperties().Reset(); }
    // Some tests call Run several times and compare the file names after each call, so the names
    // have to be those of the latest document alone.
    test::MpdCheck m_Check;
};

// The whole vector is compared, so what is absent from it is checked too: "PT1H2M3.5S", "P1DT2H"
// and the width "1920px" raise no finding. An empty number, a negative bandwidth, "1" for
// codingDependency, a fraction of minutes and a duration in days without a time part do.
TEST_F(MediaPresentationDescHandlerTest, NumbersAndDurationsReadAsTheirAttributesSay)
{
    const std::vector<std::string> findings = m_Check.Run(Mpd(
        ON_DEMAND, "<Period id=\"p\" start=\"PT1H2M3.5S\" duration=\"P1DT2H\">\n"
                   "<AdaptationSet maxWidth=\"abc\" width=\"\">\n"
                   "<Representation id=\"v\" width=\"1920px\" codingDependency=\"1\" bandwidth=\"-5\"/>\n"
                   "</AdaptationSet></Period>\n"
                   "<Period id=\"q\" start=\"PT1.5M\" duration=\"P2D\"/>"));
    // Findings come in document order, and for one element in the order of its attributes. The
    // filter "XML ." below leaves out the STRE findings that this sparse document may raise as
    // well.
    const std::vector<std::string> expected = {
        "E XML .5@4:line: 4\n  failure parsing attribute 'maxWidth': 'abc'",
        "E XML .5@4:line: 4\n  failure parsing attribute 'width': ''",
        "E XML .5@5:line: 5\n  failure parsing attribute 'codingDependency': '1'",
        "E XML .5@5:line: 5\n  failure parsing attribute 'bandwidth': '-5'",
        "E XML .5@7:line: 7\n  failure parsing attribute 'start': 'PT1.5M'",
        "E XML .5@7:line: 7\n  failure parsing attribute 'duration': 'P2D'",
    };
    EXPECT_EQ(WithSource(findings, "XML ."), expected);
}

struct SegmentCase {
    const char* m_Name;
    // A whole Representation element as XML, placed on a line of its own inside the AdaptationSet.
    // Its segment information is all there is, since the Period and the AdaptationSet around it
    // give none.
    std::string m_Representation;
    std::vector<std::string> m_Files;
    // Runs parallel to m_Files: the init segment is recorded on each media file, so a name is
    // repeated as often as there are files, and an empty string stands for a file without one.
    std::vector<std::string> m_InitFiles;
};

class SegmentNames : public MediaPresentationDescHandlerTest, public testing::WithParamInterface<SegmentCase> {};

// Covers how a list of files follows from a template's numbers, a timeline or a single BaseURL
// file. Names are compared in order, so a missing, extra or misnumbered segment fails the case,
// and m_Name tells which case it was.
TEST_P(SegmentNames, EverySegmentOfTheRepresentationIsListed)
{
    const SegmentCase& c = GetParam();
    // The Period lasts 12 s, from which the cases reckon their counts; changing it changes the
    // number of files expected in those that repeat to its end or give a fixed segment duration.
    m_Check.Run(Mpd(LIVE, "<Period id=\"p\" start=\"PT0S\" duration=\"PT12S\">\n<AdaptationSet id=\"0\">\n" +
                              c.m_Representation + "\n</AdaptationSet></Period>"));
    EXPECT_EQ(m_Check.FileNames(), c.m_Files) << c.m_Name;
    EXPECT_EQ(m_Check.InitSegmentNames(), c.m_InitFiles) << c.m_Name;
}

// Ends in a space so that the next attribute can follow directly when the cases join it into a
// SegmentTemplate tag.
const std::string INIT = "initialization=\"init-$RepresentationID$.m4s\" ";

// Segments per case follow from 12 s. A duration of 5000 at 1000 ticks a second is 5 s, so 12 / 5
// rounds up to 3 files. The numbered timeline has 360000 / 90000 = 4 s twice (r="1" is one repeat
// more) and 2 s once, giving numbers 7, 8 and 9. With r="-1" from t=20 in steps of 40 at timescale
// 10, the starts are 20, 60 and 100; 140 would lie past the end at 120.
INSTANTIATE_TEST_SUITE_P(
    Templates, SegmentNames,
    testing::Values(
        SegmentCase{"number with a width, the last segment partial",
                    "<Representation id=\"v0\" codecs=\"avc1.64001f\"><SegmentTemplate " + INIT +
                        "media=\"c-$RepresentationID$-$Number%05d$.m4s\" timescale=\"1000\" duration=\"5000\" "
                        "startNumber=\"1\"/></Representation>",
                    {"c-v0-00001.m4s", "c-v0-00002.m4s", "c-v0-00003.m4s"},
                    {"init-v0.m4s", "init-v0.m4s", "init-v0.m4s"}},
        SegmentCase{"no startNumber numbers from 1",
                    "<Representation id=\"a\" codecs=\"mp4a.40.2\"><SegmentTemplate media=\"$Number$.m4s\" "
                    "timescale=\"1\" duration=\"6\"/></Representation>",
                    {"1.m4s", "2.m4s"},
                    {"", ""}},
        SegmentCase{"a timeline with repeat counts, numbered",
                    "<Representation id=\"v\" codecs=\"hev1.1\"><SegmentTemplate " + INIT +
                        "media=\"s$Number%03d$.m4s\" timescale=\"90000\" startNumber=\"7\"><SegmentTimeline>"
                        "<S t=\"0\" d=\"360000\" r=\"1\"/><S d=\"180000\"/></SegmentTimeline></SegmentTemplate>"
                        "</Representation>",
                    {"s007.m4s", "s008.m4s", "s009.m4s"},
                    {"init-v.m4s", "init-v.m4s", "init-v.m4s"}},
        SegmentCase{"a timeline named by time, r=-1 to the Period's end",
                    "<Representation id=\"v\" codecs=\"avc1\" bandwidth=\"9\"><SegmentTemplate "
                    "media=\"$Bandwidth$/$Time$.m4s\" timescale=\"10\"><SegmentTimeline>"
                    "<S t=\"20\" d=\"40\" r=\"-1\"/></SegmentTimeline></SegmentTemplate></Representation>",
                    {"9/20.m4s", "9/60.m4s", "9/100.m4s"},
                    {"", "", ""}},
        SegmentCase{"unknown identifiers stay in the name; $$ is one $",
                    "<Representation id=\"a\" codecs=\"ac-3\"><SegmentTemplate media=\"$Foo$-$$-$Number$\" "
                    "timescale=\"1\" duration=\"12\"/></Representation>",
                    {"$Foo$-$-1"},
                    {""}},
        SegmentCase{"a SegmentBase file is the one its BaseURL names",
                    "<Representation id=\"v1\" codecs=\"avc1.64001f\"><BaseURL>video/v1.mp4</BaseURL>"
                    "<SegmentBase indexRange=\"1-2\"/></Representation>",
                    {"video/v1.mp4"},
                    {""}}));

// The Periods of a Live MPD, the media files they list and their STRE 39
// findings.
struct MediaListCase {
    const char* m_Name;
    // One or more whole Period elements, not merely the content of one, because some cases depend
    // on a second Period, such as the one whose start ends the Period before it.
    std::string m_Periods;
    std::vector<std::string> m_Files;
    // Complete texts in the order raised. An empty vector asserts that no STRE.39 finding comes at
    // all, which is how the cases whose files are all listed show that nothing was left out.
    std::vector<std::string> m_Findings;
};

// Segments listed by a SegmentList, or given by nothing at all, are not
// followed, nor is the file of a SegmentBase that no BaseURL names: the
// Representation is told so once, and no file is looked for under a name
// that nothing in the MPD gives. A file that a BaseURL names is still the one
// file of its Representation.
class UnfollowedSegments : public MediaPresentationDescHandlerTest,
                           public testing::WithParamInterface<MediaListCase> {};

// Checks both sides of the same decision: a Representation that cannot be followed adds no file
// and one finding, while one beside it that can be followed still lists its files and adds none.
TEST_P(UnfollowedSegments, AreSaidNotVerifiedAndNameNoFile)
{
    const MediaListCase& c = GetParam();
    const std::vector<std::string> findings = m_Check.Run(Mpd(LIVE, c.m_Periods));
    EXPECT_EQ(m_Check.FileNames(), c.m_Files) << c.m_Name;
    // Other rules also speak up about these short documents, for instance about missing
    // attributes. Filtering by STRE.39 keeps the cases independent of them.
    EXPECT_EQ(WithSource(findings, "STRE.39"), c.m_Findings) << c.m_Name;
}

// A Period of 12 s holding `adaptationSets`.
std::string TwelveSeconds(const std::string& adaptationSets)
{
    // No start attribute is given, unlike in the segment name tests. The length equals the
    // presentation's, so a case lists the same segments whichever of the two the end is taken
    // from.
    return "<Period id=\"p\" duration=\"PT12S\">" + adaptationSets + "</Period>";
}

// A list that is complete in itself: 4000000 / 1000000 = 4 s for each of three SegmentURLs fills
// the 12 s. It is put under a Period, an AdaptationSet or a Representation, and its chunk names
// must not turn up among the files in any of those places.
const std::string LISTED = "<SegmentList timescale=\"1000000\" duration=\"4000000\" startNumber=\"1\">"
                           "<Initialization sourceURL=\"init-stream0.m4s\"/><SegmentURL media=\"chunk-00001.m4s\"/>"
                           "<SegmentURL media=\"chunk-00002.m4s\"/><SegmentURL media=\"chunk-00003.m4s\"/>"
                           "</SegmentList>";

// The expected texts are built in one place because several cases and StructureRules compare them
// in full; a change of wording in the handler is then followed here once.
std::string ListedNotVerified(const std::string& id)
{
    // The finding starts with W, not E: the Representation is not reported as wrong, merely as not
    // verified. The 0 after the "@" is the line, which this finding does not give.
    return "W STRE.39@0:Representation@id='" + id +
           "': its segments are not verified: a SegmentList gives them, which is not followed";
}

// For a SegmentBase with no file name to go with it, either because there is no BaseURL or because
// the BaseURLs end in a slash and so name a directory.
std::string UnnamedNotVerified(const std::string& id)
{
    return "W STRE.39@0:Representation@id='" + id +
           "': its segments are not verified: a SegmentBase gives them, and no BaseURL names their file";
}

// For a Representation with neither segment information nor a BaseURL that names a file. A BaseURL
// naming a file is enough to avoid it: "v.mp4" alone lists that one file.
std::string NothingNotVerified(const std::string& id)
{
    return "W STRE.39@0:Representation@id='" + id +
           "': its segments are not verified: no SegmentBase, SegmentTemplate or SegmentList gives them, nor a "
           "BaseURL that names a file";
}

// In the mixed cases, a Representation "v" with its own list lists nothing, while "w" beside it
// takes the set's template and gets 12 / 6 = 2 files. The timeline cases show that two timelines
// do not mix: the video template steps by 51200 at timescale 12800, so 4 s and three files at 0,
// 51200 and 102400. Were the audio list's timeline taken instead, there would be six entries of
// 88200.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnfollowedSegments,
    testing::Values(
        MediaListCase{"SegmentURL@media of each Representation, as ffmpeg writes without templates",
                      TwelveSeconds("<AdaptationSet id=\"0\"><Representation id=\"0\" codecs=\"avc1.64000a\">" +
                                    LISTED +
                                    "</Representation></AdaptationSet><AdaptationSet id=\"1\"><Representation "
                                    "id=\"1\" codecs=\"mp4a.40.2\">" +
                                    LISTED + "</Representation></AdaptationSet>"),
                      {},
                      {ListedNotVerified("0"), ListedNotVerified("1")}},
        MediaListCase{"a SegmentList of the AdaptationSet reaches each Representation",
                      TwelveSeconds("<AdaptationSet id=\"0\">" + LISTED +
                                    "<Representation id=\"v1\" codecs=\"hev1\"/><Representation id=\"v2\" "
                                    "codecs=\"hev1\"/></AdaptationSet>"),
                      {},
                      {ListedNotVerified("v1"), ListedNotVerified("v2")}},
        MediaListCase{"a SegmentList of the Period",
                      TwelveSeconds(LISTED + "<AdaptationSet id=\"0\"><Representation id=\"a\" codecs=\"mp4a\"/>"
                                             "</AdaptationSet>"),
                      {},
                      {ListedNotVerified("a")}},
        MediaListCase{"a Representation's own template before its AdaptationSet's list",
                      TwelveSeconds("<AdaptationSet id=\"0\">" + LISTED +
                                    "<Representation id=\"v\" codecs=\"hev1\"><SegmentTemplate "
                                    "media=\"s$Number$.m4s\" timescale=\"1\" duration=\"6\"/></Representation>"
                                    "</AdaptationSet>"),
                      {"s1.m4s", "s2.m4s"},
                      {}},
        // The lowest level that gives segment information is the one that
        // holds: a list of the Representation's own, or of its AdaptationSet,
        // is not named by the template of a level above it.
        MediaListCase{"a Representation's own list under its AdaptationSet's template",
                      TwelveSeconds("<AdaptationSet id=\"0\"><SegmentTemplate media=\"$RepresentationID$-$Number$.m4s\" "
                                    "timescale=\"1\" duration=\"6\"/><Representation id=\"v\" codecs=\"hev1\">" +
                                    LISTED + "</Representation><Representation id=\"w\" codecs=\"hev1\"/>"
                                             "</AdaptationSet>"),
                      {"w-1.m4s", "w-2.m4s"},
                      {ListedNotVerified("v")}},
        MediaListCase{"a list of ranges of its BaseURL's file under its AdaptationSet's template",
                      TwelveSeconds("<AdaptationSet id=\"0\"><SegmentTemplate media=\"$RepresentationID$-$Number$.m4s\" "
                                    "timescale=\"1\" duration=\"6\"/><Representation id=\"a1\" codecs=\"mp4a\">"
                                    "<BaseURL>a1.mp4</BaseURL><SegmentList duration=\"4\"><SegmentURL "
                                    "mediaRange=\"100-999\"/></SegmentList></Representation></AdaptationSet>"),
                      {"a1.mp4"},
                      {"W STRE.39@0:Representation@id='a1': byte ranges (SegmentURL@mediaRange) are not verified; "
                       "the files it names are verified whole"}},
        MediaListCase{"an AdaptationSet's list under its Period's template",
                      "<Period id=\"p\" duration=\"PT12S\"><SegmentTemplate media=\"$RepresentationID$-$Number$.m4s\" "
                      "timescale=\"1\" duration=\"6\"/><AdaptationSet id=\"0\">" + LISTED +
                          "<Representation id=\"a\" codecs=\"mp4a\"/></AdaptationSet><AdaptationSet id=\"1\">"
                          "<Representation id=\"b\" codecs=\"mp4a\"/></AdaptationSet></Period>",
                      {"b-1.m4s", "b-2.m4s"},
                      {ListedNotVerified("a")}},
        MediaListCase{"nothing gives the segments",
                      TwelveSeconds("<AdaptationSet id=\"0\"><Representation id=\"v\" codecs=\"hev1\"/>"
                                    "</AdaptationSet>"),
                      {},
                      {NothingNotVerified("v")}},
        MediaListCase{"a BaseURL that names the one file",
                      TwelveSeconds("<AdaptationSet id=\"0\"><Representation id=\"v\" codecs=\"hev1\">"
                                    "<BaseURL>v.mp4</BaseURL></Representation></AdaptationSet>"),
                      {"v.mp4"},
                      {}},
        MediaListCase{"a SegmentList of ranges of the file its BaseURL names",
                      TwelveSeconds("<AdaptationSet id=\"0\"><Representation id=\"a1\" codecs=\"mp4a\">"
                                    "<BaseURL>a1.mp4</BaseURL><SegmentList duration=\"4\"><SegmentURL "
                                    "mediaRange=\"100-999\"/></SegmentList></Representation></AdaptationSet>"),
                      {"a1.mp4"},
                      {"W STRE.39@0:Representation@id='a1': byte ranges (SegmentURL@mediaRange) are not verified; "
                       "the files it names are verified whole"}},
        // The list's timeline is the list's: the video's template keeps its
        // own, read at its own timescale.
        MediaListCase{"a SegmentList's timeline after another AdaptationSet's SegmentTemplate",
                      TwelveSeconds("<AdaptationSet id=\"0\"><Representation id=\"v\" codecs=\"avc1.64001f\">"
                                    "<SegmentTemplate media=\"v-$Time$.m4s\" timescale=\"12800\"><SegmentTimeline>"
                                    "<S t=\"0\" d=\"51200\" r=\"2\"/></SegmentTimeline></SegmentTemplate>"
                                    "</Representation></AdaptationSet><AdaptationSet id=\"1\"><Representation "
                                    "id=\"a\" codecs=\"mp4a.40.2\"><SegmentList timescale=\"44100\">"
                                    "<Initialization sourceURL=\"init-a.m4s\"/><SegmentTimeline><S t=\"0\" "
                                    "d=\"88200\" r=\"5\"/></SegmentTimeline><SegmentURL media=\"a-1.m4s\"/>"
                                    "<SegmentURL media=\"a-2.m4s\"/><SegmentURL media=\"a-3.m4s\"/><SegmentURL "
                                    "media=\"a-4.m4s\"/><SegmentURL media=\"a-5.m4s\"/><SegmentURL "
                                    "media=\"a-6.m4s\"/></SegmentList></Representation></AdaptationSet>"),
                      {"v-0.m4s", "v-51200.m4s", "v-102400.m4s"},
                      {ListedNotVerified("a")}},
        MediaListCase{"a SegmentList's timeline in the AdaptationSet of a Representation's SegmentTemplate",
                      TwelveSeconds("<AdaptationSet id=\"0\"><Representation id=\"v\" codecs=\"hev1\">"
                                    "<SegmentTemplate media=\"v-$Time$.m4s\" timescale=\"10\"><SegmentTimeline>"
                                    "<S t=\"0\" d=\"60\" r=\"1\"/></SegmentTimeline></SegmentTemplate>"
                                    "</Representation><Representation id=\"w\" codecs=\"hev1\"><SegmentList>"
                                    "<SegmentTimeline><S t=\"0\" d=\"1\" r=\"11\"/></SegmentTimeline>"
                                    "<SegmentURL media=\"w-1.m4s\"/></SegmentList></Representation>"
                                    "</AdaptationSet>"),
                      {"v-0.m4s", "v-60.m4s"},
                      {ListedNotVerified("w")}},
        // A SegmentBase Representation is the one file its BaseURL names:
        // without one, no name is made up for it, and its byte ranges, which
        // would be those of that file, are not told of apart.
        MediaListCase{"a SegmentBase without a BaseURL",
                      TwelveSeconds("<AdaptationSet id=\"0\"><Representation id=\"2\" codecs=\"mp4a.40.2\">"
                                    "<SegmentBase indexRange=\"0-100\"/></Representation></AdaptationSet>"),
                      {},
                      {UnnamedNotVerified("2")}},
        MediaListCase{"a SegmentBase whose BaseURL names a directory",
                      TwelveSeconds("<AdaptationSet id=\"0\"><Representation id=\"2\" codecs=\"mp4a.40.2\">"
                                    "<BaseURL>sound/</BaseURL><SegmentBase indexRange=\"0-100\"/></Representation>"
                                    "</AdaptationSet>"),
                      {},
                      {UnnamedNotVerified("2")}},
        MediaListCase{"a SegmentBase of the AdaptationSet, a directory of the Period",
                      "<Period id=\"p\" duration=\"PT12S\"><BaseURL>media/</BaseURL><AdaptationSet id=\"0\">"
                      "<SegmentBase/><Representation id=\"video1\" codecs=\"avc1.64001f\"/><Representation "
                      "id=\"x\" codecs=\"avc1.64001f\"><BaseURL>x.mp4</BaseURL></Representation>"
                      "</AdaptationSet></Period>",
                      {"media/x.mp4"},
                      {UnnamedNotVerified("video1")}}));

// BaseURLs at the MPD, Period, AdaptationSet and Representation levels, each
// resolved against the one above it as a relative URL is against its base.
struct BaseUrlCase {
    const char* m_Name;
    // This and the next two fields are bare URLs. An empty one puts no BaseURL element at that
    // level, so the level above is inherited unchanged.
    std::string m_MpdBase;
    std::string m_PeriodBase;
    std::string m_SetBase;
    // The whole Representation as XML, including its own BaseURL if it has one. That lets the same
    // cases cover a template, where the BaseURL is a directory, and a SegmentBase, where it is the
    // file.
    std::string m_Representation;
    std::vector<std::string> m_Files;
    // One entry for each media file. The init name is resolved against the same base as the media
    // name, so both change together when a level is added.
    std::vector<std::string> m_InitFiles;
};

class BaseUrls : public MediaPresentationDescHandlerTest, public testing::WithParamInterface<BaseUrlCase> {};

std::string BaseUrl(const std::string& url)
{
    // No element at all for an empty URL. An empty BaseURL element is a different case: it counts
    // as the first of several, and FirstOfSeveralBaseUrlsIsUsed writes that one out by hand.
    return url.empty() ? std::string() : "<BaseURL>" + url + "</BaseURL>";
}

TEST_P(BaseUrls, ResolveLevelByLevel)
{
    const BaseUrlCase& c = GetParam();
    // Each BaseURL stands ahead of the child elements it applies to, so in document order it has
    // been read by the time the segments below it are met.
    m_Check.Run(Mpd(LIVE, BaseUrl(c.m_MpdBase) + "<Period id=\"p\" start=\"PT0S\" duration=\"PT12S\">" +
                              BaseUrl(c.m_PeriodBase) + "<AdaptationSet id=\"0\">" + BaseUrl(c.m_SetBase) +
                              c.m_Representation + "</AdaptationSet></Period>"));
    EXPECT_EQ(m_Check.FileNames(), c.m_Files) << c.m_Name;
    EXPECT_EQ(m_Check.InitSegmentNames(), c.m_InitFiles) << c.m_Name;
}

// A Representation of two segments of a template, with `base` as its own BaseURL.
std::string TemplateRepresentation(const std::string& base = "")
{
    // At one tick a second, 12 s / 6 gives the two files s1 and s2. The init and media names are
    // relative and have no directory, so whatever precedes them in a result comes from the
    // BaseURLs.
    return "<Representation id=\"v\" codecs=\"avc1.64001f\">" + BaseUrl(base) +
           "<SegmentTemplate initialization=\"init.mp4\" media=\"s$Number$.m4s\" timescale=\"1\" duration=\"6\"/>"
           "</Representation>";
}

// Here `base` is the media file itself, so a case lists one file and one empty init name.
std::string SegmentBaseRepresentation(const std::string& base = "")
{
    return "<Representation id=\"v\" codecs=\"avc1.64001f\">" + BaseUrl(base) + "<SegmentBase/></Representation>";
}

// Results follow relative URL resolution. "media/" with "v/list.mp4" gives media/v/list.mp4, and
// the last step gives way to s1.m4s: media/v/s1.m4s. "a/./b/" with "../c/" becomes a/b/ and then
// a/c/. "a/" with "../../x/" climbs one step more than there is, and the step left over is kept as
// "../x/" instead of being dropped, so the file is not looked for inside the MPD's directory. An
// absolute path or a URL with a scheme replaces all that is above it.
INSTANTIATE_TEST_SUITE_P(
    Levels, BaseUrls,
    testing::Values(
        BaseUrlCase{"MPD level", "media/", "", "", TemplateRepresentation(),
                    {"media/s1.m4s", "media/s2.m4s"}, {"media/init.mp4", "media/init.mp4"}},
        BaseUrlCase{"Period level", "", "media/", "", TemplateRepresentation(),
                    {"media/s1.m4s", "media/s2.m4s"}, {"media/init.mp4", "media/init.mp4"}},
        BaseUrlCase{"AdaptationSet level", "", "", "media/", TemplateRepresentation(),
                    {"media/s1.m4s", "media/s2.m4s"}, {"media/init.mp4", "media/init.mp4"}},
        BaseUrlCase{"each level relative to the one above", "a/", "b/", "c/", TemplateRepresentation("d/"),
                    {"a/b/c/d/s1.m4s", "a/b/c/d/s2.m4s"}, {"a/b/c/d/init.mp4", "a/b/c/d/init.mp4"}},
        BaseUrlCase{"a last step without a slash is replaced", "media/", "", "", TemplateRepresentation("v/list.mp4"),
                    {"media/v/s1.m4s", "media/v/s2.m4s"}, {"media/v/init.mp4", "media/v/init.mp4"}},
        BaseUrlCase{"dot segments are resolved", "a/./b/", "", "../c/", TemplateRepresentation(),
                    {"a/c/s1.m4s", "a/c/s2.m4s"}, {"a/c/init.mp4", "a/c/init.mp4"}},
        BaseUrlCase{"going up past the MPD's directory stays visible", "a/", "", "", TemplateRepresentation("../../x/"),
                    {"../x/s1.m4s", "../x/s2.m4s"}, {"../x/init.mp4", "../x/init.mp4"}},
        BaseUrlCase{"an absolute path", "/srv/media/", "", "", TemplateRepresentation(),
                    {"/srv/media/s1.m4s", "/srv/media/s2.m4s"}, {"/srv/media/init.mp4", "/srv/media/init.mp4"}},
        BaseUrlCase{"a scheme URL, with a relative step below it", "https://cdn.example.com/media/", "", "v/",
                    TemplateRepresentation(),
                    {"https://cdn.example.com/media/v/s1.m4s", "https://cdn.example.com/media/v/s2.m4s"},
                    {"https://cdn.example.com/media/v/init.mp4", "https://cdn.example.com/media/v/init.mp4"}},
        BaseUrlCase{"an absolute URL below a relative one replaces it", "media/", "", "",
                    TemplateRepresentation("http://cdn.example.com/v/"),
                    {"http://cdn.example.com/v/s1.m4s", "http://cdn.example.com/v/s2.m4s"},
                    {"http://cdn.example.com/v/init.mp4", "http://cdn.example.com/v/init.mp4"}},
        BaseUrlCase{"a SegmentBase file below an AdaptationSet's BaseURL", "", "", "media/",
                    SegmentBaseRepresentation("video.mp4"), {"media/video.mp4"}, {""}}));

// DASH lists alternative locations as several BaseURL elements of one
// element, in order of preference: the first is the one used, at every level.
TEST_F(MediaPresentationDescHandlerTest, FirstOfSeveralBaseUrlsIsUsed)
{
    const std::string two = "<BaseURL>first/</BaseURL><BaseURL>second/</BaseURL>";
    const std::string segments = "<SegmentTemplate initialization=\"init.mp4\" media=\"s$Number$.m4s\" "
                                 "timescale=\"1\" duration=\"6\"/>";
    // The levels hold ready-made XML instead of URLs, as in BaseUrlCase, because a level here
    // needs two or three BaseURL elements, or one that is empty.
    const struct {
        const char* name;
        std::string mpd, period, set, representation;
        std::vector<std::string> files;
    } cases[] = {
        {"MPD", two, "", "", segments, {"first/s1.m4s", "first/s2.m4s"}},
        {"Period", "", two, "", segments, {"first/s1.m4s", "first/s2.m4s"}},
        {"AdaptationSet", "", "", two, segments, {"first/s1.m4s", "first/s2.m4s"}},
        {"Representation", "", "", "", two + segments, {"first/s1.m4s", "first/s2.m4s"}},
        {"three, below another level's", "", "<BaseURL>a/</BaseURL>", "",
         "<BaseURL>b/</BaseURL><BaseURL>c/</BaseURL><BaseURL>d/</BaseURL>" + segments, {"a/b/s1.m4s", "a/b/s2.m4s"}},
        {"an empty first one", "", "", "", "<BaseURL></BaseURL><BaseURL>second/</BaseURL>" + segments,
         {"s1.m4s", "s2.m4s"}},
        {"the file of a SegmentBase", "", "", "", "<BaseURL>v.mp4</BaseURL><BaseURL>w.mp4</BaseURL><SegmentBase/>",
         {"v.mp4"}},
    };
    // All cases run in one test on one fixture, so each Run has to replace the files of the one
    // before it for the comparison below to hold.
    for (const auto& c : cases) {
        // Adds the case's name to any failure inside this pass of the loop, including failures
        // raised within helpers.
        SCOPED_TRACE(c.name);
        m_Check.Run(Mpd(LIVE, c.mpd + "<Period id=\"p\" start=\"PT0S\" duration=\"PT12S\">" + c.period +
                                  "<AdaptationSet id=\"0\">" + c.set +
                                  "<Representation id=\"v\" codecs=\"avc1.64001f\">" + c.representation +
                                  "</Representation></AdaptationSet></Period>"));
        EXPECT_EQ(m_Check.FileNames(), c.files);
    }
}

// Where each media file starts on its Representation's media timeline, as
// "start/timescale": what the first segment analysed is expected to begin with.
TEST_F(MediaPresentationDescHandlerTest, SegmentStartsOnTheMediaTimeline)
{
    // In the timeline case the second start is 504 + 48048 = 48552, and the third is the explicit
    // t=100000. With a plain duration the offset is where counting begins: 21, then 21 + 4000,
    // then 21 + 8000. That case also shows a Representation's template holding just the media name
    // while timescale, offset and duration come from the AdaptationSet. With no timescale at all,
    // the start is 0 at timescale 1.
    const struct {
        const char* name;
        std::string adaptationSet;
        std::vector<std::string> starts;
    } cases[] = {
        // Timeline times are media times: the offset is in them already.
        {"timeline",
         "<Representation id=\"v\" codecs=\"avc1\"><SegmentTemplate media=\"$Number$.m4s\" timescale=\"24000\" "
         "presentationTimeOffset=\"504\"><SegmentTimeline><S t=\"504\" d=\"48048\" r=\"1\"/><S t=\"100000\" "
         "d=\"48048\"/></SegmentTimeline></SegmentTemplate></Representation>",
         {"504/24000", "48552/24000", "100000/24000"}},
        {"duration and offset from the AdaptationSet",
         "<SegmentTemplate timescale=\"1000\" presentationTimeOffset=\"21\" duration=\"4000\"/>"
         "<Representation id=\"a\" codecs=\"mp4a\"><SegmentTemplate media=\"$Number$.m4s\"/></Representation>",
         {"21/1000", "4021/1000", "8021/1000"}},
        {"a SegmentBase file",
         "<Representation id=\"v1\" codecs=\"avc1\"><BaseURL>v1.mp4</BaseURL><SegmentBase timescale=\"90000\" "
         "presentationTimeOffset=\"900\"/></Representation>",
         {"900/90000"}},
        {"no segment information, the file a BaseURL names",
         "<Representation id=\"x\" codecs=\"avc1\"><BaseURL>x.mp4</BaseURL></Representation>", {"0/1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Check.Run(Mpd(LIVE, "<Period id=\"p\" duration=\"PT12S\"><AdaptationSet id=\"0\">" + c.adaptationSet +
                                  "</AdaptationSet></Period>"));
        // Start and timescale are joined into one text so that a wrong timescale fails as clearly
        // as a wrong start, and so that a failure prints the pair.
        std::vector<std::string> starts;
        for (const MPDTrackMetadata* track : test::MpdTracks())
            starts.push_back(std::to_string(track->m_MPDStartTime) + "/" + std::to_string(track->m_MPDTimescale));
        EXPECT_EQ(starts, c.starts);
    }
}

// The template sits two levels above the Representation, and $RepresentationID$ has to be filled
// in with the id of the Representation that inherits it, not where the template stands. 12 s / 6
// gives the two names.
TEST_F(MediaPresentationDescHandlerTest, PeriodLevelTemplateReachesTheRepresentations)
{
    m_Check.Run(Mpd(LIVE, "<Period id=\"p\" duration=\"PT12S\"><SegmentTemplate media=\"$RepresentationID$-$Number$\" "
                          "initialization=\"$RepresentationID$-i\" timescale=\"1\" duration=\"6\"/>"
                          "<AdaptationSet><Representation id=\"a\" codecs=\"ec-3\"/></AdaptationSet></Period>"));
    EXPECT_EQ(m_Check.FileNames(), (std::vector<std::string>{"a-1", "a-2"}));
    // The media names have no extension, so "uva" cannot have been taken from them. No
    // startWithSAP is given at any level, and 7 is the value recorded then; StructureRules sees
    // the same 7 for an AdaptationSet without the attribute.
    for (const MPDTrackMetadata* track : test::MpdTracks()) {
        EXPECT_EQ(track->m_InitSegmentName, "a-i");
        EXPECT_EQ(track->m_TrackFileExtension, "uva");
        EXPECT_EQ(track->m_StartWithSAP, 7);
    }
}

// The element model of one MPD document, kept after its parse (unless
// `keepModel` is false: given up as the MPD mode has it, for its records).
class ParsedMpd : public XmlAnalyzer {
public:
    explicit ParsedMpd(const std::string& document, bool keepModel = true) : XmlAnalyzer(nullptr, nullptr)
    {
        // Has to come before ParseDocument: the tree is given up during the parse, when the
        // records are made from it, so asking for it afterwards would be too late.
        if (keepModel)
            m_Handler.KeepElementModel();
        test::WriteTextFile(m_Directory.File("manifest.mpd"), document);
        ParseDocument(m_Directory.File("manifest.mpd").c_str(), &m_Handler);
    }
    // Takes the exported records out of the global registry, so the next document parsed in the
    // same test starts with none. A test that keeps one object alive while making another has to
    // clear them itself in between.
    ~ParsedMpd() override { test::ClearMpdRecords(); }
    // Refers into the handler, so it is valid as long as this object is. When the model was not
    // kept, the root is still there but its m_Periods is empty.
    const MediaPresentationDescHandler::MPDRoot& Root() const { return *m_Handler.Root(); }
    const MediaPresentationDescHandler& Handler() const { return m_Handler; }
    // Renders the findings as text of the form the comparisons here use, such as "E
    // STRE.39@0:...", so they can be filtered with WithSource.
    std::vector<std::string> Findings() const { return test::MarkedFindingTexts(m_Findings); }

private:
    test::TempDir m_Directory;
    // Declared before m_Handler, which is initialised with it and adds to it during the parse.
    // Members are constructed in the order of declaration and destroyed in reverse, so the vector
    // is there for the handler's whole life.
    std::vector<Error> m_Findings;
    MediaPresentationDescHandler m_Handler{m_Findings};
};

// A timeline is read once and shared by every element that takes it from
// above: an AdaptationSet's timeline of many entries, inherited by many
// Representations, is held once, not once per Representation.
TEST_F(MediaPresentationDescHandlerTest, InheritedTimelineIsSharedNotCopied)
{
    // Three entries of 4 s at one tick a second start at 0, 4 and 8. The last of these is the
    // start time expected of the final track below.
    std::string set = "<AdaptationSet id=\"0\"><SegmentTemplate media=\"$RepresentationID$-$Number$.m4s\" "
                      "timescale=\"1\"><SegmentTimeline><S t=\"0\" d=\"4\"/><S d=\"4\"/><S d=\"4\"/>"
                      "</SegmentTimeline></SegmentTemplate>";
    for (int i = 0; i < 50; ++i)
        set += "<Representation id=\"r" + std::to_string(i) + "\" codecs=\"mp4a\"/>";
    // One that gives a template of its own, without a timeline, takes the
    // AdaptationSet's as well.
    set += "<Representation id=\"own\" codecs=\"mp4a\"><SegmentTemplate media=\"o-$Number$.m4s\"/>"
           "</Representation></AdaptationSet>";
    const ParsedMpd parsed(Mpd(LIVE, "<Period id=\"p\" duration=\"PT12S\">" + set + "</Period>"));
    const MediaPresentationDescHandler::AdaptationSet& adaptationSet = *parsed.Root().m_Periods.at(0)->m_AdaptationSets.at(0);
    // The `&*` yields the address of the timeline object itself, whatever kind of holder it is
    // reached through, so two holders of one timeline compare equal.
    const auto* timeline = &*adaptationSet.m_SegmentInformation->m_SegmentTimeline;
    ASSERT_EQ(timeline->m_Elements.size(), 3u);
    ASSERT_EQ(adaptationSet.m_Representations.size(), 51u);
    size_t copies = 0;
    for (const MediaPresentationDescHandler::Representation* representation : adaptationSet.m_Representations) {
        const auto* taken = &*representation->m_SegmentInformation->m_SegmentTimeline;
        EXPECT_EQ(taken->m_Elements.size(), 3u) << representation->m_Id;
        // Adds 1 for a Representation whose timeline is another object. Counting keeps the result
        // to a single failure with a number instead of up to 51 separate ones.
        copies += taken != timeline;
    }
    EXPECT_EQ(copies, 0u);
    // Each Representation still lists its segments on the shared timeline.
    const std::vector<const MPDTrackMetadata*> tracks = test::MpdTracks();
    // Fifty inheriting Representations and the one with its own template, each with three
    // segments. "own" comes last in the document, so the last track is its third: o-3.m4s,
    // starting at 8.
    ASSERT_EQ(tracks.size(), 51u * 3);
    EXPECT_EQ(tracks.back()->m_FileName, "o-3.m4s");
    EXPECT_EQ(tracks.back()->m_MPDStartTime, 8u);
}

// A template that another inside its own timeline replaces takes its
// timeline with it: the S elements after the inner one belong to no timeline
// and are written into none (they were written into the one let go).
TEST_F(MediaPresentationDescHandlerTest, ATimelineLetGoWithItsTemplateTakesNoMoreEntries)
{
    const std::string inner = "<SegmentTemplate media=\"i-$Number$.m4s\" timescale=\"1\"/>";
    // Binding to std::string turns each literal into a string, so the comparisons with == below
    // compare characters and not pointers.
    for (const std::string& level : {"AdaptationSet", "Representation"}) {
        // One entry comes before the inner template and two after it. Those two, one of them with
        // repeats, are what must find no timeline to go into; the closing tags of the outer
        // elements follow them as well.
        const std::string timeline = "<SegmentTemplate media=\"o-$Number$.m4s\" timescale=\"1\"><SegmentTimeline>"
                                     "<S t=\"0\" d=\"4\"/>" + inner + "<S d=\"4\"/><S d=\"4\" r=\"2\"/>"
                                     "</SegmentTimeline></SegmentTemplate>";
        // Both variants leave the AdaptationSet open, and its closing tag is added when the
        // document is put together.
        const std::string set = level == "AdaptationSet"
                                    ? "<AdaptationSet id=\"0\">" + timeline + "<Representation id=\"r\" codecs=\"mp4a\"/>"
                                    : "<AdaptationSet id=\"0\"><Representation id=\"r\" codecs=\"mp4a\">" + timeline +
                                          "</Representation>";
        const ParsedMpd parsed(Mpd(LIVE, "<Period id=\"p\" duration=\"PT12S\">" + set + "</AdaptationSet></Period>"));
        const auto& adaptationSet = *parsed.Root().m_Periods.at(0)->m_AdaptationSets.at(0);
        const auto* information = level == "AdaptationSet"
                                      ? adaptationSet.m_SegmentInformation
                                      : adaptationSet.m_Representations.at(0)->m_SegmentInformation;
        // The inner template has taken the outer one's place, so there is segment information; the
        // test stops here if not, because the next check reads through the pointer. What remains
        // has no timeline, since the inner template gave none.
        ASSERT_NE(information, nullptr) << level;
        EXPECT_FALSE(information->m_SegmentTimeline) << level;
    }
}

// The missing duration is reported, but it does not stop the listing: the Period starts at 0 and
// the presentation lasts 12 s, so it is reckoned as 12 s long and 12 / 4 gives three files.
TEST_F(MediaPresentationDescHandlerTest, LastPeriodWithoutDurationEndsWithThePresentation)
{
    const std::vector<std::string> findings = m_Check.Run(
        Mpd(LIVE, "<Period id=\"p\" start=\"PT0.0S\"><AdaptationSet><SegmentTemplate media=\"$Number$\" timescale=\"1\" "
                  "duration=\"4\" startNumber=\"1\"/><Representation id=\"a\" codecs=\"mp4a\"/></AdaptationSet></Period>"));
    EXPECT_EQ(WithSource(findings, "STRE.12"), (std::vector<std::string>{"E STRE.12@0:Period@id=p, "}));
    EXPECT_EQ(m_Check.FileNames(), (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(FileProperties::GlobalFileProperties().m_MPDPeriods.size(), 1u);
    // The exported Period carries the reckoned length, so code that reads the records does not
    // have to repeat the derivation. The start is 0 and the value a whole number, so comparing the
    // doubles exactly is sound.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MPDPeriods[0]->m_Duration, 12.0);
}

// Descriptions of absurd numbers of segments, and templates that cannot be
// built: each ends with a bounded list and, where something was cut, a finding.
// A timeline is walked only as far as its segments are listed; a template's
// count is reckoned, not walked.
struct BadCase {
    const char* m_Name;
    std::string m_Period;
    // The exact number of files, not an upper limit. It is 0 where the media template cannot be
    // built, and the handler's limit where more segments are described than are listed.
    size_t m_Files;
    // Part of a finding that has to be among those raised. Left empty, no finding is asked for and
    // just the counts are checked.
    std::string m_Finding;
    // The MPD's mediaPresentationDuration.
    std::string m_Duration = "PT12S";
};

class BadSegments : public MediaPresentationDescHandlerTest, public testing::WithParamInterface<BadCase> {};

// The counts are the point: a case that walked billions of segments before cutting the list would
// also end with the right files, so the number of timeline segments expanded is checked alongside
// them.
TEST_P(BadSegments, EndBoundedWithAFinding)
{
    const BadCase& c = GetParam();
    // The counter belongs to the class and keeps growing over the whole run, so a test takes its
    // value first and compares the difference.
    const uint64_t expanded = MediaPresentationDescHandler::TimelineSegmentsExpanded();
    const std::vector<std::string> findings = m_Check.Run(test::MpdDocument(
        "id=\"urn:dece:presentationid:eidr-s:1234\" mediaPresentationDuration=\"" + c.m_Duration + "\" profiles=\"" +
            LIVE + "\"",
        c.m_Period));
    EXPECT_EQ(test::MpdTracks().size(), c.m_Files) << c.m_Name;
    // Decides from the text of the case which count applies: with a timeline, as many segments are
    // expanded as files are listed; with a plain duration none are, since the count comes from a
    // division.
    const bool timeline = c.m_Period.find("<SegmentTimeline>") != std::string::npos;
    EXPECT_EQ(MediaPresentationDescHandler::TimelineSegmentsExpanded() - expanded, timeline ? c.m_Files : 0u)
        << c.m_Name;
    if (!c.m_Finding.empty()) {
        // Looks for one match anywhere, as such documents raise findings of other rules too, and
        // their number is of no interest here. On failure all findings are printed.
        const bool found = std::any_of(findings.begin(), findings.end(), [&](const std::string& f) {
            return f.find(c.m_Finding) != std::string::npos;
        });
        EXPECT_TRUE(found) << c.m_Name << ": " << testing::PrintToString(findings);
    }
}

std::string TemplatePeriod(const std::string& duration, const std::string& segmentTemplate)
{
    // The template is given on the AdaptationSet and inherited by the one Representation "a". The
    // Period's duration is free of the presentation's 12 s; the cases here go up to ten hours and
    // beyond.
    return "<Period id=\"p\" duration=\"" + duration + "\"><AdaptationSet>" + segmentTemplate +
           "<Representation id=\"a\" codecs=\"mp4a\"/></AdaptationSet></Period>";
}

// Ten hours are 36000 s, which at 90000 ticks a second hold 3240000000 segments of one tick, the
// number the first finding quotes. That is more than 2^31, so the repeat counts are cut by the
// limit of 100000 files and not by the Period's end. The 400-digit Period exceeds the range of a
// double. Backward S@t is accepted: one segment at 100 and three from 5 make 4 files. With no
// usable end, a plain duration yields one file.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSegments,
    testing::Values(
        BadCase{"duration 1 at 90 kHz over ten hours",
                TemplatePeriod("PT10H", "<SegmentTemplate media=\"$Number$\" timescale=\"90000\" duration=\"1\"/>"),
                MediaPresentationDescHandler::MAX_SEGMENTS_PER_REPRESENTATION,
                "E STRE.39@0:Representation@id='a' describes 3240000000 media segments; the first 100000 are verified"},
        // Ten hours at 90 kHz hold more than 2^31 segments of one tick.
        BadCase{"a repeat count of 2^31",
                TemplatePeriod("PT10H", "<SegmentTemplate media=\"$Number$\" timescale=\"90000\"><SegmentTimeline>"
                                        "<S d=\"1\" r=\"2147483648\"/></SegmentTimeline></SegmentTemplate>"),
                MediaPresentationDescHandler::MAX_SEGMENTS_PER_REPRESENTATION, "STRE.39"},
        BadCase{"a repeat count beyond 64 bits",
                TemplatePeriod("PT10H", "<SegmentTemplate media=\"$Number$\" timescale=\"90000\"><SegmentTimeline>"
                                        "<S d=\"1\" r=\"18446744073709551615\"/></SegmentTimeline></SegmentTemplate>"),
                MediaPresentationDescHandler::MAX_SEGMENTS_PER_REPRESENTATION, "STRE.39"},
        BadCase{"a repeat count of 2^31 and no Period length",
                "<Period id=\"p\"><AdaptationSet><SegmentTemplate media=\"$Number$\"><SegmentTimeline>"
                "<S d=\"1\" r=\"2147483648\"/></SegmentTimeline></SegmentTemplate><Representation id=\"a\" "
                "codecs=\"mp4a\"/></AdaptationSet></Period>",
                MediaPresentationDescHandler::MAX_SEGMENTS_PER_REPRESENTATION,
                "E STRE.39@0:Representation@id='a' describes more media segments than can be listed; the first 100000 "
                "are verified",
                "P2D"},
        BadCase{"a Period of 400 digits of seconds",
                TemplatePeriod("PT" + std::string(400, '9') + "S", "<SegmentTemplate media=\"$Number$\" duration=\"1\"/>"),
                MediaPresentationDescHandler::MAX_SEGMENTS_PER_REPRESENTATION, "STRE.39"},
        BadCase{"S@t going backwards",
                TemplatePeriod("PT1000S", "<SegmentTemplate media=\"$Time$\"><SegmentTimeline><S t=\"100\" d=\"10\"/>"
                                        "<S t=\"5\" d=\"10\" r=\"2\"/></SegmentTimeline></SegmentTemplate>"),
                4, ""},
        BadCase{"no Period duration, an unreadable presentation duration",
                "<Period id=\"p\"><AdaptationSet><SegmentTemplate media=\"$Number$\" duration=\"2\"/>"
                "<Representation id=\"a\" codecs=\"mp4a\"/></AdaptationSet></Period>",
                1, "STRE.12", "P2D"},
        BadCase{"a format tag with an absurd width",
                TemplatePeriod("PT4S", "<SegmentTemplate media=\"$Number%99999999999d$\" duration=\"2\"/>"), 0,
                "E STRE.38@0:$Number%99999999999d$: expecting '06d$' to follow '%' for attribute \"$Number\""},
        BadCase{"a format tag after the Representation id",
                TemplatePeriod("PT4S", "<SegmentTemplate media=\"$RepresentationID%05d$_x\" duration=\"2\"/>"), 0,
                "STRE.38"},
        BadCase{"an identifier followed by something else",
                TemplatePeriod("PT4S", "<SegmentTemplate media=\"$Bandwidth#$Number$\" duration=\"2\"/>"), 0,
                "E STRE.38@0:$Bandwidth#$Number$: expecting '$' or '%0' to follow $Bandwidth, "}));

// A repeat count ends where the Period ends, however its end is known (its
// duration, the next Period's start, the presentation's duration): the
// segments that start there or later are counted, never walked, and not
// listed, with one finding for each Representation. Segments inside the
// Period are all listed, the last one may end after it; those listed are
// the only ones walked.
class TimelinePeriodEnds : public MediaPresentationDescHandlerTest,
                           public testing::WithParamInterface<MediaListCase> {};

// Three results have to agree: the files listed, the segments expanded and the number the finding
// says was left out. With repeat counts near 2^31, a walk to the end would show up in the second
// of them.
TEST_P(TimelinePeriodEnds, BoundTheRepeats)
{
    const MediaListCase& c = GetParam();
    const uint64_t expanded = MediaPresentationDescHandler::TimelineSegmentsExpanded();
    const std::vector<std::string> findings = m_Check.Run(Mpd(LIVE, c.m_Periods));
    EXPECT_EQ(m_Check.FileNames(), c.m_Files) << c.m_Name;
    // With two Representations the shared timeline is expanded for each, so the difference equals
    // the files of both together, 8 in the first case.
    EXPECT_EQ(MediaPresentationDescHandler::TimelineSegmentsExpanded() - expanded, c.m_Files.size()) << c.m_Name;
    EXPECT_EQ(WithSource(findings, "STRE.39"), c.m_Findings) << c.m_Name;
}

// A Period `attributes` whose AdaptationSet has the SegmentTemplate of
// `media` at one tick a second with the timeline of `elements`, and one
// Representation "a".
std::string TimelinePeriod(const std::string& attributes, const std::string& media, const std::string& elements,
                           const std::string& templateAttributes = "")
{
    // One tick is one second, so the S values can be read directly against the Period's end. With
    // `attributes` empty the Period has no duration, and its end must come from the next Period or
    // from the presentation.
    return "<Period id=\"p\" " + attributes + "><AdaptationSet><SegmentTemplate media=\"" + media +
           "\" timescale=\"1\" " + templateAttributes + "><SegmentTimeline>" + elements +
           "</SegmentTimeline></SegmentTemplate><Representation id=\"a\" codecs=\"mp4a\"/></AdaptationSet></Period>";
}

// `end` is the Period's length in seconds, without any presentation time offset. `segments` is
// passed as text, since the cases write it out as a fixed number.
std::string PastThePeriod(const std::string& id, const std::string& end, const std::string& segments)
{
    return "E STRE.39@0:Representation@id='" + id + "': the SegmentTimeline runs past the end of its Period at " + end +
           " s; the " + segments + " media segments that start there or later are not listed";
}

// The repeat count is the largest signed 32-bit value. With the first segment it makes 2147483648
// segments of 2 s each, so one more than the attribute says.
const std::string ENDLESS = "<S d=\"2\" r=\"2147483647\"/>";

// Of the 2147483648 segments in ENDLESS, an 8 s Period holds the starts 0, 2, 4 and 6, leaving
// 2147483644; 6 s leaves 2147483645 and 12 s leaves 2147483642. With an offset of 100 the Period
// ends at media time 108, so 100 to 106 are listed and 7 of the 11 are not. A segment starting at
// 6 in a Period of 7 s is listed although it ends at 8, and raises nothing. A negative r stops at
// the end or at the next S@t without a finding.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelinePeriodEnds,
    testing::Values(
        MediaListCase{"Period@duration, two Representations",
                      "<Period id=\"p\" duration=\"PT8S\"><AdaptationSet><SegmentTemplate "
                      "media=\"$RepresentationID$-$Number$\" timescale=\"1\"><SegmentTimeline>" +
                          ENDLESS + "</SegmentTimeline></SegmentTemplate>"
                      "<Representation id=\"a\" codecs=\"mp4a\"/><Representation id=\"b\" codecs=\"mp4a\"/>"
                      "</AdaptationSet></Period>",
                      {"a-1", "a-2", "a-3", "a-4", "b-1", "b-2", "b-3", "b-4"},
                      {PastThePeriod("a", "8", "2147483644"), PastThePeriod("b", "8", "2147483644")}},
        MediaListCase{"the next Period's start",
                      TimelinePeriod("", "$Number$", ENDLESS) + "<Period id=\"q\" start=\"PT6S\"/>",
                      {"1", "2", "3"},
                      {PastThePeriod("a", "6", "2147483645")}},
        MediaListCase{"the presentation's duration", TimelinePeriod("", "$Number$", ENDLESS),
                      {"1", "2", "3", "4", "5", "6"},
                      {PastThePeriod("a", "12", "2147483642")}},
        MediaListCase{"the Period starts at the presentation time offset",
                      TimelinePeriod("duration=\"PT8S\"", "$Time$", "<S t=\"100\" d=\"2\" r=\"10\"/>",
                                     "presentationTimeOffset=\"100\""),
                      {"100", "102", "104", "106"},
                      {PastThePeriod("a", "8", "7")}},
        MediaListCase{"an S@t after the Period's end",
                      TimelinePeriod("duration=\"PT8S\"", "$Time$",
                                     "<S t=\"0\" d=\"2\" r=\"1\"/><S t=\"20\" d=\"2\"/>"),
                      {"0", "2"},
                      {PastThePeriod("a", "8", "1")}},
        MediaListCase{"a timeline that ends inside its Period",
                      TimelinePeriod("duration=\"PT8S\"", "$Number$", "<S d=\"2\" r=\"2\"/>"), {"1", "2", "3"}, {}},
        MediaListCase{"the last segment ends after the Period",
                      TimelinePeriod("duration=\"PT7S\"", "$Time$", "<S t=\"0\" d=\"2\" r=\"3\"/>"),
                      {"0", "2", "4", "6"}, {}},
        MediaListCase{"r=-1 repeats to the Period's end",
                      TimelinePeriod("duration=\"PT8S\"", "$Time$", "<S t=\"0\" d=\"3\" r=\"-1\"/>"), {"0", "3", "6"},
                      {}},
        MediaListCase{"r=-1 repeats to the next S@t",
                      TimelinePeriod("duration=\"PT8S\"", "$Time$",
                                     "<S t=\"0\" d=\"1\" r=\"-1\"/><S t=\"2\" d=\"3\"/>"),
                      {"0", "1", "2"}, {}}));

// A segment duration of 0 describes no segments: one finding, and no media
// file is named from it (not one per repeat, all at the same time).
struct ZeroDurationCase {
    const char* m_Name;
    std::string m_SegmentTemplate;
    // The full text of the single finding expected. For a timeline it names the offending entry,
    // counted from 1.
    std::string m_Finding;
};

class ZeroDurations : public MediaPresentationDescHandlerTest, public testing::WithParamInterface<ZeroDurationCase> {};

// The vector compared has one element, so a second finding for the same Representation fails as
// surely as none. That matters for the entry repeated a thousand times, which must be reported
// once.
TEST_P(ZeroDurations, GiveOneFindingAndNoSegments)
{
    const ZeroDurationCase& c = GetParam();
    const std::vector<std::string> findings = m_Check.Run(Mpd(LIVE, TemplatePeriod("PT10S", c.m_SegmentTemplate)));
    EXPECT_EQ(WithSource(findings, "STRE.39"), (std::vector<std::string>{c.m_Finding})) << c.m_Name;
    // No track at all, even where earlier entries of the timeline have a proper duration; if some
    // are there, their names are printed.
    EXPECT_TRUE(test::MpdTracks().empty()) << c.m_Name << ": " << testing::PrintToString(m_Check.FileNames());
}

// The third case has three segments of 2 s before the entry of 0, and still nothing is listed: one
// bad entry rules out the whole Representation, and the finding points at entry 2. A duration of
// -4 is treated like 0, with the value quoted in the finding.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroDurations,
    testing::Values(
        ZeroDurationCase{"SegmentTemplate@duration 0",
                         "<SegmentTemplate media=\"$Number$.m4s\" timescale=\"90000\" duration=\"0\"/>",
                         "E STRE.39@0:Representation@id='a': the segment duration is 0 (SegmentTemplate@duration); no "
                         "media segments are listed"},
        ZeroDurationCase{"S@d 0 repeated a thousand times",
                         "<SegmentTemplate media=\"$Time$.m4s\" timescale=\"1000\"><SegmentTimeline>"
                         "<S t=\"0\" d=\"0\" r=\"1000\"/></SegmentTimeline></SegmentTemplate>",
                         "E STRE.39@0:Representation@id='a': the segment duration is 0 (S@d of SegmentTimeline entry "
                         "1); no media segments are listed"},
        ZeroDurationCase{"S@d 0 after segments that have a duration",
                         "<SegmentTemplate media=\"$Number$.m4s\" timescale=\"1000\"><SegmentTimeline>"
                         "<S t=\"0\" d=\"2000\" r=\"2\"/><S d=\"0\"/></SegmentTimeline></SegmentTemplate>",
                         "E STRE.39@0:Representation@id='a': the segment duration is 0 (S@d of SegmentTimeline entry "
                         "2); no media segments are listed"},
        ZeroDurationCase{"SegmentTemplate@duration below 0",
                         "<SegmentTemplate media=\"$Number$.m4s\" timescale=\"1\" duration=\"-4\"/>",
                         "E STRE.39@0:Representation@id='a': the segment duration is -4 (SegmentTemplate@duration); no "
                         "media segments are listed"}));

// Bandwidths are ordered within an AdaptationSet: the sets of a Period, and
// the Periods, each start an order of their own.
struct BandwidthOrderCase {
    const char* m_Name;
    std::string m_Periods;
    std::vector<std::string> m_Findings;
};

class BandwidthOrder : public MediaPresentationDescHandlerTest,
                       public testing::WithParamInterface<BandwidthOrderCase> {};

// Within a set, bandwidths are expected to go down or the finding STRE.13 comes. Starting over at
// each set matters because audio, with a far lower bandwidth, often stands before video, whose
// first Representation would otherwise seem out of order.
TEST_P(BandwidthOrder, IsComparedWithinOneAdaptationSet)
{
    const BandwidthOrderCase& c = GetParam();
    const std::vector<std::string> findings = m_Check.Run(Mpd(LIVE, c.m_Periods));
    EXPECT_EQ(WithSource(findings, "STRE.13"), c.m_Findings) << c.m_Name;
}

// Writes the Representations in the order of the numbers given, which is the order being tested.
// Their ids are the set's id and the position from 0, so the third of set "v" is "v2", the name a
// finding uses.
std::string BandwidthSet(const std::string& id, const std::string& codecs, const std::vector<int>& bandwidths)
{
    std::string set = "<AdaptationSet id=\"" + id + "\">";
    for (size_t i = 0; i < bandwidths.size(); ++i)
        set += "<Representation id=\"" + id + std::to_string(i) + "\" codecs=\"" + codecs + "\" bandwidth=\"" +
               std::to_string(bandwidths[i]) + "\"/>";
    return set + "</AdaptationSet>";
}

// In the last case 3000000, 2000000 and 2500000 follow a set of 128000. The third value is
// compared with the one just before it, 2000000, and not with the highest so far, so the finding
// names 2000000. The drop from 3000000 to 2000000 is in order and raises nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandwidthOrder,
    testing::Values(
        BandwidthOrderCase{"the audio AdaptationSet first",
                           "<Period id=\"p\" duration=\"PT12S\">" + BandwidthSet("a", "mp4a.40.2", {128000}) +
                               BandwidthSet("v", "hev1", {5000000, 3000000}) + "</Period>",
                           {}},
        BandwidthOrderCase{"a second Period",
                           "<Period id=\"p\" duration=\"PT6S\">" + BandwidthSet("v", "hev1", {3000000, 1000000}) +
                               "</Period><Period id=\"q\" duration=\"PT6S\">" +
                               BandwidthSet("w", "hev1", {3000000, 1000000}) + "</Period>",
                           {}},
        BandwidthOrderCase{"out of order within one AdaptationSet, after another set",
                           "<Period id=\"p\" duration=\"PT12S\">" + BandwidthSet("a", "mp4a.40.2", {128000}) +
                               BandwidthSet("v", "hev1", {3000000, 2000000, 2500000}) + "</Period>",
                           {"W STRE.13@0:Representation v2 bandwidth=2500000, previously found bandwidth=2000000"}}));

// Byte ranges locate the media inside a file; they are not modelled, so the
// files are verified whole and each Representation that gives ranges says so.
struct ByteRangeCase {
    const char* m_Name;
    std::string m_AdaptationSet;
    // One finding for each Representation that is given a range, in document order, however many
    // ranges it has. Empty where no range is given.
    std::vector<std::string> m_Findings;
};

class ByteRanges : public MediaPresentationDescHandlerTest, public testing::WithParamInterface<ByteRangeCase> {};

// The count is the main thing checked: a SegmentList with three media ranges still gives a single
// finding, and ranges on an AdaptationSet give one for each Representation below it.
TEST_P(ByteRanges, AreSaidOncePerRepresentationNotToBeVerified)
{
    const ByteRangeCase& c = GetParam();
    const std::vector<std::string> findings = m_Check.Run(
        Mpd(ON_DEMAND, "<Period id=\"p\" duration=\"PT12S\">" + c.m_AdaptationSet + "</Period>"));
    EXPECT_EQ(WithSource(findings, "STRE.39"), c.m_Findings) << c.m_Name;
}

// The finding names the first range the Representation is given.
std::string RangesNotVerified(const std::string& id, const std::string& range)
{
    // `range` is the element and attribute, such as "Initialization@range", not the byte values.
    return "W STRE.39@0:Representation@id='" + id + "': byte ranges (" + range +
           ") are not verified; the files it names are verified whole";
}

// SegmentBase@indexRange wins over the Initialization inside it because the outer element is met
// first, and in the SegmentList the Initialization comes ahead of its SegmentURLs. In the third
// case "a1" stands in a second AdaptationSet with a SegmentBase of its own and no range, so it
// gets no finding: ranges reach no further than their own set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteRanges,
    testing::Values(
        ByteRangeCase{"SegmentBase@indexRange and Initialization@range",
                      "<AdaptationSet><Representation id=\"v1\" codecs=\"hev1\"><BaseURL>v1.mp4</BaseURL>"
                      "<SegmentBase indexRange=\"800-899\"><Initialization range=\"0-799\"/></SegmentBase>"
                      "</Representation></AdaptationSet>",
                      {RangesNotVerified("v1", "SegmentBase@indexRange")}},
        ByteRangeCase{"a SegmentList of media ranges",
                      "<AdaptationSet><Representation id=\"a1\" codecs=\"mp4a\"><BaseURL>a1.mp4</BaseURL>"
                      "<SegmentList duration=\"4\"><Initialization range=\"0-99\"/>"
                      "<SegmentURL mediaRange=\"100-999\"/><SegmentURL mediaRange=\"1000-1999\"/>"
                      "<SegmentURL mediaRange=\"2000-2999\"/></SegmentList></Representation></AdaptationSet>",
                      {RangesNotVerified("a1", "Initialization@range")}},
        ByteRangeCase{"ranges given on the AdaptationSet reach each Representation",
                      "<AdaptationSet><SegmentBase><Initialization range=\"0-799\"/></SegmentBase>"
                      "<Representation id=\"v1\" codecs=\"hev1\"><BaseURL>v1.mp4</BaseURL></Representation>"
                      "<Representation id=\"v2\" codecs=\"hev1\"><BaseURL>v2.mp4</BaseURL></Representation>"
                      "</AdaptationSet><AdaptationSet><Representation id=\"a1\" codecs=\"mp4a\">"
                      "<BaseURL>a1.mp4</BaseURL><SegmentBase/></Representation></AdaptationSet>",
                      {RangesNotVerified("v1", "Initialization@range"),
                       RangesNotVerified("v2", "Initialization@range")}},
        ByteRangeCase{"no ranges",
                      "<AdaptationSet><Representation id=\"v1\" codecs=\"hev1\"><BaseURL>v1.mp4</BaseURL>"
                      "<SegmentBase/></Representation></AdaptationSet>",
                      {}}));

// Ten thousand Representations of one AdaptationSet: each has its files
// listed, none is cut by a bound on the MPD's files.
TEST_F(MediaPresentationDescHandlerTest, TenThousandRepresentations)
{
    // With no timescale the duration counts in seconds, so 4 s / 2 gives two files for each
    // Representation.
    std::string set = "<Period id=\"p\" duration=\"PT4S\"><AdaptationSet id=\"s\" bitstreamSwitching=\"true\" "
                      "segmentAlignment=\"true\" startWithSAP=\"1\"><SegmentTemplate media=\"$RepresentationID$-$Number$\" "
                      "duration=\"2\"/>";
    // Bandwidths fall from 20000 to 10001, so the rule on their order has nothing to report for
    // any of the ten thousand.
    for (int i = 0; i < 10000; ++i)
        set += "<Representation id=\"r" + std::to_string(i) + "\" codecs=\"mp4a\" bandwidth=\"" +
               std::to_string(20000 - i) + "\"/>";
    const std::vector<std::string> findings = m_Check.Run(Mpd(LIVE, set + "</AdaptationSet></Period>"));
    // 10000 Representations of two files each. The last name is checked too, as a sign that the
    // end of the document was reached and the order kept.
    EXPECT_EQ(test::MpdTracks().size(), 20000u);
    EXPECT_EQ(test::MpdTracks().back()->m_FileName, "r9999-2");
}

// An AdaptationSet of many Representations, each with a segment template
// of its own naming one file, as a packager or a hostile tool writes them:
// the set with FramePacking descriptors, a Role and attributes that no rule
// after its end reads, each Representation with attributes of that kind
// and a ContentProtection descriptor.
std::string ManyRepresentations(int count)
{
    std::string set = "<Period id=\"p\" duration=\"PT4S\"><AdaptationSet id=\"s\" mimeType=\"audio/mp4\" lang=\"en\" "
                      "par=\"16:9\" maxFrameRate=\"24\">";
    for (int i = 0; i < 3; ++i)
        set += "<FramePacking schemeIdUri=\"urn:mpeg:dash:14496:10:frame_packing_arrangement_type:2011\" value=\"" +
               std::to_string(i) + "\"/>";
    set += "<Role schemeIdUri=\"urn:mpeg:dash:role:2011\" value=\"main\"/>";
    // 192000 / 48000 is 4 s, the length of the Period, so each Representation lists exactly one
    // file and the number of tracks equals `count`.
    for (int i = 0; i < count; ++i)
        set += "<Representation id=\"r" + std::to_string(i) + "\" bandwidth=\"" + std::to_string(400000 - i) +
               "\" codecs=\"mp4a.40.2\" sar=\"1:1\" frameRate=\"24\" maxPlayoutRate=\"1\"><ContentProtection "
               "schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\"/><SegmentTemplate "
               "timescale=\"48000\" duration=\"192000\" initialization=\"init.mp4\" media=\"segment-1.m4s\"/>"
               "</Representation>";
    return Mpd(LIVE, set + "</AdaptationSet></Period>");
}

// A Representation keeps of its element what the rules after its end and the
// export read, its own segment template included: some 500 bytes, whatever
// more its element and its AdaptationSet's give it, which it holds only
// while it is open. The model is at its largest at the end of the MPD
// element; the MPD mode's export gives it up as it makes the records.
TEST_F(MediaPresentationDescHandlerTest, EachRepresentationKeepsWhatIsReadAfterIt)
{
    const uint64_t count = 200;
    const ParsedMpd kept(ManyRepresentations(int(count)));
    // The peak covers the whole model, so the Period and the AdaptationSet are spread over the 200
    // Representations in this figure. A field added to what a Representation keeps counts against
    // the 560 bytes.
    EXPECT_LE(kept.Handler().ModelBytesPeak() / count, 560u);
    EXPECT_EQ(kept.Root().m_Periods.at(0)->m_AdaptationSets.at(0)->m_Representations.size(), count);
    ASSERT_EQ(test::MpdTracks().size(), count);
    EXPECT_EQ(test::MpdTracks().back()->m_FileName, "segment-1.m4s");
    // `kept` lives to the end of the test, so its destructor has not cleared the records yet. Left
    // in place, they would be counted with those of the second parse.
    test::ClearMpdRecords();

    const ParsedMpd exported(ManyRepresentations(int(count)), false);
    EXPECT_EQ(exported.Handler().ModelBytesPeak(), kept.Handler().ModelBytesPeak());
    // The byte count has to come back to exactly 0: anything else would mean that something was
    // counted when taken and not when given up, or the other way round.
    EXPECT_EQ(exported.Handler().ModelBytes(), 0u);
    EXPECT_TRUE(exported.Root().m_Periods.empty());
    EXPECT_EQ(test::MpdTracks().size(), count);
    EXPECT_EQ(exported.Findings(), kept.Findings());
}

// Lowers the bound on what an MPD's model holds for one test.
class ModelBoundLowered {
public:
    // The old value is saved in the initialiser list, before the body writes the new one.
    // ModelBytesBound returns a reference, which is why it can be assigned to.
    explicit ModelBoundLowered(uint64_t bound) : m_Was(MediaPresentationDescHandler::ModelBytesBound())
    {
        MediaPresentationDescHandler::ModelBytesBound() = bound;
    }
    ~ModelBoundLowered() { MediaPresentationDescHandler::ModelBytesBound() = m_Was; }
    // A copy would restore the bound a second time, at the end of its own scope.
    ModelBoundLowered(const ModelBoundLowered&) = delete;
    ModelBoundLowered& operator=(const ModelBoundLowered&) = delete;

private:
    uint64_t m_Was;
};

// What the model of a document holds is bounded, whatever element it is
// made of: once the bound is reached, the model takes nothing more, with one
// finding that says from which element on, and what it holds is exported.
// It holds no more than the bound and the last thing taken (at most a list
// grown to twice its size).
TEST_F(MediaPresentationDescHandlerTest, WhatTheModelHoldsIsBounded)
{
    const uint64_t bound = 16384;
    // 8000 s is the length of the Period used here, so a Representation with this template lists
    // the one file s.m4s.
    const std::string oneFile = "<SegmentTemplate timescale=\"1\" duration=\"8000\" media=\"s.m4s\"/>";
    std::string representations;
    std::string sets;
    // The Representation open when the bound is reached is not verified:
    // what follows it is missing. The ones before it are.
    const std::string first = "<Representation id=\"first\" codecs=\"mp4a\">" + oneFile + "</Representation>";
    // Begins with a complete Representation "first", so that there is something to export, and
    // then opens the one in which the bound is reached. The media name s-$Number$.m4s differs from
    // s.m4s, so a segment of the cut Representation would show in the names.
    std::string timeline = "<AdaptationSet id=\"t\">" + first + "<Representation id=\"t\" codecs=\"mp4a\">"
                           "<SegmentTemplate timescale=\"1\" media=\"s-$Number$.m4s\"><SegmentTimeline>";
    std::string descriptors = "<AdaptationSet id=\"d\">" + first + "<Representation id=\"d\" codecs=\"mp4a\">";
    // Two thousand of each kind are far more than 16384 bytes can hold. All four bodies are built
    // in this one loop.
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        representations += "<Representation id=\"r" + n + "\" codecs=\"mp4a\">" + oneFile + "</Representation>";
        sets += "<AdaptationSet id=\"" + n + "\"><Representation id=\"r" + n + "\" codecs=\"mp4a\">" + oneFile +
                "</Representation></AdaptationSet>";
        timeline += "<S d=\"1\"/>";
        // The number added runs from 10 to 99, so it has two digits each time and the key id keeps
        // its full length of 32 hexadecimal digits.
        descriptors += "<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" "
                       "cenc:default_KID=\"00112233-4455-6677-8899-aabbccddee" + std::to_string(10 + i % 90) + "\"/>";
    }
    timeline += "</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet>";
    descriptors += oneFile + "</Representation></AdaptationSet>";
    struct Case {
        const char* m_Name;
        std::string m_Period;
    };
    const Case cases[] = {
        {"Representations", "<AdaptationSet id=\"s\">" + representations + "</AdaptationSet>"},
        {"AdaptationSets", sets},
        {"timeline entries", timeline},
        {"descriptors", descriptors},
    };
    // The element's name is left open, since it depends on which kind fills the model. The line is
    // fixed at 3, because each body is written without line breaks and starts there.
    const std::regex said("E STRE\\.39@0:the MPD's Periods, AdaptationSets and Representations take more than the "
                          "16384 bytes kept of them: from its [A-Za-z]+ element on line 3 on, nothing more of the MPD "
                          "is taken, and the Representation open there and those after it are not verified");
    // Made before any parse and alive until the end of the test, so all four documents are held to
    // the lowered bound.
    const ModelBoundLowered lowered(bound);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        const ParsedMpd parsed(Mpd(LIVE, "<Period id=\"p\" duration=\"PT8000S\">" + c.m_Period + "</Period>"), false);
        const std::vector<std::string> limited = WithSource(parsed.Findings(), "STRE.39");
        ASSERT_EQ(limited.size(), 1u) << testing::PrintToString(parsed.Findings());
        EXPECT_TRUE(std::regex_match(limited[0], said)) << limited[0];
        // Reaching the bound is checked as well as not passing it by much. Without this, a
        // document too small to be cut would satisfy the upper limit and prove nothing.
        EXPECT_GE(parsed.Handler().ModelBytesPeak(), bound);
        EXPECT_LE(parsed.Handler().ModelBytesPeak(), 2 * bound);
        // What was taken before is verified, and nothing of the
        // Representation open when the bound was reached.
        const std::vector<const MPDTrackMetadata*> tracks = test::MpdTracks();
        // For the timeline and descriptor cases just "first" is complete, so one track is enough;
        // for the other two some, but not all 2000, fit.
        EXPECT_GE(tracks.size(), 1u);
        EXPECT_LT(tracks.size(), 2000u);
        for (const MPDTrackMetadata* track : tracks)
            EXPECT_EQ(track->m_FileName, "s.m4s");
        test::ClearMpdRecords();
    }
}

// The Representation open when the model's bound is reached is not taken:
// it is neither checked nor counted among its AdaptationSet's, whose rules
// hold for what was taken. Two AVC Representations without frame packing,
// the second wider than the set's maxWidth and holding the descriptors that
// fill the model: only the first is told it lacks frame packing, and the set
// holds one Representation, which needs no switching, alignment or stream
// access point, and is as wide and high as the set says.
TEST_F(MediaPresentationDescHandlerTest, TheRepresentationCutAtTheBoundIsNotCounted)
{
    const std::string oneFile = "<SegmentTemplate timescale=\"1\" duration=\"8000\" media=\"s.m4s\"/>";
    std::string descriptors;
    for (int i = 0; i < 2000; ++i)
        descriptors += "<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" "
                       "cenc:default_KID=\"00112233-4455-6677-8899-aabbccddee" + std::to_string(10 + i % 90) + "\"/>";
    const std::string set = "<AdaptationSet id=\"s\" maxWidth=\"640\" maxHeight=\"360\"><Representation id=\"first\" "
                            "codecs=\"avc1.64001f\" width=\"640\" height=\"360\">" + oneFile +
                            "</Representation><Representation id=\"cut\" codecs=\"avc1.64001f\" width=\"1920\" "
                            "height=\"1080\">" + descriptors + oneFile + "</Representation></AdaptationSet>";
    // The same 16384 bytes as in the test above, which the 2000 descriptors of the second
    // Representation exceed while the first one is complete before them.
    const ModelBoundLowered lowered(16384);
    const ParsedMpd parsed(Mpd(LIVE, "<Period id=\"p\" duration=\"PT8000S\">" + set + "</Period>"), false);
    const std::vector<std::string> findings = parsed.Findings();
    // The "@" closes the rule number in these filters, which matters for the short ones: without
    // it a number would also match longer ones that begin with it. This finding shows that the
    // bound was reached.
    ASSERT_EQ(WithSource(findings, "STRE.39@").size(), 1u) << testing::PrintToString(findings);
    EXPECT_EQ(WithSource(findings, "STRE.28@"),
              std::vector<std::string>{"E STRE.28@0:found Representation@id='first' with codec='avc1.64001f', found "
                                       "schemas={}, expecting='urn:mpeg:dash:14496:10:frame_packing_arrangement_type:"
                                       "2011'"});
    // STRE.11 speaks up where a set has more than one Representation and STRE.7 where the widest
    // differs from maxWidth. Both stay silent when the set consists of "first" alone, at 640 by
    // 360.
    EXPECT_EQ(WithSource(findings, "STRE.11@"), std::vector<std::string>{});
    EXPECT_EQ(WithSource(findings, "STRE.7@"), std::vector<std::string>{});
    ASSERT_EQ(test::MpdTracks().size(), 1u);
    EXPECT_EQ(test::MpdTracks()[0]->m_FileName, "s.m4s");
}

// A document raises a finding or more for each of its elements: once as many
// are kept as the run holds in memory, one of a kind already kept is counted
// with the run's findings, as not listed, and not kept, as the analysis that
// lists them does with it. Every finding is counted, and the first of every
// kind kept.
TEST_F(MediaPresentationDescHandlerTest, FindingsPastThoseHeldAreCountedNotKept)
{
    // Each Representation but the first has a higher bandwidth than the one
    // before it, and names no file.
    std::string set = "<Period id=\"p\" duration=\"PT4S\"><AdaptationSet id=\"s\">";
    // 299 rises in bandwidth and 300 Representations without a file make 599 findings. Those about
    // the AdaptationSet itself bring the total above the 600 asserted below.
    for (int i = 0; i < 300; ++i)
        set += "<Representation id=\"r" + std::to_string(i) + "\" codecs=\"mp4a\" bandwidth=\"" +
               std::to_string(1000 + i) + "\"/>";
    const std::string document = Mpd(LIVE, set + "</AdaptationSet></Period>");
    FileProperties& registry = FileProperties::GlobalFileProperties();
    std::vector<std::string> all;
    {
        const ParsedMpd parsed(document, false);
        all = parsed.Findings();
    }
    ASSERT_GT(all.size(), 600u);
    EXPECT_EQ(registry.m_ListedFindings.Unlisted(), 0u);
    const uint64_t held = 50;
    // The other two limits keep their usual values, so the number of findings held is the one
    // thing that differs from the first parse.
    registry.m_ListedFindings = ListedFindings(ListedFindings::PER_KIND, ListedFindings::REPORT_BYTES, held);
    std::vector<std::string> kept;
    {
        const ParsedMpd parsed(document, false);
        kept = parsed.Findings();
    }
    std::vector<std::string> expected;
    std::set<std::string> kinds;
    for (const std::string& finding : all) {
        // A kind is the text before the "@", severity included, such as "W STRE.13". The insert
        // has to stand on the left of the ||: it must run for each finding, so that kinds seen
        // while there was still room are known later. The other way round, such a kind would pass
        // as new once the 50 are full. The result may hold more than 50, as a new kind is kept in
        // any case.
        if (kinds.insert(finding.substr(0, finding.find('@'))).second || expected.size() < held)
            expected.push_back(finding);
    }
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(registry.m_ListedFindings.Unlisted(), all.size() - kept.size());
    // The registry's counts take in just the findings that were dropped; those kept are in the
    // handler's vector and not counted here. Together the two make up the whole.
    EXPECT_EQ(uint64_t(registry.m_ErrorCount) + registry.m_WarningCount, all.size() - kept.size());
    // Puts the usual limits and zero counts back, since both belong to the global registry and not
    // to this fixture.
    registry.m_ListedFindings = ListedFindings();
    registry.ClearFindingCounts();
}

// "fatal" comes first among the findings when parsing breaks off, and no Period is exported, not
// even one that had been opened by then.
TEST_F(MediaPresentationDescHandlerTest, DocumentsThatDoNotParseExportNothing)
{
    EXPECT_EQ(m_Check.Run("<MPD><Period>").front(), "fatal");
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_MPDPeriods.empty());
    // A DOCTYPE naming a web address is not fetched (no connection is made
    // to it): the document is refused.
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    // An XML declaration may stand only at the very start of a document. This text brings its own,
    // followed by the DOCTYPE, so the first 39 characters of what Mpd returns are cut off. The
    // number has to match the length of the opening that test::MpdDocument writes.
    const std::vector<std::string> findings =
        m_Check.Run("<?xml version=\"1.0\"?>\n<!DOCTYPE MPD SYSTEM \"" + listener.Url("mpd.dtd") + "\">\n" +
                    Mpd(LIVE, "<Period id=\"p\" duration=\"PT2S\"/>").substr(39));
    // Checked apart from the refusal: a parser that fetched the DTD first and failed afterwards
    // would give the same "fatal".
    EXPECT_EQ(listener.Connections(), 0);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front(), "fatal");
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_MPDPeriods.empty());
}

// Built with test::MpdDocument because the id and the duration must be missing. One document
// breaks many rules at once, and the order of the expected findings shows when each is checked.
TEST_F(MediaPresentationDescHandlerTest, StructureRules)
{
    const std::vector<std::string> findings = m_Check.Run(test::MpdDocument(
        "type=\"dynamic\" minimumUpdatePeriod=\"PT1S\"",
        "<Period id=\"p\" duration=\"PT2S\">\n"
        "<AdaptationSet id=\"v\" maxWidth=\"1920\"><Role value=\"alternate\"/>\n"
        "<Representation id=\"v1.uvv\" codecs=\"avc1.64001f\" width=\"1280\" bandwidth=\"3000000\">"
        "<FramePacking schemeIdUri=\"urn:other\"/></Representation>\n"
        "<Representation id=\"v2\" codecs=\"hev1\" bandwidth=\"2000000\" startWithSAP=\"3\"/>\n"
        "<Representation id=\"v3\" codecs=\"hev1\" bandwidth=\"2500000\"/>\n"
        "</AdaptationSet></Period>"));
    // The order is that of the checks: the MPD's start tag, each Representation as it ends, then
    // the AdaptationSet as a whole, then the Representations without files, and last the rules on
    // the MPD. The set's figures come from its members: the widest is 1280 against maxWidth 1920,
    // and there are three. "v3" at 2500000 follows "v2" at 2000000, hence the one bandwidth
    // warning.
    const std::vector<std::string> expected = {
        "E STRE.31@2:no MPD@id attribute found",
        "E STRE.28@0:found Representation@id='v1.uvv' with codec='avc1.64001f', found schemas={urn:other}, "
        "expecting='urn:mpeg:dash:14496:10:frame_packing_arrangement_type:2011'",
        "E STRE.40@0:found '.uvv' in 'v1.uvv'",
        "E STRE.25@0:found AdaptationSet@id='v', AdaptationSet@role='alternate', enclosed Representation@id='v1.uvv' "
        "has track type = 'Video'",
        "E STRE.17@0:found 3 for Representation@id='v2'",
        "E STRE.25@0:found AdaptationSet@id='v', AdaptationSet@role='alternate', enclosed Representation@id='v2' has "
        "track type = 'Video'",
        "W STRE.13@0:Representation v3 bandwidth=2500000, previously found bandwidth=2000000",
        "E STRE.25@0:found AdaptationSet@id='v', AdaptationSet@role='alternate', enclosed Representation@id='v3' has "
        "track type = 'Video'",
        "E STRE.7@0:m_MaxWidth=1920, max found in representations=1280 for AdaptationSet@id='v', Period@id='p'",
        "E STRE.11@0:bitstreamSwitching attribute expected to be true for AS v but set to false; number of "
        "representations=3 (more than 1); Period@id='p'",
        "E STRE.11@0:m_SegmentAlignment attribute expected to be set to true for AS v but set to false; number of "
        "representations=3 (more than 1); Period@id='p'",
        "E STRE.11@0:startWithSAP attribute expected to be 1 or 2 for AS v but is 7; number of representations=3 (more "
        "than 1); Period@id='p'",
        NothingNotVerified("v1.uvv"),
        NothingNotVerified("v2"),
        NothingNotVerified("v3"),
        "E STRE.8@0:found \"dynamic\"",
        "E STRE.9@0:MPD@mediaPresentationDuration not found",
        "E STRE.10@0:found MPD@minimumUpdatePeriod",
    };
    EXPECT_EQ(WithSource(findings, "STRE."), expected);
}

TEST_F(MediaPresentationDescHandlerTest, OnDemandRulesAndKeys)
{
    // The same Period with or without a BaseURL in its Representation. Without one the SegmentBase
    // names no file, so the rules can be checked with no track exported; with one there is a track
    // to look at.
    const auto period = [](const std::string& baseUrl) {
        return "<Period id=\"p\" duration=\"PT2S\"><AdaptationSet id=\"v\" contentType=\"video\" group=\"1\">"
               "<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" "
               "cenc:default_KID=\"00112233-4455-6677-8899-AABBCCDDEEFF\"/>"
               "<Representation id=\"v1\" codecs=\"avc1.64001f\" startWithSAP=\"2\">" + baseUrl +
               "<SegmentBase/></Representation></AdaptationSet></Period>";
    };
    const std::vector<std::string> findings = m_Check.Run(Mpd(ON_DEMAND, period("")));
    const std::vector<std::string> expected = {
        UnnamedNotVerified("v1"),
        "E STRE.19@0:expecting to find 'http://www.uvcentral.com/schema/2014/11/profiles/dash/VOD_1'",
        "E STRE.16@0:subsegmentAlignment='false' for AdaptationSet@id='v'",
        "E STRE.15@0:Representation@id='v1' in Period 'p'",
        "E STRE.18@0:Representation@id='v1' in Period 'p'",
        "E STRE.20@0:Representation@id='v1', codecs=avc1.64001f in Period 'p'",
        "E STRE.14@0:Adaptation@id='v' in Period 'p'",
    };
    std::vector<std::string> profile = WithSource(findings, "STRE.");
    // The missing frame packing of an AVC Representation is reported here too, but StructureRules
    // covers it. Taking it out leaves the findings this test is about; remove_if moves the others
    // forward in order and erase drops the rest.
    profile.erase(std::remove_if(profile.begin(), profile.end(),
                                 [](const std::string& f) { return f.find("STRE.28") != std::string::npos; }),
                  profile.end());
    EXPECT_EQ(profile, expected);
    // Has to be read here, while the registry still reflects the first document.
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_IsOnDemandProfile);
    // The file a BaseURL names takes the key of its AdaptationSet.
    m_Check.Run(Mpd(ON_DEMAND, period("<BaseURL>v1.mp4</BaseURL>")));
    ASSERT_EQ(test::MpdTracks().size(), 1u);
    // The key id is given on the AdaptationSet as cenc:default_KID and reaches the track without
    // its hyphens, its letters in the case they were written in.
    EXPECT_EQ(test::MpdTracks()[0]->m_KID, "00112233445566778899AABBCCDDEEFF");
    // The group number is filed under the id of the AdaptationSet, "v", and not under that of the
    // Representation.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_AdaptationSetGroups.at("v"), 1u);
}

// Runs the same Period under two profile lists, so any difference in the findings comes from the
// declared profile alone.
TEST_F(MediaPresentationDescHandlerTest, CsfTemplatesAreCheckedOnlyWhenDeclared)
{
    const std::string period = "<Period id=\"p\" duration=\"PT4S\"><AdaptationSet><Representation id=\"a\" "
                               "codecs=\"mp4a\"><SegmentTemplate media=\"$RepresentationID$_$Number%06d$.uva\" "
                               "initialization=\"init-$RepresentationID$.mp4\" startNumber=\"1\" duration=\"2\"/>"
                               "</Representation></AdaptationSet></Period>";
    std::vector<std::string> findings = m_Check.Run(Mpd(LIVE, period));
    EXPECT_TRUE(WithSource(findings, "STRE.42").empty());
    // This finding comes without the CSF profile being declared, so it does not belong to the
    // checks the profile switches on.
    EXPECT_EQ(WithSource(findings, "STRE.44").size(), 1u);

    // Both profiles are declared, separated by a comma, so the handler has to find the second
    // within the list and not compare the attribute as a whole.
    findings = m_Check.Run(Mpd(LIVE + "," + CSF + "SEQNO_1", period));
    EXPECT_EQ(WithSource(findings, "STRE.42").size(), 2u);
    EXPECT_TRUE(WithSource(findings, "STRE.43").empty());
    // Reported, and still found under the name the MPD gives.
    EXPECT_EQ(m_Check.FileNames(), (std::vector<std::string>{"a_000001.uva", "a_000002.uva"}));
    EXPECT_EQ(test::MpdTracks()[0]->m_InitSegmentName, "init-a.mp4");
}

}  // namespace
