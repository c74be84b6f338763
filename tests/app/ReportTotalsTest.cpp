// Every report a run writes states totals that equal the findings it lists
// (with those its FILE 70 warning says it counted and did not list), its
// summaries count as much, and the console's closing line counts what the
// run's own report counts, in every mode: containers and their subtitle
// tracks (-u), packages (-j), MPDs (-q) and standalone subtitle documents
// (-w). The sections of a package or MPD report that stand for a media file
// count what that file's own container report lists.
//
// The same runs again past the bound on the findings of a kind listed,
// lowered to one by a program of the tests' own: an eight-hour film of
// one-frame fragments, past the real bound, listed FILE 70 as a warning and
// counted it in its summary, but not in its WarningCount (1 where its
// summary and its list held 2 warnings). That program lowers the rooms of
// the box maps too: the warnings that say where a map stopped (FILE 72 and
// 73), listed as FILE 70 is, were counted by no count either.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "subtitles/URI.h"
#include "support/DemuxPlan.h"
#include "support/LivePresentation.h"
#include "support/MpdSchemas.h"
#include "support/PackageFixture.h"
#include "support/PackageSchemas.h"
#include "support/ReportTotals.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SubtitleFrameRates.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/VerifierOutput.h"
#include "support/ZipWriter.h"

namespace {

struct TotalsCase {
    const char* name;
    // Writes the input into the work directory; the arguments of the run
    // (the output directory and -n come before them).
    std::function<std::vector<std::string>(test::TempDir&)> prepare;
    // A finding one of the run's reports must list: what the case is there for.
    const char* listed;
    // Run by the verifier whose bound on the findings of a kind listed is one.
    bool bounded = false;
};

std::string PrintName(const testing::TestParamInfo<TotalsCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// The cases of `names`, run past the bounds: each lists `listed` (FILE 70,
// or FILE 73 where the maps of a container stopped).
std::vector<TotalsCase> Bounded(const TotalsCase* cases, size_t count, const std::vector<std::string>& names,
                                const char* listed = "FILE.70")
{
    std::vector<TotalsCase> bounded;
    for (const std::string& name : names) {
        for (size_t i = 0; i < count; ++i) {
            if (name == cases[i].name) {
                bounded.push_back(cases[i]);
                bounded.back().listed = listed;
                bounded.back().bounded = true;
            }
        }
    }
    return bounded;
}

// ---- Inputs ----

std::string SampleMedia()
{
    return test::Text(test::BuildSampleContainer());
}

std::string Schemas(test::TempDir& work)
{
    const std::string schemas = work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    return schemas;
}

void WriteVideoDetailsSchema(test::TempDir& work)
{
    work.Write("schemas/video-details-schema.xsd",
               test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/video-details-schema.xsd"));
}

// A subtitle track file of three documents, the timed-text schemas and the
// video details schema; `details` is the text of details.xml (none is
// written when it is empty).
std::vector<std::string> TrackFile(test::TempDir& work, const std::string& details)
{
    const std::string schemas = Schemas(work);
    test::WriteTimedTextSchemas(schemas);
    WriteVideoDetailsSchema(work);
    if (!details.empty())
        work.Write("details.xml", details);
    test::demux::FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(10000));
    for (int k = 0; k < 3; ++k) {
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() +
                                 "\"><body><p begin=\"" + std::to_string(k) + "s\" end=\"" + std::to_string(k + 1) +
                                 "s\">line</p></body></tt>\n";
        plan.fragments.push_back(test::demux::FragmentPlan(10000, {test::demux::Bytes(text.begin(), text.end())}));
    }
    work.Write("track.uvt", test::demux::BuildFile(plan));
    return {"-u", "-f", "details.xml", "-s", work.Path(), "-m", schemas, "track.uvt"};
}

std::string VideoDetails(const std::string& track)
{
    return "<MetadataSubtitleAnalyzer><TrackMetadata><Track><Format>Text</Format><TickRate>24000</TickRate>" + track +
           "<VideoTimescale>24000</VideoTimescale><VideoNumUnitsInTick>1001</VideoNumUnitsInTick></Track>"
           "</TrackMetadata></MetadataSubtitleAnalyzer>";
}

// A package of `layout`'s documents and media, written as pkg.uvz.
std::vector<std::string> Package(test::TempDir& work, const test::ZipWriter& zip, std::vector<std::string> options = {})
{
    test::WritePackageSchemas(Schemas(work));
    work.Write("pkg.uvz", zip.Build());
    options.insert(options.end(), {"-j", "-m", work.File("schemas"), "pkg.uvz"});
    return options;
}

// The documents of `layout` and its media files; `plant` changes the last
// media member.
test::ZipWriter MediaPackage(const test::PackageLayout& layout, const std::vector<std::string>& media,
                             const std::function<void(test::ZipMember&)>& plant = nullptr)
{
    test::ZipWriter zip;
    for (const auto& [name, text] : layout.Documents())
        zip.Add(name, text);
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        test::ZipMember& member = zip.Add(layout.MediaName(i), media[i]);
        if (plant && i + 1 == layout.tracks.size())
            plant(member);
    }
    return zip;
}

// A video track file and a text subtitle track file at 24000/1001 frames a
// second, the subtitles verified (-u); the video details schema only with
// `detailsSchema`.
std::vector<std::string> SubtitlePackage(test::TempDir& work, bool detailsSchema)
{
    const test::SubtitleFrameRate& rate = test::SubtitleFrameRates().front();
    test::PackageLayout layout;
    layout.tracks = {{"Video", "uvv", ""}, {"Subtitle", "uvt", "Text"}};
    layout.videoFrameRate = rate.metadataRate;
    test::WriteTimedTextSchemas(Schemas(work));
    if (detailsSchema)
        WriteVideoDetailsSchema(work);
    return Package(work,
                   MediaPackage(layout, {test::Text(test::VideoAtFrameRate(rate)),
                                         test::Text(test::SubtitlesAtFrameRate(rate))}),
                   {"-u"});
}

std::vector<std::string> Presentation(test::TempDir& work, const std::string& mpd)
{
    test::WriteMpdSchemas(Schemas(work));
    return {"-q", "-m", work.File("schemas"), mpd};
}

std::vector<std::string> Standalone(test::TempDir& work, const std::string& profile)
{
    const std::string schemas = Schemas(work);
    test::WriteTimedTextSchemas(schemas);
    work.Write("schemas/subtitle-analyzer-schema.xsd",
               test::TempDir::Read(NIVORA_SOURCE_DIR "/schemas/subtitle-analyzer-schema.xsd"));
    WriteVideoDetailsSchema(work);
    work.Write("doc.ttml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\" "
               "xmlns:tts=\"http://www.w3.org/ns/ttml#styling\" tts:extent=\"1920px 1080px\">\n<head><layout>"
               "<region xml:id=\"r\" tts:origin=\"160px 864px\" tts:extent=\"1600px 108px\"/></layout></head>\n"
               "<body region=\"r\"><p begin=\"1s\" end=\"3s\">Hello</p><p begin=\"2s\" end=\"1s\">Back</p></body>\n"
               "</tt>\n");
    work.Write("desc.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetadataSubtitleAnalyzer>\n" + profile +
                   "<TrackMetadata>\n<Track><FileName>doc.ttml</FileName><Format>Text</Format>"
                   "<TickRate>1000</TickRate><VideoTimescale>24000</VideoTimescale>"
                   "<VideoNumUnitsInTick>1001</VideoNumUnitsInTick><DocumentDuration>10000</DocumentDuration>"
                   "</Track>\n<Track><FileName>missing.ttml</FileName><Format>Text</Format></Track>\n"
                   "</TrackMetadata>\n</MetadataSubtitleAnalyzer>\n");
    return {"-w", "-s", work.Path(), "-m", schemas, "desc.xml"};
}

const TotalsCase CASES[] = {
    {"container", [](test::TempDir& work) {
         work.Write("sample.uvu", SampleMedia());
         return std::vector<std::string>{"sample.uvu"};
     },
     nullptr},
    {"container demultiplexed", [](test::TempDir& work) {
         work.Write("sample.uvu", SampleMedia());
         return std::vector<std::string>{"-x", "sample.uvu"};
     },
     nullptr},
    {"track file with video details", [](test::TempDir& work) { return TrackFile(work, VideoDetails("")); },
     "SUBT.87"},
    {"track file, video details of a width that is no number",
     [](test::TempDir& work) { return TrackFile(work, VideoDetails("<VideoWidth>wide</VideoWidth>")); }, nullptr},
    {"track file, video details that are not there", [](test::TempDir& work) { return TrackFile(work, ""); },
     "XML .2"},
    {"package", [](test::TempDir& work) {
         test::PackageLayout layout;
         layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
         return Package(work, MediaPackage(layout, {SampleMedia(), SampleMedia()}));
     },
     nullptr},
    {"package with subtitles", [](test::TempDir& work) { return SubtitlePackage(work, true); }, nullptr},
    {"package with subtitles, no video details schema", [](test::TempDir& work) { return SubtitlePackage(work, false); },
     "XML .1"},
    {"package member whose data runs past the package", [](test::TempDir& work) {
         test::PackageLayout layout;
         layout.tracks = {{"Video", "uvv", ""}, {"Audio", "uva", ""}};
         return Package(work, MediaPackage(layout, {SampleMedia(), SampleMedia()}, [](test::ZipMember& media) {
                            media.sizesSet = true;
                            media.compressedSize = 0;
                            media.uncompressedSize = 0x7FFFFFF0;
                        }));
     },
     "CMPF.10"},
    {"package member named out of the data directory",
     [](test::TempDir& work) {
         test::PackageLayout layout;
         layout.tracks = {{"Video", "uvv", ""}};
         const std::string climbing = "../" + test::PackageLayout::Encoded(layout.AssetId(0)) + ".uvv";
         std::vector<std::pair<std::string, std::string>> documents = layout.Documents();
         std::string& movie = documents[3].second;
         movie.replace(movie.find("<Location>/") + 11, layout.MediaName(0).size(), climbing);
         test::ZipWriter zip;
         for (const auto& [name, text] : documents)
             zip.Add(name, text);
         zip.Add(climbing, SampleMedia());
         return Package(work, zip);
     },
     "CMPF.10"},
    {"presentation with a segment missing",
     [](test::TempDir& work) {
         const std::string mpd = test::WriteLivePresentation(
             work.File("missing"), "<SegmentTemplate timescale=\"24000\" duration=\"48048\" startNumber=\"1\" "
                                   "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"/>");
         std::remove(work.File("missing/segment-2.m4s").c_str());
         return Presentation(work, mpd);
     },
     "CMPF.11"},
    {"presentation", [](test::TempDir& work) {
         return Presentation(work, test::WriteLivePresentation(
                                       work.File("live"), "<SegmentTemplate timescale=\"24000\" duration=\"48048\" "
                                                          "startNumber=\"1\" initialization=\"init.mp4\" "
                                                          "media=\"segment-$Number$.m4s\"/>"));
     },
     nullptr},
    {"presentation of a template and a list",
     [](test::TempDir& work) {
         return Presentation(work, test::WriteTemplateAndListPresentation(work.File("mixed")));
     },
     "STRE.39"},
    {"presentation of a SegmentBase that names no file",
     [](test::TempDir& work) {
         // The one file of the presentation, which no BaseURL names.
         test::PresentationTiming oneFile;
         oneFile.singleFile = true;
         const std::string mpd =
             test::WriteLivePresentation(work.File("base"), "<SegmentBase indexRange=\"0-100\"/>", oneFile);
         std::string text = test::TempDir::Read(mpd);
         const std::string base = "<BaseURL>stream.mp4</BaseURL>";
         text.erase(text.find(base), base.size());
         return Presentation(work, test::WriteTextFile(mpd, text));
     },
     "STRE.39"},
    {"presentation of segments without their track",
     [](test::TempDir& work) {
         return Presentation(work, test::WriteLivePresentation(
                                       work.File("no-track"), "<SegmentTemplate timescale=\"24000\" "
                                                              "duration=\"48048\" startNumber=\"1\" "
                                                              "media=\"segment-$Number$.m4s\"/>"));
     },
     "STRE.24"},
    {"presentation of a codec the sample entries do not name",
     [](test::TempDir& work) {
         // Its media files are read under their own names, whose extension
         // tells no container kind: their analysis makes no report.
         const std::string mpd = test::WriteLivePresentation(
             work.File("opus"), "<SegmentTemplate timescale=\"24000\" duration=\"48048\" startNumber=\"1\" "
                                "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"/>");
         std::string text = test::TempDir::Read(mpd);
         const std::string avc = "codecs=\"avc1.42c01e\"";
         text.replace(text.find(avc), avc.size(), "codecs=\"opus\"");
         return Presentation(work, test::WriteTextFile(mpd, text));
     },
     "FILE.1"},
    {"presentation of one file for every segment",
     [](test::TempDir& work) {
         return Presentation(work, test::WriteLivePresentation(
                                       work.File("one-file"), "<SegmentTemplate timescale=\"24000\" "
                                                              "duration=\"48048\" initialization=\"init.mp4\" "
                                                              "media=\"segment-1.m4s\"/>"));
     },
     "tfdt.1"},
    {"standalone documents", [](test::TempDir& work) { return Standalone(work, "<MediaProfile>HD</MediaProfile>\n"); },
     "FILE.1"},
    {"standalone documents of both profiles", [](test::TempDir& work) { return Standalone(work, ""); }, "FILE.1"},
};

class ReportTotals : public testing::TestWithParam<TotalsCase> {};

TEST_P(ReportTotals, EqualTheFindingsListed)
{
    const TotalsCase& c = GetParam();
    test::TempDir work;
    std::vector<std::string> args = c.prepare(work);
    const std::string out = work.File("out");
    ::mkdir(out.c_str(), 0777);
    args.insert(args.begin(), {"-n", "-o", out});
    const test::ProcessResult run = c.bounded ? test::RunProgram(NIVORA_BOUNDED_LISTING_EXECUTABLE, args, work.Path())
                                              : test::RunVerifier(args, work.Path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    // The run's own report stands in its data directory; those of the media
    // files of a package or a presentation below it.
    std::string own;
    std::vector<std::string> media;
    size_t listed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name == "VerifierReport.xml")
            media.push_back(entry.path().string());
        else if (name.rfind("VerifierReport_", 0) == 0 || name.rfind("MPReport_", 0) == 0 ||
                 name.rfind("MPDReport_", 0) == 0 || name.rfind("SubtitleReport_", 0) == 0)
            own = entry.path().string();
        else
            continue;
        if (c.listed) {
            for (const test::ReportFinding& finding : test::ReportFindings(test::TempDir::Read(entry.path())))
                listed += finding.code == c.listed;
        }
    }
    ASSERT_FALSE(own.empty()) << run.out;
    if (c.listed)
        EXPECT_GT(listed, 0u) << c.listed << " listed nowhere";

    test::Tally total;
    test::Tally countedOnly;
    bool totalsGiven = false;
    test::Tally totals;
    const std::vector<test::CountedBlock> blocks = test::CountedBlocks(own);
    ASSERT_FALSE(blocks.empty()) << own;
    for (const test::CountedBlock& block : blocks) {
        if (block.element == "ErrorCountTotals") {
            totalsGiven = true;
            totals = block.counted;
            continue;
        }
        total += block.counted;
        if (block.ListsFindings()) {
            EXPECT_EQ(block.counted, block.listed) << block.element;
            EXPECT_EQ(block.summarized, block.counted) << block.element;
        } else {
            countedOnly += block.counted;
        }
    }
    test::Tally mediaTotal;
    for (const std::string& report : media) {
        const std::vector<test::CountedBlock> mediaBlocks = test::CountedBlocks(report);
        ASSERT_EQ(mediaBlocks.size(), 1u) << report;
        EXPECT_EQ(mediaBlocks[0].counted, mediaBlocks[0].listed) << report;
        EXPECT_EQ(mediaBlocks[0].summarized, mediaBlocks[0].counted) << report;
        mediaTotal += mediaBlocks[0].counted;
    }
    // What a section counts without listing it, a media file's own report lists.
    EXPECT_EQ(countedOnly, mediaTotal);
    if (totalsGiven)
        EXPECT_EQ(totals, total);
    test::Tally console;
    ASSERT_TRUE(test::ConsoleTotals(run.out, console)) << run.out;
    EXPECT_EQ(console, total);
}

INSTANTIATE_TEST_SUITE_P(Runs, ReportTotals, testing::ValuesIn(CASES), PrintName);
INSTANTIATE_TEST_SUITE_P(PastTheBound, ReportTotals,
                         testing::ValuesIn(Bounded(CASES, std::size(CASES),
                                                   {"container demultiplexed", "track file with video details",
                                                    "package with subtitles", "presentation",
                                                    "presentation with a segment missing",
                                                    "standalone documents of both profiles"})),
                         PrintName);
INSTANTIATE_TEST_SUITE_P(PastTheMapRooms, ReportTotals,
                         testing::ValuesIn(Bounded(CASES, std::size(CASES),
                                                   {"container", "container demultiplexed", "package", "presentation"},
                                                   "FILE.73")),
                         PrintName);

}  // namespace
