// The MPD mode end to end on real material: DASH presentations written by
// ffmpeg's dash muxer and by the packager, verified by the verifier run as a
// process with small schemas of the names the mode loads.

#include "package/MPDAnalyzer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/ConfinedDirectory.h"
#include "core/RegularFile.h"
#include "package/MPDMetadata.h"
#include "subtitles/ImageFileWriter.h"
#include "support/Ffmpeg.h"
#include "support/FileBoxes.h"
#include "support/GuardedFifo.h"
#include "support/LivePresentation.h"
#include "support/MetadataSchemas.h"
#include "support/MetadataWriter.h"
#include "support/MpdSchemas.h"
#include "support/Packager.h"
#include "support/ReportTotals.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SegmentedPresentation.h"
#include "support/Sha1.h"
#include "support/SubtitleFrameRates.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/VerifierOutput.h"
#include "xml/XmlAnalyzer.h"

namespace {

// Every file below `directory` with its size and digest, and every directory:
// what must be the same before and after a run.
std::map<std::string, std::string> Listing(const std::string& directory)
{
    std::map<std::string, std::string> listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string path = entry.path().string().substr(directory.size());
        if (entry.is_symlink())
            listing[path] = "link";
        else if (entry.is_directory())
            listing[path] = "directory";
        else
            listing[path] = std::to_string(entry.file_size()) + " " + test::Sha1Hex(test::TempDir::Read(entry.path()));
    }
    return listing;
}

size_t CountFiles(const std::string& directory, const std::string& prefix)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            ++count;
    }
    return count;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The findings of every container report of a run, by the media file each
// belongs to: the name of the report's directory without its time stamp
// ("<yyyy-mm-dd-hhmmss>-"), below its Representation's directory if any.
std::map<std::string, std::vector<test::ReportFinding>> ContainerFindings(const std::string& dataDirectory)
{
    std::map<std::string, std::vector<test::ReportFinding>> reports;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDirectory)) {
        if (entry.path().filename() != "VerifierReport.xml")
            continue;
        std::string name = entry.path().parent_path().lexically_relative(dataDirectory).string();
        const size_t slash = name.rfind('/');
        name.erase(slash == std::string::npos ? 0 : slash + 1, 18);
        // One file verified twice, in runs of seconds apart, has two
        // directories whose names differ by their stamps only: each keeps
        // its own entry.
        std::string key = name;
        for (unsigned n = 2; reports.count(key) != 0; ++n)
            key = name + "#" + std::to_string(n);
        reports[key] = test::ReportFindings(test::TempDir::Read(entry.path()));
    }
    return reports;
}

// How many of `findings` have `code` and a detail that holds `text`.
size_t CountFindings(const std::vector<test::ReportFinding>& findings, const std::string& code,
                     const std::string& text = "")
{
    return size_t(std::count_if(findings.begin(), findings.end(), [&](const test::ReportFinding& f) {
        return f.code == code && f.detail.find(text) != std::string::npos;
    }));
}

size_t CountFindings(const std::map<std::string, std::vector<test::ReportFinding>>& reports, const std::string& code,
                     const std::string& text = "")
{
    size_t count = 0;
    for (const auto& report : reports)
        count += CountFindings(report.second, code, text);
    return count;
}

// Makes the last compatible brand of the file's leading 'ftyp' the streaming
// brand "cfd4": only such files are held to the sizes and key IDs the MPD
// gives them.
void MarkStreamingBrand(const std::string& path)
{
    std::string bytes = test::TempDir::Read(path);
    const std::vector<test::FileBox> boxes = test::WalkBoxes(bytes);
    ASSERT_FALSE(boxes.empty()) << path;
    ASSERT_EQ(boxes[0].type, "ftyp") << path;
    ASSERT_GE(boxes[0].size, boxes[0].header + 12);
    bytes.replace(boxes[0].offset + boxes[0].size - 4, 4, "cfd4");
    test::WriteTextFile(path, bytes);
}

struct MpdRun {
    test::ProcessResult m_Process;
    std::string m_DataDirectory;
    std::string m_Report;
};

// Runs the MPD mode on `mpd` with the schemas of `schemaDirectory`, writing
// under a new directory `out`.
MpdRun RunMpd(const std::string& mpd, const std::string& out, const std::string& schemaDirectory,
              const std::vector<std::string>& options = {})
{
    MpdRun run;
    ::mkdir(out.c_str(), 0777);
    std::vector<std::string> args = {"-n", "-q", "-o", out, "-m", schemaDirectory};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(mpd);
    run.m_Process = test::RunVerifier(args);
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        if (entry.is_directory())
            run.m_DataDirectory = entry.path().string();
    }
    const std::string base = mpd.substr(mpd.rfind('/') + 1);
    run.m_Report = test::TempDir::Read(run.m_DataDirectory + "/MPDReport_" + base.substr(0, base.rfind('.')) + ".xml");
    return run;
}

// One encode of each presentation for the whole suite.
class MPDAnalyzerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Dir = new test::TempDir;
        ::mkdir(SchemaDirectory().c_str(), 0777);
        test::WriteMpdSchemas(SchemaDirectory());
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }

    // A Live presentation of H.264 and AAC in 4 s segments in a directory of
    // its own; the extra arguments go to the muxer.
    static std::string LivePresentation(const std::string& name, const std::vector<std::string>& muxer,
                                        const std::string& seconds = "12")
    {
        const std::string dir = s_Dir->File(name);
        ::mkdir(dir.c_str(), 0777);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=24", "-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=48000", "-t", seconds, "-c:v", "libx264",
                                         "-g", "48", "-c:a", "aac", "-f", "dash", "-seg_duration", "4"};
        args.insert(args.end(), muxer.begin(), muxer.end());
        return test::Ffmpeg(args, dir + "/manifest.mpd") ? dir + "/manifest.mpd" : std::string();
    }

    static std::string SchemaDirectory() { return s_Dir->Path() + "/schemas"; }

    static inline test::TempDir* s_Dir = nullptr;
    test::TempDir m_Out;
};

TEST_F(MPDAnalyzerTest, LiveTimelineEndToEnd)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string mpd = LivePresentation("timeline", {});
    ASSERT_FALSE(mpd.empty());
    const std::string dir = mpd.substr(0, mpd.rfind('/'));
    const size_t written = CountFiles(dir, "chunk-");
    const std::map<std::string, std::string> before = Listing(dir);

    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    const std::string& out = run.m_Process.out;
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    EXPECT_NE(out.find("Analyzing an MPD file \"" + mpd + "\""), std::string::npos);
    EXPECT_NE(out.find("Parsing MPD XML file..."), std::string::npos);
    EXPECT_NE(out.find("Found " + std::to_string(written) + " Media files..."), std::string::npos) << out;
    EXPECT_NE(out.find("Analyzing: " + dir + "/chunk-stream0-00001.m4s, using initialization segment " + dir +
                       "/init-stream0.m4s"),
              std::string::npos);
    EXPECT_EQ(Occurrences(out, "Analyzing: "), written);
    EXPECT_NE(out.find("Checking values across all media files...."), std::string::npos);
    EXPECT_NE(out.find("MPD and media file analysis complete. Found "), std::string::npos);

    // The user's presentation is as it was: nothing renamed, moved or added.
    EXPECT_EQ(Listing(dir), before);

    const test::MapNode report = test::LoadXml(run.m_DataDirectory + "/MPDReport_manifest.xml");
    ASSERT_EQ(report.tag, "MPDReport") << run.m_Report.substr(0, 2000);
    std::map<std::string, const test::MapNode*> sections;
    size_t media = 0;
    for (const test::MapNode& child : report.children) {
        sections[child.tag] = &child;
        media += child.tag == "Media";
    }
    ASSERT_TRUE(sections.count("MediaFileList"));
    EXPECT_EQ(sections["MediaFileList"]->Attribute("expectedCount"), std::to_string(written));
    EXPECT_EQ(sections["MediaFileList"]->Attribute("actualCount"), std::to_string(written));
    EXPECT_EQ(media, written);
    ASSERT_TRUE(sections.count("Schemas"));
    EXPECT_EQ(sections["Schemas"]->children.size(), 4u);
    EXPECT_TRUE(sections.count("MediaAll"));
    // Each segment has its own container report below the data directory.
    size_t containerReports = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.m_DataDirectory))
        containerReports += entry.path().filename() == "VerifierReport.xml";
    EXPECT_EQ(containerReports, written);
}

TEST_F(MPDAnalyzerTest, LiveNumberedSegmentsWithoutTimeline)
{
    SKIP_WITHOUT_FFMPEG();
    // 11.5 s: the audio's last segment ends within the presentation's length,
    // so the MPD describes every segment the muxer wrote.
    const std::string mpd = LivePresentation("number", {"-use_timeline", "0"}, "11.5");
    ASSERT_FALSE(mpd.empty());
    const std::string dir = mpd.substr(0, mpd.rfind('/'));
    const size_t written = CountFiles(dir, "chunk-");
    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    EXPECT_NE(run.m_Process.out.find("Found " + std::to_string(written) + " Media files..."), std::string::npos)
        << run.m_Process.out;
    EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"" + std::to_string(written) + "\" actualCount=\"" +
                                std::to_string(written) + "\">"),
              std::string::npos);
}

TEST_F(MPDAnalyzerTest, EachSegmentStartsWhereThePreviousOneEnded)
{
    SKIP_WITHOUT_FFMPEG();
    struct Case {
        const char* name;
        std::vector<int> shifted;  // video segments whose decode time moves on by 1000 ticks
        size_t findings;           // tfdt 1 in all: one per place where the timeline breaks
    };
    const Case cases[] = {
        // A real gap: the second segment and every one after it start 1000
        // ticks late; only the segment where the gap is is told so.
        {"gap", {2, 3}, 1},
        // The second segment alone out of place: it starts 1000 ticks late,
        // and the third starts 1000 ticks before the second one ended.
        {"moved", {2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mpd = LivePresentation(std::string("continuity-") + c.name, {});
        ASSERT_FALSE(mpd.empty());
        const std::string dir = mpd.substr(0, mpd.rfind('/'));
        std::map<int, uint64_t> starts;
        for (int segment : c.shifted) {
            starts[segment] = test::ShiftDecodeTime(dir + "/chunk-stream0-0000" + std::to_string(segment) + ".m4s", 1000);
            ASSERT_NE(starts[segment], ~uint64_t(0));
            ASSERT_NE(starts[segment], 0u);
        }

        const MpdRun run = RunMpd(mpd, m_Out.File(c.name), SchemaDirectory());
        EXPECT_EQ(run.m_Process.status, 0);
        const auto reports = ContainerFindings(run.m_DataDirectory);
        ASSERT_EQ(reports.size(), CountFiles(dir, "chunk-"));
        // Segments that go on from their predecessor raise nothing, although
        // their decode times are not 0; the gap is reported where it is.
        const std::string gap =
            "Track 1: expected " + std::to_string(starts[2]) + ", found " + std::to_string(starts[2] + 1000);
        EXPECT_EQ(CountFindings(reports.at("chunk-stream0-00002"), "tfdt.1", gap), 1u);
        if (c.shifted.size() == 1) {
            // The third segment, where it is, against where the second ended.
            const uint64_t third = test::ShiftDecodeTime(dir + "/chunk-stream0-00003.m4s", 0);
            const std::string overlap =
                "Track 1: expected " + std::to_string(third + 1000) + ", found " + std::to_string(third);
            EXPECT_EQ(CountFindings(reports.at("chunk-stream0-00003"), "tfdt.1", overlap), 1u);
        }
        EXPECT_EQ(CountFindings(reports, "tfdt.1"), c.findings);
    }
}

// The boxes of an initialization segment are read again after the reader has
// moved on to the media segment: the image that the movie's metadata stores
// in the initialization segment's 'idat' comes out whole.
TEST_F(MPDAnalyzerTest, InitializationSegmentBoxesOutliveItsReading)
{
    test::TempDir work;
    const std::string schemas = work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WriteMpdSchemas(schemas);
    test::WriteMetadataSchemas(schemas);
    const std::vector<uint8_t> png = test::PngFile(800, 1200);
    const std::string document = test::MetadataDocument(
        "MetadataMovie",
        "<RequiredImages><TrackReference>urn:dece:container:metadataimageindex:3.png</TrackReference>"
        "<Width>800</Width><Height>1200</Height></RequiredImages>"
        "<TrackMetadata><Track><Video/><TrackReference>1</TrackReference></Track></TrackMetadata>");
    test::SampleLayout layout;
    layout.fragments = 1;
    layout.movieMetadata = [&](test::ByteWriter& w) {
        test::MetadataBoxFields fields = test::MetadataBoxFields::Required(document);
        fields.images = {{3, png}};
        test::WriteMetadataBox(w, fields);
    };
    const std::vector<uint8_t> built = test::BuildSampleContainer(layout);
    const std::string bytes(built.begin(), built.end());
    const std::vector<test::FileBox> fragments = test::BoxesAt(test::WalkBoxes(bytes), "moof");
    ASSERT_EQ(fragments.size(), 1u);
    test::WriteTextFile(work.File("init.mp4"), bytes.substr(0, fragments[0].offset));
    test::WriteTextFile(work.File("segment-1.m4s"), bytes.substr(fragments[0].offset));
    const std::string mpd = work.Write(
        "stream.mpd",
        test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT1S\" "
                          "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                          "<Period id=\"p\" duration=\"PT1S\"><AdaptationSet id=\"0\" contentType=\"video\">"
                          "<Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" "
                          "height=\"360\"><SegmentTemplate timescale=\"1\" duration=\"1\" startNumber=\"1\" "
                          "initialization=\"init.mp4\" media=\"segment-$Number$.m4s\"/></Representation>"
                          "</AdaptationSet></Period>"));

    const MpdRun run = RunMpd(mpd, work.File("out"), schemas);
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    EXPECT_NE(run.m_Process.out.find("Analyzing: " + work.File("segment-1.m4s") + ", using initialization segment " +
                                     work.File("init.mp4")),
              std::string::npos)
        << run.m_Process.out;
    std::string written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.m_DataDirectory)) {
        if (entry.path().filename() == "image3.png")
            written = test::TempDir::Read(entry.path());
    }
    EXPECT_EQ(written, std::string(png.begin(), png.end()));
}

// A text subtitle Representation beside a video Representation of 24000/1001
// or of 25 frames a second in a media timescale of 90000, with a document
// that declares that rate and counts frames by it: the subtitle checks take
// the frame rate the video's sequence parameter set gives, not the video's
// timescale, and find the document's frames right.
TEST_F(MPDAnalyzerTest, SubtitlesAreCheckedAtTheFrameRateOfTheVideo)
{
    test::TempDir work;
    const std::string schemas = work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WriteMpdSchemas(schemas);
    test::WriteTimedTextSchemas(schemas);
    int runs = 0;
    for (const test::SubtitleFrameRate& rate : test::SubtitleFrameRates()) {
        SCOPED_TRACE(rate.name);
        const std::string dir = work.File("presentation" + std::to_string(++runs));
        ::mkdir(dir.c_str(), 0777);
        test::WriteTextFile(dir + "/video.uvv", test::Text(test::VideoAtFrameRate(rate)));
        test::WriteTextFile(dir + "/text.uvt", test::Text(test::SubtitlesAtFrameRate(rate)));
        const std::string mpd = test::WriteTextFile(
            dir + "/stream.mpd",
            test::MpdDocument(
                "type=\"static\" mediaPresentationDuration=\"PT1S\" "
                "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"",
                "<Period id=\"p\" duration=\"PT1S\"><AdaptationSet id=\"0\" contentType=\"video\">"
                "<Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.640028\" width=\"640\" "
                "height=\"360\"><BaseURL>video.uvv</BaseURL><SegmentBase/></Representation></AdaptationSet>"
                "<AdaptationSet id=\"1\" contentType=\"text\"><Representation id=\"t\" bandwidth=\"1000\" "
                "codecs=\"cfft\"><BaseURL>text.uvt</BaseURL><SegmentBase/></Representation></AdaptationSet>"
                "</Period>"));
        const MpdRun run = RunMpd(mpd, dir + "/out", schemas, {"-u"});
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        EXPECT_NE(run.m_Process.out.find("Analyzing subtitle file "), std::string::npos) << run.m_Process.out;
        const auto reports = ContainerFindings(run.m_DataDirectory);
        EXPECT_EQ(reports.size(), 2u);
        for (const char* code : {"SUBT.18", "SUBT.20", "SUBT.39", "SUBT.71", "SUBT.72"}) {
            for (const auto& report : reports) {
                for (const test::ReportFinding& f : report.second)
                    EXPECT_NE(f.code, code) << report.first << ": " << f.detail;
            }
        }
    }
}

// A subtitle track is held to the frame rate of the video of its own Period:
// a Period of 25 frames a second, then one of 30, each with a subtitle track
// of 25, whose document is of the wrong rate in the second Period only. A
// subtitle file that both Periods name is verified once, where it is named
// first, at the frame rate of that Period's video.
TEST_F(MPDAnalyzerTest, SubtitlesAreCheckedAtTheFrameRateOfTheirOwnPeriod)
{
    test::TempDir work;
    const std::string schemas = work.File("schemas");
    ::mkdir(schemas.c_str(), 0777);
    test::WriteMpdSchemas(schemas);
    test::WriteTimedTextSchemas(schemas);
    const test::SubtitleFrameRate& twentyFive = test::SubtitleFrameRates().at(1);
    ASSERT_EQ(std::string(twentyFive.name), "25");
    const test::SubtitleFrameRate thirty = {"30", 60, 1, "ttp:frameRate=\"30\"", "<FrameRate>30</FrameRate>"};
    const auto period = [](int n, const std::string& video, const std::string& text) {
        return "<Period id=\"p" + std::to_string(n) + "\" duration=\"PT1S\"><AdaptationSet id=\"0\" "
               "contentType=\"video\"><Representation id=\"v" + std::to_string(n) + "\" bandwidth=\"100000\" "
               "codecs=\"avc1.640028\" width=\"640\" height=\"360\"><BaseURL>" + video + "</BaseURL><SegmentBase/>"
               "</Representation></AdaptationSet><AdaptationSet id=\"1\" contentType=\"text\"><Representation "
               "id=\"t" + std::to_string(n) + "\" bandwidth=\"1000\" codecs=\"cfft\"><BaseURL>" + text +
               "</BaseURL><SegmentBase/></Representation></AdaptationSet></Period>";
    };
    struct Case {
        const char* name;
        std::string secondText;  // the subtitle file of the second Period
        std::map<std::string, size_t> mismatches;  // the SUBT 18 of each subtitle file's report
    };
    const Case cases[] = {
        {"a subtitle file in each Period", "text-1.uvt", {{"text-0", 0}, {"text-1", 1}}},
        {"one subtitle file that both Periods name", "text-0.uvt", {{"text-0", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = work.File("periods-" + std::to_string(&c - cases));
        ::mkdir(dir.c_str(), 0777);
        test::WriteTextFile(dir + "/video-25.uvv", test::Text(test::VideoAtFrameRate(twentyFive)));
        test::WriteTextFile(dir + "/video-30.uvv", test::Text(test::VideoAtFrameRate(thirty)));
        test::WriteTextFile(dir + "/text-0.uvt", test::Text(test::SubtitlesAtFrameRate(twentyFive)));
        test::WriteTextFile(dir + "/text-1.uvt", test::Text(test::SubtitlesAtFrameRate(twentyFive)));
        const std::string mpd = test::WriteTextFile(
            dir + "/stream.mpd",
            test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT2S\" "
                              "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"",
                              period(0, "video-25.uvv", "text-0.uvt") + period(1, "video-30.uvv", c.secondText)));
        const MpdRun run = RunMpd(mpd, dir + "/out", schemas, {"-u"});
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        std::map<std::string, size_t> mismatches;
        for (const auto& [file, findings] : ContainerFindings(run.m_DataDirectory)) {
            if (file.rfind("text-", 0) == 0)
                mismatches[file] = CountFindings(findings, "SUBT.18");
            EXPECT_EQ(CountFindings(findings, "SUBT.71"), 0u) << file;
        }
        EXPECT_EQ(mismatches, c.mismatches);
    }
}

// A write that fails during the media analysis (the file-size limit stops a
// box map of the media file), or in the MPD report itself (a limit that only
// the report passes, its media file missing): the run ends with the failure
// status and leaves no MPD report cut short behind.
TEST_F(MPDAnalyzerTest, FailedWriteLeavesNoReportCutShort)
{
    test::TempDir work;
    test::SampleLayout layout;
    layout.fragments = 40;
    work.Write("video.uvv", test::BuildSampleContainer(layout));
    const std::string mpd = work.Write(
        "stream.mpd",
        test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT1S\" "
                          "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"",
                          "<Period id=\"p\" duration=\"PT1S\"><AdaptationSet id=\"0\" contentType=\"video\">"
                          "<Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" "
                          "height=\"360\"><BaseURL>video.uvv</BaseURL><SegmentBase/></Representation>"
                          "</AdaptationSet></Period>"));

    // 32 KiB: the console output and the MPD report fit, the media file's box map does not.
    const std::string limited = work.File("limited");
    ::mkdir(limited.c_str(), 0777);
    const test::ProcessResult cut = test::RunVerifierWithFileSizeLimit(
        64, {"-n", "-q", "-o", limited, "-m", SchemaDirectory(), mpd}, work.Path());
    EXPECT_EQ(cut.status, 255) << cut.out << cut.err;
    EXPECT_NE(cut.err.find("Failure to write output file "), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find(": File too large\n"), std::string::npos) << cut.err;
    EXPECT_EQ(cut.out.find("MPD and media file analysis complete."), std::string::npos);
    size_t reports = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(limited))
        reports += entry.path().filename().string().rfind("MPDReport_", 0) == 0;
    EXPECT_EQ(reports, 0u);

    ASSERT_EQ(::unlink(work.File("video.uvv").c_str()), 0);
    const std::string full = work.File("full");
    ::mkdir(full.c_str(), 0777);
    const std::string config = work.Write("skip.config", std::string("skip_subdirectory=true\n"));
    const std::string report = full + "/MPDReport_stream.xml";
    const test::ProcessResult failed = test::RunVerifierWithOutputSizeLimit(
        1024, {"-c", config, "-o", full, "-q", "-m", SchemaDirectory(), mpd}, work.Path());
    EXPECT_EQ(failed.status, 255) << failed.out << failed.err;
    EXPECT_NE(failed.err.find("Failure to write output file " + report + ": File too large\n"), std::string::npos)
        << failed.err;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(full)) {
        EXPECT_NE(entry.path().filename().string().rfind("MPDReport_", 0), 0u) << entry.path();
        EXPECT_NE(entry.path().filename().string().rfind(".nivora-", 0), 0u) << entry.path();
    }
    EXPECT_EQ(failed.out.find("MPD and media file analysis complete."), std::string::npos);
}

TEST_F(MPDAnalyzerTest, MissingSchemaAndBrokenDocument)
{
    test::TempDir work;
    const std::string mpd = work.Write("stream.mpd", test::MpdDocument("profiles=\"x\"", "<Period id=\"p\"/>"));
    // No schema directory: the default, relative to the working directory.
    std::vector<std::string> args = {"-n", "-q", "-o", work.Path(), "stream.mpd"};
    test::ProcessResult run = test::RunVerifier(args, work.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Errors in MPD file, media files not analyzed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("fatal error parsing MPD file...generating report and aborting"), std::string::npos);
    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
        if (entry.is_directory())
            report = test::TempDir::Read(entry.path().string() + "/MPDReport_stream.xml");
    }
    EXPECT_NE(report.find("Schema file: schemas/xml.xsd"), std::string::npos) << report;
    EXPECT_EQ(report.find("<MediaFileList"), std::string::npos);

    test::TempDir broken;
    const std::string bad = broken.Write("bad.mpd", "<MPD><Period>");
    const MpdRun second = RunMpd(bad, broken.File("out"), SchemaDirectory());
    // A document that cannot be parsed cannot be analysed.
    EXPECT_EQ(second.m_Process.status, 255);
    EXPECT_NE(second.m_Process.out.find("fatal error parsing MPD file...generating report and aborting"),
              std::string::npos);
    EXPECT_EQ(test::LoadXml(second.m_DataDirectory + "/MPDReport_bad.xml").tag, "MPDReport");
}

// An MPD named with 255 bytes, legal everywhere, could not be analysed: its
// data directory's name (time and name) was longer than a file system takes
// for one name; and a long data directory path cut the report's path inside
// the directory. Both fit now, and the report lands in the data directory.
TEST_F(MPDAnalyzerTest, MpdOfTheLongestLegalNameIsReported)
{
    test::TempDir work;
    const std::string name = std::string(251, 'm') + ".mpd";
    const std::string mpd = work.Write(name, test::MpdDocument("profiles=\"x\"", "<Period id=\"p\"/>"));
    const MpdRun run = RunMpd(mpd, work.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.out << run.m_Process.err;
    ASSERT_FALSE(run.m_DataDirectory.empty()) << run.m_Process.out;
    EXPECT_LE(run.m_DataDirectory.size() - run.m_DataDirectory.rfind('/') - 1, 255u);
    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(run.m_DataDirectory)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("MPDReport_", 0) == 0)
            report = entry.path().string();
    }
    ASSERT_FALSE(report.empty());
    EXPECT_NE(run.m_Process.out.find("Creating " + report + "...\n"), std::string::npos) << run.m_Process.out;
    EXPECT_EQ(test::LoadXml(report).tag, "MPDReport");
}

TEST_F(MPDAnalyzerTest, NamesLeadingOutsideThePresentationAreNotRead)
{
    test::TempDir work;
    ::mkdir(work.File("mpd-dir").c_str(), 0777);
    work.Write("secret.m4s", "outside");
    const std::string mpd = work.Write(
        "mpd-dir/x.mpd",
        test::MpdDocument("mediaPresentationDuration=\"PT4S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                          "<Period id=\"p\"><AdaptationSet><Representation id=\"a\" codecs=\"mp4a\"><SegmentTemplate "
                          "media=\"../secret.m4s\" duration=\"4\"/></Representation><Representation id=\"b\" "
                          "codecs=\"mp4a\"><BaseURL>/etc/passwd</BaseURL><SegmentBase/></Representation>"
                          "</AdaptationSet></Period>"));
    const MpdRun run = RunMpd(mpd, work.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    EXPECT_NE(run.m_Process.out.find("Found 0 Media files..."), std::string::npos) << run.m_Process.out;
    EXPECT_NE(run.m_Report.find("media file name leads outside the MPD's directory: ../secret.m4s"), std::string::npos)
        << run.m_Report;
    EXPECT_NE(run.m_Report.find("media file name leads outside the MPD's directory: /etc/passwd"), std::string::npos);
    EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"2\" actualCount=\"0\">"), std::string::npos);
    // The report is in the data directory, whatever the MPD's directory is called.
    EXPECT_FALSE(run.m_Report.empty());
}

// An initialization segment and one media segment of a video track, built in
// code.
struct BuiltSegments {
    std::string m_Init;
    std::string m_Media;
    // Both in one file: what a SegmentBase Representation names.
    std::string m_Whole;
};

BuiltSegments BuildSegments()
{
    test::SampleLayout layout;
    layout.fragments = 1;
    const std::vector<uint8_t> built = test::BuildSampleContainer(layout);
    BuiltSegments segments;
    segments.m_Whole.assign(built.begin(), built.end());
    const std::vector<test::FileBox> fragments = test::BoxesAt(test::WalkBoxes(segments.m_Whole), "moof");
    if (fragments.size() == 1) {
        segments.m_Init = segments.m_Whole.substr(0, fragments[0].offset);
        segments.m_Media = segments.m_Whole.substr(fragments[0].offset);
    }
    return segments;
}

// A Live MPD of one video Representation of one segment, with the BaseURL
// elements given at each level (empty for none); its initialization segment
// is `init`, its media segment `media`.
std::string TemplateMpd(const std::string& init = "init.mp4", const std::string& media = "segment-$Number$.m4s",
                        const std::vector<std::string>& baseUrls = {"", "", "", ""})
{
    const auto base = [&](size_t level) {
        return baseUrls[level].empty() ? std::string() : "<BaseURL>" + baseUrls[level] + "</BaseURL>";
    };
    return test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT1S\" minBufferTime=\"PT1S\" "
                             "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                             base(0) + "<Period id=\"p\" duration=\"PT1S\">" + base(1) +
                                 "<AdaptationSet id=\"0\" contentType=\"video\">" + base(2) +
                                 "<Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" "
                                 "height=\"360\">" + base(3) +
                                 "<SegmentTemplate timescale=\"1\" duration=\"1\" startNumber=\"1\" initialization=\"" +
                                 init + "\" media=\"" + media +
                                 "\"/></Representation></AdaptationSet></Period>");
}

// An On-Demand MPD of one video Representation, the one file its BaseURL names.
std::string SegmentBaseMpd(const std::string& file)
{
    return test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT1S\" minBufferTime=\"PT1S\" "
                             "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"",
                             "<Period id=\"p\" duration=\"PT1S\"><AdaptationSet id=\"0\" contentType=\"video\">"
                             "<Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" "
                             "height=\"360\"><BaseURL>" + file + "</BaseURL><SegmentBase/></Representation>"
                             "</AdaptationSet></Period>");
}

// Everything a run left for the user to see: its console, and every file
// below the output directory (links not followed).
std::string EverythingWritten(const MpdRun& run, const std::string& out)
{
    std::string all = run.m_Process.out + run.m_Process.err;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            all += test::TempDir::Read(entry.path());
    }
    return all;
}

size_t ContainerReports(const std::string& dataDirectory)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDirectory))
        count += entry.path().filename() == "VerifierReport.xml";
    return count;
}

// A file the MPD names is a link, or lies below a directory that is a link.
// Only a link that stays inside the MPD's directory is followed; any other is
// reported, by the name the MPD gives, as a link that leads outside (the name
// itself does not), and the file it leads to is never read:
// not a byte of it reaches the console, the reports or the box maps.
TEST_F(MPDAnalyzerTest, LinksOutOfThePresentationAreNotFollowed)
{
    const BuiltSegments segments = BuildSegments();
    ASSERT_FALSE(segments.m_Init.empty());
    const bool passwd = ::access("/etc/passwd", R_OK) == 0;
    test::TempDir work;
    // What lies beside the presentation: a file whose box type would show in
    // any box map, and a directory of segments as good as the presentation's own.
    ::mkdir(work.File("outside").c_str(), 0777);
    const std::string secret = work.Write("outside/secret.m4s", std::string("\0\0\0\x10sEcRoutside!", 16));
    work.Write("outside/init.mp4", segments.m_Init);
    work.Write("outside/segment-1.m4s", segments.m_Media);

    enum Layout { TEMPLATE, SEGMENT_BASE, DIRECTORY };
    struct Case {
        const char* name;
        Layout layout;
        std::string link;     // the name in the presentation that is a link
        std::string target;   // where it leads
        std::string finding;  // empty: the link is followed and the file verified
    };
    const std::string passwdFile = "/etc/passwd";
    const std::vector<Case> cases = {
        {"media-to-passwd", TEMPLATE, "segment-1.m4s", passwdFile,
         "media file leads outside the MPD's directory through a symbolic link: segment-1.m4s"},
        {"media-to-sibling", TEMPLATE, "segment-1.m4s", "../outside/secret.m4s",
         "media file leads outside the MPD's directory through a symbolic link: segment-1.m4s"},
        {"init-to-passwd", TEMPLATE, "init.mp4", passwdFile,
         "initialization file leads outside the MPD's directory through a symbolic link: init.mp4"},
        {"init-to-sibling", TEMPLATE, "init.mp4", secret,
         "initialization file leads outside the MPD's directory through a symbolic link: init.mp4"},
        {"base-url-to-passwd", SEGMENT_BASE, "video.mp4", passwdFile,
         "media file leads outside the MPD's directory through a symbolic link: video.mp4"},
        {"base-url-to-sibling", SEGMENT_BASE, "video.mp4", "../outside/secret.m4s",
         "media file leads outside the MPD's directory through a symbolic link: video.mp4"},
        {"directory-to-sibling", DIRECTORY, "media", "../outside",
         "initialization file leads outside the MPD's directory through a symbolic link: media/init.mp4"},
        {"media-inside", TEMPLATE, "segment-1.m4s", "store/kept.m4s", ""},
        {"init-inside-absolute", TEMPLATE, "init.mp4", "=store/kept.mp4", ""},
        {"base-url-inside", SEGMENT_BASE, "video.mp4", "store/kept.mp4", ""},
        {"directory-inside", DIRECTORY, "media", "store", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target == passwdFile && !passwd) {
            std::printf("No /etc/passwd: case %s skipped\n", c.name);
            continue;
        }
        const std::string dir = work.File(c.name);
        ::mkdir(dir.c_str(), 0777);
        ::mkdir((dir + "/store").c_str(), 0777);
        if (c.layout == SEGMENT_BASE) {
            test::WriteTextFile(dir + "/store/kept.mp4", segments.m_Whole);
            test::WriteTextFile(dir + "/stream.mpd", SegmentBaseMpd(c.link));
        } else if (c.layout == DIRECTORY) {
            test::WriteTextFile(dir + "/store/init.mp4", segments.m_Init);
            test::WriteTextFile(dir + "/store/segment-1.m4s", segments.m_Media);
            test::WriteTextFile(dir + "/stream.mpd", TemplateMpd("media/init.mp4", "media/segment-$Number$.m4s"));
        } else {
            test::WriteTextFile(dir + "/init.mp4", segments.m_Init);
            test::WriteTextFile(dir + "/segment-1.m4s", segments.m_Media);
            test::WriteTextFile(dir + "/store/kept.m4s", segments.m_Media);
            test::WriteTextFile(dir + "/store/kept.mp4", segments.m_Init);
            test::WriteTextFile(dir + "/stream.mpd", TemplateMpd());
        }
        const std::string mpd = dir + "/stream.mpd";
        // A target "=name" is that name in the presentation, as an absolute path.
        const std::string target = c.target[0] == '=' ? dir + "/" + c.target.substr(1) : c.target;
        ::unlink((dir + "/" + c.link).c_str());
        ASSERT_EQ(::symlink(target.c_str(), (dir + "/" + c.link).c_str()), 0);
        const std::map<std::string, std::string> before = Listing(dir);

        const std::string out = work.File(std::string("out-") + c.name);
        const MpdRun run = RunMpd(mpd, out, SchemaDirectory());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        EXPECT_EQ(Listing(dir), before);
        if (c.finding.empty()) {
            EXPECT_NE(run.m_Process.out.find("Found 1 Media files..."), std::string::npos) << run.m_Process.out;
            EXPECT_EQ(run.m_Report.find("CMPF.11"), std::string::npos) << run.m_Report;
            EXPECT_EQ(ContainerReports(run.m_DataDirectory), 1u);
            continue;
        }
        EXPECT_NE(run.m_Process.out.find("Found 0 Media files..."), std::string::npos) << run.m_Process.out;
        EXPECT_NE(run.m_Report.find(c.finding), std::string::npos) << run.m_Report;
        EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"1\" actualCount=\"0\">"), std::string::npos);
        EXPECT_EQ(run.m_Process.out.find("Analyzing: "), std::string::npos) << run.m_Process.out;
        EXPECT_EQ(ContainerReports(run.m_DataDirectory), 0u);
        const std::string written = EverythingWritten(run, out);
        EXPECT_EQ(written.find("sEcR"), std::string::npos);
        EXPECT_EQ(written.find("root:"), std::string::npos);
    }
}

// The name the container passes know a media file by, which its reports and
// maps carry: its own path where its name ends in its track type's
// extension (in any case), otherwise that name with the extension in place
// of its own below the data directory's "track-files", in the folders the
// file lies in below the MPD. Nothing is made there: the passes read the
// descriptor opened for the file, under that name.
TEST(MPDTrackFileName, IsTheFilesOwnPathOrItsNameUnderTheTrackTypesExtension)
{
    const struct {
        const char* file;
        const char* extension;
        const char* name;  // below the work directory
    } cases[] = {
        {"segment-1.m4s", "uvv", "data/track-files/segment-1.uvv"},
        {"video/f/segment-1.m4s", "uva", "data/track-files/video/f/segment-1.uva"},
        {"segment-1.UVV", "uvv", "presentation/segment-1.UVV"},
        {"segment-1.uvt", "uvt", "presentation/segment-1.uvt"},
        {"segment-1", "uvv", "data/track-files/segment-1.uvv"},
        {"segment-1.m4s", "", "presentation/segment-1.m4s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TempDir work;
        MPDAnalyzer analyzer(ConfigOptions::GlobalConfigOptions());
        analyzer.m_MPDFileName = work.File("presentation/stream.mpd");
        analyzer.m_RepresentationBaseDirectory = work.File("data");
        MPDTrackMetadata track;
        track.m_FileName = c.file;
        track.m_TrackFileExtension = c.extension;
        const MPDAnalyzer::MediaFileInfo info(&track);
        EXPECT_EQ(analyzer.TrackFileName(info), work.File(c.name));
        EXPECT_TRUE(test::SortedNames(work.Path()).empty());
    }
}

// BaseURLs at every level of the MPD, each relative to the one above, lead
// to the segments; an absolute or scheme URL leads outside the presentation.
TEST_F(MPDAnalyzerTest, BaseUrlsOfEveryLevelLeadToTheSegments)
{
    const BuiltSegments segments = BuildSegments();
    ASSERT_FALSE(segments.m_Init.empty());
    test::TempDir work;
    struct Case {
        const char* name;
        std::vector<std::string> baseUrls;  // MPD, Period, AdaptationSet, Representation
        std::string directory;              // where the segments are, or empty when not found
        std::string finding;
    };
    const Case cases[] = {
        {"mpd", {"media/", "", "", ""}, "media", ""},
        {"period", {"", "media/", "", ""}, "media", ""},
        {"adaptation-set", {"", "", "media/", ""}, "media", ""},
        {"representation", {"", "", "", "media/"}, "media", ""},
        {"every-level", {"a/", "b/", "c/", "d/"}, "a/b/c/d", ""},
        {"up-and-down", {"a/", "", "../b/", ""}, "b", ""},
        {"absolute",
         {"/srv/media/", "", "", ""},
         "",
         "initialization file name leads outside the MPD's directory: /srv/media/init.mp4"},
        {"scheme",
         {"http://cdn.example.com/media/", "", "", ""},
         "",
         "initialization file name leads outside the MPD's directory: http://cdn.example.com/media/init.mp4"},
        {"absolute-below-relative",
         {"media/", "", "", "https://cdn.example.com/v/"},
         "",
         "initialization file name leads outside the MPD's directory: https://cdn.example.com/v/init.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = work.File(c.name);
        ::mkdir(dir.c_str(), 0777);
        // The segments are where the BaseURLs lead, or beside the MPD when
        // they lead outside.
        const std::string where = c.directory.empty() ? dir : dir + "/" + c.directory;
        std::filesystem::create_directories(where);
        test::WriteTextFile(where + "/init.mp4", segments.m_Init);
        test::WriteTextFile(where + "/segment-1.m4s", segments.m_Media);
        test::WriteTextFile(dir + "/stream.mpd", TemplateMpd("init.mp4", "segment-$Number$.m4s", c.baseUrls));
        const std::map<std::string, std::string> before = Listing(dir);

        const MpdRun run = RunMpd(dir + "/stream.mpd", work.File(std::string("out-") + c.name), SchemaDirectory());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        EXPECT_EQ(Listing(dir), before);
        if (c.finding.empty()) {
            EXPECT_NE(run.m_Process.out.find("Found 1 Media files..."), std::string::npos) << run.m_Process.out;
            EXPECT_NE(run.m_Process.out.find("Analyzing: " + where + "/segment-1.m4s, using initialization segment " +
                                             where + "/init.mp4"),
                      std::string::npos)
                << run.m_Process.out;
            EXPECT_EQ(run.m_Report.find("CMPF.11"), std::string::npos) << run.m_Report;
        } else {
            EXPECT_NE(run.m_Process.out.find("Found 0 Media files..."), std::string::npos) << run.m_Process.out;
            EXPECT_NE(run.m_Report.find(c.finding), std::string::npos) << run.m_Report;
        }
    }
}

TEST_F(MPDAnalyzerTest, TwoVideoRepresentationsAreComparedSegmentBySegment)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string dir = s_Dir->File("ladder");
    ::mkdir(dir.c_str(), 0777);
    // Two video Representations at 24 and 25 frames per second: their media
    // timescales differ.
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=24", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000", "-t", "8", "-filter_complex",
                              "[0:v]split[a][b];[b]fps=25[c]", "-map", "[a]", "-map", "[c]", "-map", "1:a", "-c:v",
                              "libx264", "-g", "48", "-b:v:0", "100k", "-b:v:1", "300k", "-c:a", "aac", "-f", "dash",
                              "-seg_duration", "4", "-adaptation_sets", "id=0,streams=v id=1,streams=a"},
                             dir + "/manifest.mpd"));
    const MpdRun run = RunMpd(dir + "/manifest.mpd", m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    const size_t timescales =
        Occurrences(run.m_Report, "timescale mismatch:timescale for representation chunk-stream0-0000");
    const size_t bandwidths = Occurrences(run.m_Report, "Representation 1 bandwidth=300000, previously found bandwidth=");
    // One STRE 1 per segment of the second Representation, each against the
    // same segment of the first; the second asks for more than the first.
    EXPECT_EQ(timescales, 2u) << run.m_Report.substr(0, 4000);
    EXPECT_EQ(bandwidths, 1u);
}

TEST_F(MPDAnalyzerTest, AudioOnlyAc3HasNoTwoChannelAac)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string dir = s_Dir->File("ac3");
    ::mkdir(dir.c_str(), 0777);
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:a", "ac3",
                              "-f", "dash", "-seg_duration", "4"},
                             dir + "/manifest.mpd"));
    const MpdRun run = RunMpd(dir + "/manifest.mpd", m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    EXPECT_NE(run.m_Report.find("code=\"STRE.30\""), std::string::npos) << run.m_Report.substr(0, 3000);
}

// Zero segment durations name no media file, so nothing is looked for; a
// Representation given byte ranges is told, once, that they are not verified.
TEST_F(MPDAnalyzerTest, ZeroDurationsNameNoFilesAndByteRangesAreSaidNotVerified)
{
    test::TempDir work;
    const std::string mpd = work.Write(
        "zero.mpd",
        test::MpdDocument("mediaPresentationDuration=\"PT4S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                          "<Period id=\"p\" duration=\"PT4S\"><AdaptationSet>"
                          "<Representation id=\"a\" codecs=\"mp4a\"><SegmentTemplate media=\"a-$Number$.m4s\" "
                          "timescale=\"48000\" duration=\"0\"/></Representation>"
                          "<Representation id=\"b\" codecs=\"mp4a\"><SegmentTemplate media=\"b-$Time$.m4s\" "
                          "timescale=\"48000\"><SegmentTimeline><S t=\"0\" d=\"0\" r=\"1000\"/></SegmentTimeline>"
                          "</SegmentTemplate></Representation>"
                          "<Representation id=\"c\" codecs=\"mp4a\"><BaseURL>c.mp4</BaseURL>"
                          "<SegmentList><Initialization range=\"0-99\"/><SegmentURL mediaRange=\"100-199\"/>"
                          "<SegmentURL mediaRange=\"200-299\"/></SegmentList></Representation>"
                          "</AdaptationSet></Period>"));
    const MpdRun run = RunMpd(mpd, work.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    EXPECT_NE(run.m_Process.out.find("Found 0 Media files..."), std::string::npos) << run.m_Process.out;
    const std::vector<std::string> expected = {
        "Representation@id='a': the segment duration is 0 (SegmentTemplate@duration); no media segments are listed",
        "Representation@id='b': the segment duration is 0 (S@d of SegmentTimeline entry 1); no media segments are "
        "listed",
        "Representation@id='c': byte ranges (Initialization@range) are not verified; the files it names are verified "
        "whole",
    };
    EXPECT_EQ(Occurrences(run.m_Report, "error_code=\"STRE.39\""), expected.size()) << run.m_Report;
    for (const std::string& text : expected)
        EXPECT_EQ(Occurrences(run.m_Report, text), 1u) << text;
    // Only the one file the byte-range Representation names is looked for.
    EXPECT_EQ(Occurrences(run.m_Report, "file not found"), 1u) << run.m_Report;
    EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"1\" actualCount=\"0\">"), std::string::npos)
        << run.m_Report;
}

TEST_F(MPDAnalyzerTest, SingleFileRepresentationsOfH264AndEac3)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string dir = s_Dir->File("single-file");
    ::mkdir(dir.c_str(), 0777);
    // Each Representation is one file, its segments byte ranges of it.
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=24", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000", "-t", "8", "-c:v", "libx264", "-g", "48", "-c:a",
                              "eac3", "-f", "dash", "-seg_duration", "4", "-single_file", "1"},
                             dir + "/manifest.mpd"));
    const std::map<std::string, std::string> before = Listing(dir);
    const MpdRun run = RunMpd(dir + "/manifest.mpd", m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    EXPECT_NE(run.m_Process.out.find("Found 2 Media files..."), std::string::npos) << run.m_Process.out;
    EXPECT_NE(run.m_Process.out.find("Analyzing: " + dir + "/manifest-stream0.mp4\n"), std::string::npos);
    EXPECT_NE(run.m_Process.out.find("Analyzing: " + dir + "/manifest-stream1.mp4\n"), std::string::npos);
    EXPECT_EQ(ContainerFindings(run.m_DataDirectory).size(), 2u);
    // E-AC-3 alone: no two-channel AAC track in the presentation.
    EXPECT_NE(run.m_Report.find("code=\"STRE.30\""), std::string::npos);
    EXPECT_EQ(Listing(dir), before);
}

// The packager's presentations of one short encode: `outputs` are its stream
// descriptors relative to `name`, a directory of their own.
std::string Packaged(const std::string& root, const std::string& name, const std::vector<std::string>& streams,
                     const std::vector<std::string>& options = {})
{
    const std::string source = root + "/source.mp4";
    if (::access(source.c_str(), R_OK) != 0 && !test::EncodeProgressiveAvcAac(source, 4))
        return std::string();
    const std::string dir = root + "/" + name;
    ::mkdir(dir.c_str(), 0777);
    std::vector<std::string> args = {"--quiet"};
    for (const std::string& stream : streams)
        args.push_back("in=" + source + "," + stream);
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--mpd_output");
    args.push_back(dir + "/manifest.mpd");
    const test::ProcessResult run = test::RunProgram(test::PackagerPath(), args, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? dir + "/manifest.mpd" : std::string();
}

TEST_F(MPDAnalyzerTest, OnDemandSegmentBaseFilesAreFoundByTheirBaseUrl)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    const std::string mpd = Packaged(s_Dir->Path(), "on-demand",
                                     {"stream=video,output=video.mp4", "stream=audio,output=audio.mp4"});
    ASSERT_FALSE(mpd.empty());
    const std::string dir = mpd.substr(0, mpd.rfind('/'));
    const std::map<std::string, std::string> before = Listing(dir);
    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    EXPECT_NE(run.m_Process.out.find("Found 2 Media files..."), std::string::npos) << run.m_Process.out;
    EXPECT_NE(run.m_Process.out.find("Analyzing: " + dir + "/video.mp4"), std::string::npos);
    EXPECT_EQ(Listing(dir), before);
}

TEST_F(MPDAnalyzerTest, LiveSegmentsInDirectoriesOfTheirOwn)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    const std::string mpd = Packaged(s_Dir->Path(), "live",
                                     {"stream=video,init_segment=video/init.mp4,segment_template=video/$Number$.m4s",
                                      "stream=audio,init_segment=audio/init.mp4,segment_template=audio/$Number$.m4s"},
                                     {"--generate_static_live_mpd", "--segment_duration", "2"});
    ASSERT_FALSE(mpd.empty());
    const std::string dir = mpd.substr(0, mpd.rfind('/'));
    const size_t written = CountFiles(dir + "/video", "") + CountFiles(dir + "/audio", "") - 2;
    const std::map<std::string, std::string> before = Listing(dir);
    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    EXPECT_NE(run.m_Process.out.find("Found " + std::to_string(written) + " Media files..."), std::string::npos)
        << run.m_Process.out;
    EXPECT_NE(run.m_Process.out.find("Analyzing: " + dir + "/video/1.m4s, using initialization segment " + dir +
                                     "/video/init.mp4"),
              std::string::npos);
    // Each Representation's container reports go into its own directory.
    EXPECT_TRUE(std::filesystem::is_directory(run.m_DataDirectory + "/video"));
    EXPECT_TRUE(std::filesystem::is_directory(run.m_DataDirectory + "/audio"));
    EXPECT_EQ(Listing(dir), before);
}

TEST_F(MPDAnalyzerTest, EncryptedTracksSharingTheirKey)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    const std::string mpd = Packaged(
        s_Dir->Path(), "cenc", {"stream=video,output=video.mp4", "stream=audio,output=audio.mp4"},
        {"--enable_raw_key_encryption", "--protection_scheme", "cenc", "--clear_lead", "0", "--keys",
         "label=:key_id=0123456789ABCDEF0123456789ABCDEF:key=FEDCBA9876543210FEDCBA9876543210"});
    ASSERT_FALSE(mpd.empty());
    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    // The key the video's 'tenc' names is the audio's too.
    EXPECT_EQ(Occurrences(run.m_Report, "key=01 23 45 67 89 AB CD EF 01 23 45 67 89 AB CD EF"), 1u)
        << run.m_Report.substr(0, 4000);
}

const char* const CENC_KEY = "key_id=0123456789ABCDEF0123456789ABCDEF:key=FEDCBA9876543210FEDCBA9876543210";
const char* const OTHER_KEY = "key_id=00112233445566778899AABBCCDDEEFF:key=FFEEDDCCBBAA99887766554433221100";

std::vector<std::string> RawKeyEncryption(const std::string& key)
{
    return {"--enable_raw_key_encryption", "--protection_scheme", "cenc", "--clear_lead", "0", "--keys",
            "label=:" + key};
}

TEST_F(MPDAnalyzerTest, EncryptedTracksAgainstTheKeyIdsOfTheMpd)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    const std::string mpd = Packaged(s_Dir->Path(), "cenc-streaming",
                                     {"stream=video,output=video.mp4", "stream=audio,output=audio.mp4"},
                                     RawKeyEncryption(CENC_KEY));
    ASSERT_FALSE(mpd.empty());
    const std::string dir = mpd.substr(0, mpd.rfind('/'));
    MarkStreamingBrand(dir + "/video.mp4");
    MarkStreamingBrand(dir + "/audio.mp4");
    const std::string packaged = test::TempDir::Read(mpd);
    const std::string kid = "01234567-89ab-cdef-0123-456789abcdef";
    ASSERT_NE(packaged.find("cenc:default_KID=\"" + kid + "\""), std::string::npos) << packaged;
    const std::regex descriptor("<ContentProtection value=\"cenc\" schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\"[^>]*/>");
    ASSERT_TRUE(std::regex_search(packaged, descriptor)) << packaged;

    const std::string absent = "track=1: expecting MPD to contain Content Protection Descriptor with form "
                               "'<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" "
                               "cenc:default_KID=\"<KID>\"/>'";
    const std::string differs =
        "track=1 KID='0123456789abcdef0123456789abcdef', MPD KID='ffffffff89abcdef0123456789abcdef'";
    struct Case {
        const char* name;
        std::string document;
        const std::string* expected;  // the detail of the finding each track gets, or none
        std::string code;
    };
    const Case cases[] = {
        {"as-packaged", packaged, nullptr, ""},
        // Key IDs compare without regard to case.
        {"capitals", std::regex_replace(packaged, std::regex(kid), "01234567-89AB-CDEF-0123-456789ABCDEF"), nullptr, ""},
        {"other-kid", std::regex_replace(packaged, std::regex(kid), "FFFFFFFF-89ab-cdef-0123-456789abcdef"), &differs,
         "STRE.33"},
        {"no-descriptor", std::regex_replace(packaged, descriptor, ""), &absent, "STRE.32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string edited = dir + "/" + c.name + ".mpd";
        test::WriteTextFile(edited, c.document);
        const MpdRun run = RunMpd(edited, m_Out.File(c.name), SchemaDirectory());
        EXPECT_EQ(run.m_Process.status, 0);
        const auto reports = ContainerFindings(run.m_DataDirectory);
        ASSERT_EQ(reports.size(), 2u);
        for (const auto& report : reports) {
            SCOPED_TRACE(report.first);
            const size_t expected = c.expected ? 1 : 0;
            EXPECT_EQ(CountFindings(report.second, "STRE.32"), c.code == "STRE.32" ? expected : 0);
            EXPECT_EQ(CountFindings(report.second, "STRE.33"), c.code == "STRE.33" ? expected : 0);
            if (c.expected)
                EXPECT_EQ(CountFindings(report.second, c.code, *c.expected), 1u);
            // Each AdaptationSet holds one Representation: nothing to compare with.
            EXPECT_EQ(CountFindings(report.second, "STRE.36"), 0u);
        }
    }
}

TEST_F(MPDAnalyzerTest, RepresentationsOfOneAdaptationSetUnderTwoKeys)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    // Three encryptions of one video: a and c under one key, b under another.
    const std::string root = s_Dir->Path();
    ASSERT_FALSE(Packaged(root, "keys", {"stream=video,output=a.mp4"}, RawKeyEncryption(CENC_KEY)).empty());
    ASSERT_FALSE(Packaged(root, "keys", {"stream=video,output=b.mp4"}, RawKeyEncryption(OTHER_KEY)).empty());
    ASSERT_FALSE(Packaged(root, "keys", {"stream=video,output=c.mp4"}, RawKeyEncryption(CENC_KEY)).empty());
    const std::string dir = root + "/keys";
    for (const char* name : {"a", "b", "c"})
        MarkStreamingBrand(dir + "/" + name + ".mp4");

    const auto representation = [](const std::string& id, const std::string& kid) {
        return "<Representation id=\"" + id + "\" bandwidth=\"200000\" codecs=\"avc1.64000c\" mimeType=\"video/mp4\" " +
               "width=\"320\" height=\"180\"><ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" " +
               "value=\"cenc\" cenc:default_KID=\"" + kid + "\"/><BaseURL>" + id + ".mp4</BaseURL><SegmentBase/>" +
               "</Representation>";
    };
    const auto presentation = [&](const std::string& second, const std::string& secondKid) {
        return test::MpdDocument(
            "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" type=\"static\" minBufferTime=\"PT2S\" "
            "mediaPresentationDuration=\"PT4S\"",
            "<Period id=\"0\" duration=\"PT4S\"><AdaptationSet id=\"0\" contentType=\"video\" maxWidth=\"320\" "
            "maxHeight=\"180\" subsegmentAlignment=\"true\" subsegmentStartsWithSAP=\"1\">" +
                representation("a", "01234567-89ab-cdef-0123-456789abcdef") + representation(second, secondKid) +
                "</AdaptationSet></Period>");
    };
    test::WriteTextFile(dir + "/two-keys.mpd", presentation("b", "00112233-4455-6677-8899-aabbccddeeff"));
    test::WriteTextFile(dir + "/one-key.mpd", presentation("c", "01234567-89ab-cdef-0123-456789abcdef"));

    const MpdRun two = RunMpd(dir + "/two-keys.mpd", m_Out.File("two"), SchemaDirectory());
    EXPECT_EQ(two.m_Process.status, 0);
    auto reports = ContainerFindings(two.m_DataDirectory);
    ASSERT_EQ(reports.size(), 2u);
    // Each track matches its own descriptor; the second is told that the
    // first file of its AdaptationSet had another key.
    EXPECT_EQ(CountFindings(reports, "STRE.33"), 0u);
    EXPECT_EQ(CountFindings(reports.at("a"), "STRE.36"), 0u);
    // The key IDs as the 'tenc' boxes gave them: a blank after each byte.
    EXPECT_EQ(CountFindings(reports.at("b"), "STRE.36",
                            "track=1 [tenc].default_KID='00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF ', last "
                            "found [tenc].default_KID in same Adaptation Set='01 23 45 67 89 AB CD EF 01 23 45 67 89 "
                            "AB CD EF '"),
              1u);
    EXPECT_NE(two.m_Report.find("code=\"STRE.35\""), std::string::npos) << two.m_Report.substr(0, 4000);

    const MpdRun one = RunMpd(dir + "/one-key.mpd", m_Out.File("one"), SchemaDirectory());
    EXPECT_EQ(one.m_Process.status, 0);
    reports = ContainerFindings(one.m_DataDirectory);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(CountFindings(reports, "STRE.33"), 0u);
    EXPECT_EQ(CountFindings(reports, "STRE.36"), 0u);
    EXPECT_EQ(one.m_Report.find("code=\"STRE.35\""), std::string::npos);

    // A third Representation names the first one's file again, for the same
    // key: the file is not verified again, and the segment is held to the
    // key last found in its AdaptationSet, the second file's.
    std::string again = presentation("b", "00112233-4455-6677-8899-aabbccddeeff");
    const std::string closing = "</AdaptationSet>";
    std::string third = representation("a", "01234567-89ab-cdef-0123-456789abcdef");
    third.replace(third.find("id=\"a\""), 6, "id=\"a2\"");
    again.insert(again.find(closing), third);
    test::WriteTextFile(dir + "/again.mpd", again);
    const MpdRun named = RunMpd(dir + "/again.mpd", m_Out.File("again"), SchemaDirectory());
    EXPECT_EQ(named.m_Process.status, 0);
    EXPECT_EQ(Occurrences(named.m_Process.out, "Analyzing: "), 2u);
    EXPECT_EQ(Occurrences(named.m_Report, "error_code=\"STRE.36\""), 1u) << named.m_Report.substr(0, 6000);
    EXPECT_EQ(Occurrences(named.m_Report,
                          "segment 1 of Representation@id='a2' (a.mp4): track=1 [tenc].default_KID='01 23 45 67 89 AB "
                          "CD EF 01 23 45 67 89 AB CD EF ', last found [tenc].default_KID in same Adaptation Set='00 "
                          "11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF '"),
              1u);
}

// The HEVC report limits are the process's: in one MPD run the conformance
// tests report at most 10 failures each, and the once-only tests once, over
// all media files together.
TEST_F(MPDAnalyzerTest, HevcReportLimitsSpanTheMediaFilesOfARun)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string dir = s_Dir->File("hevc-limits");
    ::mkdir(dir.c_str(), 0777);
    // Representation 0 keeps no VBV worth the name: its CPB underflows at
    // every picture, and each of its four IRAP periods after the first has
    // an initial removal delay too long. Representation 1 claims level 1 for
    // pictures larger than level 1 allows, with a CPB and a bit rate beyond
    // that level's.
    const std::string common = "log-level=none:frame-threads=1:aud=1:hrd=1:keyint=4:min-keyint=4";
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24,noise=alls=100:allf=t", "-t", "4",
                              "-map", "0:v", "-map", "0:v", "-c:v", "libx265", "-x265-params:v:0",
                              common + ":vbv-maxrate=50:vbv-bufsize=50", "-x265-params:v:1",
                              common + ":vbv-maxrate=1000:vbv-bufsize=1000", "-bsf:v:1", "hevc_metadata=level=1",
                              "-tag:v", "hev1", "-f", "dash", "-seg_duration", "1"},
                             dir + "/manifest.mpd"));
    const size_t segments = CountFiles(dir, "chunk-stream0-");
    ASSERT_GE(segments, 3u);
    ASSERT_EQ(CountFiles(dir, "chunk-stream1-"), segments);

    const MpdRun run = RunMpd(dir + "/manifest.mpd", m_Out.File("out"), SchemaDirectory(), {"-x"});
    EXPECT_EQ(run.m_Process.status, 0);
    const auto reports = ContainerFindings(run.m_DataDirectory);
    ASSERT_EQ(reports.size(), 2 * segments);
    const auto& first = reports.at("chunk-stream0-00001");
    const auto& second = reports.at("chunk-stream0-00002");
    EXPECT_EQ(CountFindings(reports, "HRDE.12", "(3): CPB underflow encountered"), 10u);
    EXPECT_EQ(CountFindings(first, "HRDE.12", "(3): CPB underflow encountered"), 10u);
    // The removal delay failures of the first file leave room for more from
    // the second, up to 10 in all.
    const size_t delays = CountFindings(first, "HRDE.12", "(1): Shall be true: InitCpbRemovalDelay");
    EXPECT_GT(delays, 0u);
    EXPECT_LT(delays, 10u);
    EXPECT_GT(CountFindings(second, "HRDE.12", "(1):"), 0u);
    EXPECT_EQ(CountFindings(reports, "HRDE.12", "(1):"), 10u);

    // Once-only limits of level 1: one finding in the run. The picture size
    // limit is not once-only: every file of Representation 1 gets it.
    EXPECT_EQ(CountFindings(reports, "HRDE.8",
                            "The NAL HRD parameter CpbSize[i] shall be <= CpbBrNalFactor * MaxCPB for at least one "
                            "valid i"),
              1u);
    EXPECT_EQ(CountFindings(reports, "HRDE.9",
                            "The NAL HRD parameter BitRate[i] shall be <= CpbBrNalFactor * MaxBR for at least one "
                            "valid i"),
              1u);
    for (size_t i = 1; i <= segments; ++i) {
        const std::string name = "chunk-stream1-0000" + std::to_string(i);
        EXPECT_GT(CountFindings(reports.at(name), "HRDE.8", "PicSizeInSamplesY (76800) shall be <= MaxLumaPs (36864)"),
                  0u)
            << name;
    }

    // Verified alone, a later segment of Representation 0 fails the same
    // tests: only the run's limit kept them out of its report above.
    test::TempDir single;
    const std::string alone = single.Write("segment.uvv", test::TempDir::Read(dir + "/init-stream0.m4s") +
                                                              test::TempDir::Read(dir + "/chunk-stream0-00003.m4s"));
    const test::VerifierOutput out = test::RunVerifierOn(alone, single.File("out"), {"-x"});
    EXPECT_EQ(out.run.status, 0);
    EXPECT_GT(CountFindings(out.findings, "HRDE.12", "(3):"), 0u);
    EXPECT_EQ(CountFindings(reports.at("chunk-stream0-00003"), "HRDE.12"), 0u);
}

// Every finding the packager's presentations raise, with -x, is one their
// files deserve; nothing else may appear. Why each is deserved:
const std::set<std::string> PACKAGER_FINDINGS = {
    // The files are DASH segments, not CFF containers.
    "ftyp.1", "ftyp.6", "FILE.22", "trak.2", "tkhd.16",
    // The packager's 'meta' in 'moov' is an ID3 box, not required metadata,
    // and its handler name has no terminating NUL.
    "meta.1", "meta.4", "hdlr.2", "TERM.1",
    // Version 0 track runs, durations by default, an empty edit, and the AAC
    // roll group described in 'stbl' (so unpaired in encrypted fragments).
    "BOX .5", "trun.4", "elst.3", "FILE.10", "sgpd.2", "traf.1",
    // Auxiliary information without its type; no system or key configured.
    "saio.2", "saio.4", "saiz.2", "saiz.4", "pssh.3", "CRYP.2",
    // x264's defaults: no delimiters, no picture timing, avc1 entries, no 'trik'.
    "AVCE.20", "AVCE.22", "AVCE.30", "avc1.11", "avc1.12", "trik.2",
    // ffmpeg's AAC: a fill element before the first frame's channel, and the
    // SBR signalling after the AudioSpecificConfig.
    "AACE.3", "AACE.4", "dsds.20",
    // The MPD: no maxWidth/maxHeight, no Period duration, no SAP on the video
    // set, none of the UltraViolet profiles, avc1, no frame packing descriptor,
    // no id, a timescale per track, one key for audio and video.
    "STRE.7", "STRE.12", "STRE.14", "STRE.19", "STRE.20", "STRE.21", "STRE.28", "STRE.31", "STRE.37", "STRE.44",
    // The On-Demand byte ranges, said not to be verified.
    "STRE.39",
};

TEST_F(MPDAnalyzerTest, PackagerPresentationsRaiseOnlyWhatTheirFilesDeserve)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    const std::string root = s_Dir->Path() + "/deserved";
    ::mkdir(root.c_str(), 0777);
    const std::vector<std::string> onDemand = {"stream=video,output=video.mp4", "stream=audio,output=audio.mp4"};
    const std::string presentations[] = {
        Packaged(root, "on-demand", onDemand),
        Packaged(root, "cenc", onDemand, RawKeyEncryption(CENC_KEY)),
        Packaged(root, "live",
                 {"stream=video,init_segment=video/init.mp4,segment_template=video/$Number$.m4s",
                  "stream=audio,init_segment=audio/init.mp4,segment_template=audio/$Number$.m4s"},
                 {"--generate_static_live_mpd", "--segment_duration", "2"}),
    };
    int runs = 0;
    for (const std::string& mpd : presentations) {
        ASSERT_FALSE(mpd.empty());
        SCOPED_TRACE(mpd);
        const MpdRun run = RunMpd(mpd, m_Out.File("out" + std::to_string(++runs)), SchemaDirectory(), {"-x"});
        EXPECT_EQ(run.m_Process.status, 0);
        std::set<std::string> codes;
        const std::regex code("code=\"([^\"]+)\"");
        for (std::sregex_iterator it(run.m_Report.begin(), run.m_Report.end(), code), end; it != end; ++it)
            codes.insert((*it)[1].str());
        const auto reports = ContainerFindings(run.m_DataDirectory);
        EXPECT_GE(reports.size(), 2u);
        for (const auto& report : reports) {
            for (const test::ReportFinding& finding : report.second)
                codes.insert(finding.code);
        }
        for (const std::string& found : codes)
            EXPECT_EQ(PACKAGER_FINDINGS.count(found), 1u) << found << " is not deserved";
    }
}

// The packager's Live presentation of a video whose first frame is shown 21 ms
// in: its timeline starts at 504 ticks, and each segment's decode time is
// where the previous one ended.
TEST_F(MPDAnalyzerTest, PackagerLiveTimelineStartingLater)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    const std::string dir = s_Dir->File("late-start");
    ::mkdir(dir.c_str(), 0777);
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=24000/1001", "-t", "8", "-c:v",
                              "libx264", "-g", "48", "-video_track_timescale", "24000", "-output_ts_offset", "0.021"},
                             dir + "/source.mp4"));
    const test::ProcessResult packaged = test::RunProgram(
        test::PackagerPath(),
        {"--quiet", "in=" + dir + "/source.mp4,stream=video,init_segment=video/init.mp4,segment_template=video/$Number$.m4s",
         "--generate_static_live_mpd", "--segment_duration", "2", "--mpd_output", dir + "/manifest.mpd"},
        dir);
    ASSERT_EQ(packaged.status, 0) << packaged.err;
    const std::string mpd = dir + "/manifest.mpd";
    ASSERT_NE(test::TempDir::Read(mpd).find("<S t=\"504\" d=\"48048\" r=\"3\"/>"), std::string::npos)
        << test::TempDir::Read(mpd);

    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0);
    const auto reports = ContainerFindings(run.m_DataDirectory);
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_EQ(CountFindings(reports, "tfdt.1"), 0u);
}

// The DASH output of the encoder and of the packager of 2 s of x264 with
// B-frames and of AAC, shown from 21 ms on: the MPDs put the media there (S@t,
// presentationTimeOffset), the edit lists and composition offsets do, and the
// decode times start at the first 'tfdt' and go on without a break, so no
// tfdt 1. A segment lost from the middle of a Representation is a real gap:
// one tfdt 1, in the segment after it.
TEST_F(MPDAnalyzerTest, DecodeTimesOfEncoderAndPackagerOutputGoOnWithoutABreak)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string root = s_Dir->File("decode-times");
    ::mkdir(root.c_str(), 0777);
    const std::vector<std::string> encode = {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=24000/1001", "-f", "lavfi",
                                             "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264",
                                             "-bf", "2", "-g", "12", "-video_track_timescale", "24000",
                                             "-output_ts_offset", "0.021", "-c:a", "aac"};
    const std::vector<std::string> liveStreams = {
        "stream=video,init_segment=video/init.mp4,segment_template=video/$Number$.m4s",
        "stream=audio,init_segment=audio/init.mp4,segment_template=audio/$Number$.m4s"};
    struct Case {
        const char* name;
        bool packager;
        // The packager's stream descriptors and options, or the encoder's
        // arguments to its DASH muxer.
        std::vector<std::string> streams;
        std::vector<std::string> options;
        const char* shown;  // what the MPD says of the start 21 ms in, if anything
        // Segments renamed in this order: one lost, those after it one down.
        std::vector<std::pair<const char*, const char*>> moves;
        const char* segment;  // where the one tfdt 1 is, if any
        const char* detail;
    };
    const Case cases[] = {
        {"ffmpeg-timeline", false, {}, {"-seg_duration", "0.5", "-use_timeline", "1"}, "<S t=\"504\"", {}, nullptr,
         nullptr},
        // Numbered segments of a duration: the MPD gives no offset.
        {"ffmpeg-numbered", false, {}, {"-seg_duration", "0.5", "-use_timeline", "0"}, nullptr, {}, nullptr, nullptr},
        {"packager-live", true, liveStreams, {"--generate_static_live_mpd", "--segment_duration", "0.5"},
         "presentationTimeOffset=\"1008\"", {}, nullptr, nullptr},
        {"packager-on-demand", true, {"stream=video,output=video.mp4", "stream=audio,output=audio.mp4"},
         {"--segment_duration", "0.5"}, "presentationTimeOffset=\"1008\"", {}, nullptr, nullptr},
        {"ffmpeg-lost-segment", false, {}, {"-seg_duration", "0.5", "-use_timeline", "1"}, "<S t=\"504\"",
         {{"chunk-stream0-00003.m4s", "chunk-stream0-00002.m4s"},
          {"chunk-stream0-00004.m4s", "chunk-stream0-00003.m4s"}},
         "chunk-stream0-00002", "Track 1: expected 12012, found 24024"},
    };
    const std::string source = root + "/source.mp4";
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = root + "/" + c.name;
        ::mkdir(dir.c_str(), 0777);
        if (c.packager) {
            if (test::PackagerPath().empty()) {
                skipped.push_back(c.name);
                continue;
            }
            if (::access(source.c_str(), R_OK) != 0)
                ASSERT_TRUE(test::Ffmpeg(encode, source));
            std::vector<std::string> args = {"--quiet"};
            for (const std::string& stream : c.streams)
                args.push_back("in=" + source + "," + stream);
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {"--mpd_output", dir + "/manifest.mpd"});
            const test::ProcessResult packaged = test::RunProgram(test::PackagerPath(), args, dir);
            ASSERT_EQ(packaged.status, 0) << packaged.err;
        } else {
            std::vector<std::string> args = encode;
            args.insert(args.end(), {"-f", "dash"});
            args.insert(args.end(), c.options.begin(), c.options.end());
            ASSERT_TRUE(test::Ffmpeg(args, dir + "/manifest.mpd"));
        }
        const std::string mpd = dir + "/manifest.mpd";
        if (c.shown)
            ASSERT_NE(test::TempDir::Read(mpd).find(c.shown), std::string::npos) << test::TempDir::Read(mpd);
        for (const auto& move : c.moves)
            ASSERT_EQ(::rename((dir + "/" + move.first).c_str(), (dir + "/" + move.second).c_str()), 0) << move.first;

        const MpdRun run = RunMpd(mpd, m_Out.File(c.name), SchemaDirectory());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        const auto reports = ContainerFindings(run.m_DataDirectory);
        EXPECT_GE(reports.size(), 2u);
        EXPECT_EQ(CountFindings(reports, "tfdt.1"), c.segment ? 1u : 0u);
        if (c.segment)
            EXPECT_EQ(CountFindings(reports.at(c.segment), "tfdt.1", c.detail), 1u);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "shaka-packager not found (set NIVORA_PACKAGER, or run tools/setup test): the packager's "
                     << skipped.size() << " rows skipped";
}

// ---- Presentations written by the test writer ----

struct Counts {
    uint64_t errors = 0;
    uint64_t warnings = 0;
};

// What the console's closing line counts.
Counts ConsoleCounts(const std::string& out)
{
    Counts counts;
    std::smatch match;
    const std::regex total("analysis complete\\. Found ([0-9]+) errors and ([0-9]+) warnings\\.");
    if (std::regex_search(out, match, total)) {
        counts.errors = std::stoull(match[1].str());
        counts.warnings = std::stoull(match[2].str());
    }
    return counts;
}

// What the sections of an MPD report count together.
Counts ReportCounts(const std::string& report)
{
    Counts counts;
    const std::regex count("<(Error|Warning)Count>([0-9]+)</");
    for (std::sregex_iterator it(report.begin(), report.end(), count), end; it != end; ++it)
        ((*it)[1].str() == "Error" ? counts.errors : counts.warnings) += std::stoull((*it)[2].str());
    return counts;
}

// The console's closing line counts what the sections of the report count.
void ExpectCountsAgree(const MpdRun& run)
{
    const Counts console = ConsoleCounts(run.m_Process.out);
    const Counts report = ReportCounts(run.m_Report);
    EXPECT_EQ(console.errors, report.errors);
    EXPECT_EQ(console.warnings, report.warnings);
}

// The details of the findings of `code` that an MPD report lists: the last
// line of each finding's text, in report order.
std::vector<std::string> ListedDetails(const std::string& report, const std::string& code)
{
    // Searched for, not matched with a pattern: a report may list thousands.
    std::vector<std::string> details;
    const std::string attribute = "error_code=\"" + code + "\"";
    const std::string open = "<![CDATA[";
    const char* blanks = " \t\r\n";
    for (size_t at = report.find(attribute); at != std::string::npos; at = report.find(attribute, at + 1)) {
        const size_t begin = report.find(open, at);
        const size_t end = begin == std::string::npos ? begin : report.find("]]>", begin);
        if (end == std::string::npos)
            break;
        const std::string text = report.substr(begin + open.size(), end - begin - open.size());
        const size_t last = text.find_last_not_of(blanks);
        if (last == std::string::npos) {
            details.emplace_back();
            continue;
        }
        const size_t line = text.rfind('\n', last);
        const size_t first = text.find_first_not_of(blanks, line == std::string::npos ? 0 : line + 1);
        details.push_back(text.substr(first, last + 1 - first));
    }
    return details;
}

// A SegmentTemplate of the written presentation with `attributes` and `body`.
std::string Template(const std::string& attributes, const std::string& body = "")
{
    return "<SegmentTemplate " + attributes +
           " startNumber=\"1\" initialization=\"init.mp4\" media=\"segment-$Number$.m4s\">" + body +
           "</SegmentTemplate>";
}

// ffmpeg without templates lists each Representation's segments in a
// SegmentList of SegmentURL@media: each Representation is told once that its
// segments are not verified, and no file is looked for under a name that
// nothing in the MPD gives.
TEST_F(MPDAnalyzerTest, FfmpegSegmentListsAreSaidNotVerified)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string mpd = LivePresentation("segment-list", {"-use_timeline", "1", "-use_template", "0"}, "8");
    ASSERT_FALSE(mpd.empty());
    ASSERT_NE(test::TempDir::Read(mpd).find("<SegmentURL media="), std::string::npos) << test::TempDir::Read(mpd);
    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    const std::vector<std::string> listed = ListedDetails(run.m_Report, "STRE.39");
    EXPECT_EQ(listed,
              (std::vector<std::string>{
                  "Representation@id='0': its segments are not verified: a SegmentList gives them, which is not "
                  "followed",
                  "Representation@id='1': its segments are not verified: a SegmentList gives them, which is not "
                  "followed"}))
        << run.m_Report.substr(0, 4000);
    EXPECT_EQ(ListedDetails(run.m_Report, "CMPF.11"), std::vector<std::string>()) << run.m_Report.substr(0, 4000);
    EXPECT_EQ(run.m_Process.err.find("failed to find"), std::string::npos) << run.m_Process.err;
}

// ffmpeg names its segments by their times; the MPD edited so that the
// audio Representation is given by a SegmentList with the timeline ffmpeg
// wrote for it, after the video's SegmentTemplate: the video keeps its own
// timeline, read at its own timescale, and every video segment is found and
// verified; the audio is told once that its segments are not.
TEST_F(MPDAnalyzerTest, FfmpegTemplateBeforeAListWithATimeline)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string mpd = LivePresentation("template-and-list", {"-media_seg_name", "chunk-$RepresentationID$-$Time$.m4s"});
    ASSERT_FALSE(mpd.empty());
    const std::string dir = mpd.substr(0, mpd.rfind('/'));
    std::string text = test::TempDir::Read(mpd);
    const size_t audio = text.find("<Representation id=\"1\"");
    ASSERT_NE(audio, std::string::npos) << text;
    const size_t open = text.find("<SegmentTemplate", audio);
    const size_t openEnd = text.find('>', open);
    const std::string closing = "</SegmentTemplate>";
    const size_t close = text.find(closing, openEnd);
    ASSERT_NE(close, std::string::npos) << text;
    std::smatch timescale;
    const std::string openTag = text.substr(open, openEnd - open);
    ASSERT_TRUE(std::regex_search(openTag, timescale, std::regex("timescale=\"([0-9]+)\""))) << openTag;
    std::string list = "<SegmentList timescale=\"" + timescale[1].str() +
                       "\"><Initialization sourceURL=\"init-stream1.m4s\"/>" +
                       text.substr(openEnd + 1, close - openEnd - 1);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("chunk-1-", 0) == 0)
            list += "<SegmentURL media=\"" + name + "\"/>";
    }
    text.replace(open, close + closing.size() - open, list + "</SegmentList>");
    ASSERT_NE(text.find("<SegmentTimeline>", text.find("<SegmentList")), std::string::npos) << text;
    test::WriteTextFile(mpd, text);

    const size_t video = CountFiles(dir, "chunk-0-");
    ASSERT_GE(video, 3u);
    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    EXPECT_EQ(Occurrences(run.m_Process.out, "Analyzing: " + dir + "/chunk-0-"), video) << run.m_Process.out;
    EXPECT_EQ(Occurrences(run.m_Process.out, "Analyzing: "), video);
    EXPECT_EQ(ListedDetails(run.m_Report, "STRE.39"),
              std::vector<std::string>{"Representation@id='1': its segments are not verified: a SegmentList gives "
                                       "them, which is not followed"})
        << run.m_Report.substr(0, 4000);
    EXPECT_EQ(ListedDetails(run.m_Report, "CMPF.11"), std::vector<std::string>()) << run.m_Report.substr(0, 4000);
    ExpectCountsAgree(run);
}

// ffmpeg's numbered video segments, the MPD edited so that the video's
// template names its first segment for every segment: the file is verified
// once, and the later segments that name it still start where the segment
// before them ended, which its fragments do not.
TEST_F(MPDAnalyzerTest, FfmpegTemplateThatNamesOneFileForEverySegment)
{
    SKIP_WITHOUT_FFMPEG();
    const std::string mpd = LivePresentation("one-file", {"-use_timeline", "0"});
    ASSERT_FALSE(mpd.empty());
    const std::string dir = mpd.substr(0, mpd.rfind('/'));
    std::string text = test::TempDir::Read(mpd);
    const std::string numbered = "media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\"";
    ASSERT_NE(text.find(numbered), std::string::npos) << text;
    test::WriteTextFile(mpd, text.replace(text.find(numbered), numbered.size(), "media=\"chunk-stream0-00001.m4s\""));
    const size_t segments = CountFiles(dir, "chunk-stream0-");
    ASSERT_GE(segments, 3u);

    const MpdRun run = RunMpd(mpd, m_Out.File("out"), SchemaDirectory());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    EXPECT_EQ(Occurrences(run.m_Process.out, "Analyzing: " + dir + "/chunk-stream0-"), 1u);
    const std::regex later("segment ([0-9]+) of Representation@id='0' \\(chunk-stream0-00001\\.m4s\\): Track 1: "
                           "expected ([0-9]+), found ([0-9]+)");
    std::set<std::string> misplaced;
    for (const std::string& detail : ListedDetails(run.m_Report, "tfdt.1")) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(detail, match, later)) << detail;
        EXPECT_NE(match[2].str(), match[3].str());
        misplaced.insert(match[1].str());
    }
    std::set<std::string> expected;
    for (size_t k = 2; k <= segments; ++k)
        expected.insert(std::to_string(k));
    EXPECT_EQ(misplaced, expected) << run.m_Report.substr(0, 6000);
    ExpectCountsAgree(run);
}

class MPDWrittenPresentationTest : public testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir(Schemas().c_str(), 0777);
        test::WriteMpdSchemas(Schemas());
    }
    std::string Schemas() const { return m_Dir.File("schemas"); }

    // The options of a run of the MPD mode in this process on `mpd`, which
    // writes below a new directory `out`.
    void InProcessOptions(ConfigOptions& options, const std::string& mpd, const std::string& out) const
    {
        ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
        options.SetFilename(mpd.c_str());
        options.SetSchemaDirectory(Schemas().c_str());
        options.m_OutputDirectory = out;
        options.m_AnalyzeMPDFileSet = true;
        ASSERT_TRUE(options.CreateActiveBitReader(false));
    }

    // Runs the analysis, its console output held back.
    static void AnalyzeQuietly(MPDAnalyzer& analyzer)
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(analyzer.Analyze(), 0);
        testing::internal::GetCapturedStdout();
    }

    test::TempDir m_Dir;
};

// The decode times of a Representation are held to their own continuity: its
// first segment (or the first fragment of its one file) starts where its
// 'tfdt' says, whatever the MPD's presentation times (S@t,
// presentationTimeOffset) are, which the edit list and the composition
// offsets put apart from the decode times; each later segment is held to
// where the previous one ended.
TEST_F(MPDWrittenPresentationTest, EachRepresentationStartsAtItsOwnDecodeTime)
{
    const std::string timeline504 = Template("timescale=\"24000\" presentationTimeOffset=\"504\"",
                                             "<SegmentTimeline><S t=\"504\" d=\"48048\" r=\"3\"/></SegmentTimeline>");
    const std::string numbered21 = Template("timescale=\"1000\" presentationTimeOffset=\"21\" duration=\"2002\"");
    const std::string segmentBase = "<SegmentBase timescale=\"24000\" presentationTimeOffset=\"504\"/>";
    struct Case {
        const char* name;
        std::string segments;
        test::PresentationTiming timing;  // first decode time, gap, edit list, one file
        const char* removed;  // a segment that is not there, if any
        const char* segment;  // where the one tfdt 1 is, if any
        const char* detail;
    };
    const Case cases[] = {
        {"timeline", timeline504, {504, 0}, nullptr, nullptr, nullptr},
        {"numbered", numbered21, {504, 0}, nullptr, nullptr, nullptr},
        // The media start at decode time 0; the edit list shows them 21 ms in,
        // where the MPD's presentation times put them.
        {"edit-list-timeline", timeline504, {0, 0, true}, nullptr, nullptr, nullptr},
        {"edit-list-numbered", numbered21, {0, 0, true}, nullptr, nullptr, nullptr},
        {"edit-list-segment-base", segmentBase, {0, 0, true, true}, nullptr, nullptr, nullptr},
        // The timeline says where the gap is; the media are still not continuous.
        {"gap",
         Template("timescale=\"24000\"",
                  "<SegmentTimeline><S t=\"504\" d=\"48048\" r=\"1\"/><S t=\"97600\" d=\"48048\" r=\"1\"/>"
                  "</SegmentTimeline>"),
         {504, 3}, nullptr, "segment-3", "Track 1: expected 96600, found 97600"},
        // The one file's first fragment sets where it starts; the last one is late.
        {"gap-segment-base", segmentBase, {0, 4, true, true}, nullptr, "stream",
         "Track 1: expected 144144, found 145144"},
        // A segment whose predecessor is missing is not held to the MPD's
        // time for it (here 1000 ticks off it); the one after it is held to
        // where it ended.
        {"after-missing", Template("timescale=\"24000\" duration=\"48048\""), {0, 3}, "segment-2.m4s", nullptr,
         nullptr},
        {"gap-after-missing", Template("timescale=\"24000\" duration=\"48048\""), {0, 4}, "segment-2.m4s",
         "segment-4", "Track 1: expected 144144, found 145144"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mpd = test::WriteLivePresentation(m_Dir.File(c.name), c.segments, c.timing);
        ASSERT_FALSE(mpd.empty());
        if (c.removed)
            ASSERT_EQ(::unlink(m_Dir.File(std::string(c.name) + "/" + c.removed).c_str()), 0);
        const MpdRun run = RunMpd(mpd, m_Dir.File(std::string("out-") + c.name), Schemas());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        const auto reports = ContainerFindings(run.m_DataDirectory);
        ASSERT_EQ(reports.size(), c.timing.singleFile ? 1u : c.removed ? 3u : 4u);
        EXPECT_EQ(CountFindings(reports, "tfdt.1"), c.segment ? 1u : 0u);
        if (c.segment)
            EXPECT_EQ(CountFindings(reports.at(c.segment), "tfdt.1", c.detail), 1u);
        ExpectCountsAgree(run);
    }
}

// The codes of `findings`, in their order.
std::vector<std::string> Codes(const std::vector<test::ReportFinding>& findings)
{
    std::vector<std::string> codes;
    for (const test::ReportFinding& finding : findings)
        codes.push_back(finding.code);
    return codes;
}

// An MPD is read in the encoding its declaration names by any name the XML
// parser knows it by: a presentation of a $Number$ template whose MPD is
// declared in each name below ends as its twin declared "utf-8" does, with
// the same totals and every segment verified, and no 'XML ' 37.
TEST_F(MPDWrittenPresentationTest, AnMpdIsReadInEveryNameOfItsEncoding)
{
    const std::string mpd = test::WriteLivePresentation(m_Dir.File("declared"),
                                                        Template("timescale=\"24000\" duration=\"48048\""));
    ASSERT_FALSE(mpd.empty());
    const std::string document = test::TempDir::Read(mpd);
    const std::string declared = "encoding=\"UTF-8\"";
    ASSERT_NE(document.find(declared), std::string::npos);
    const auto run = [&](const std::string& name) {
        std::string named = document;
        named.replace(named.find(declared), declared.size(), "encoding=\"" + name + "\"");
        test::WriteTextFile(mpd, named);
        return RunMpd(mpd, m_Dir.File("out-" + name), Schemas());
    };
    const MpdRun twin = run("utf-8");
    ASSERT_EQ(twin.m_Process.status, 0) << twin.m_Process.err;
    const Counts totals = ReportCounts(twin.m_Report);
    const auto files = ContainerFindings(twin.m_DataDirectory);
    ASSERT_EQ(files.size(), 4u);
    for (const char* name : {"UTF8", "utf8", "ASCII", "LATIN1", "latin1", "ISO8859-1", "ISO_8859-1", "CP1252"}) {
        SCOPED_TRACE(name);
        const MpdRun named = run(name);
        EXPECT_EQ(named.m_Process.status, 0) << named.m_Process.err;
        EXPECT_EQ(named.m_Report.find("XML .37"), std::string::npos);
        EXPECT_EQ(ReportCounts(named.m_Report).errors, totals.errors);
        EXPECT_EQ(ReportCounts(named.m_Report).warnings, totals.warnings);
        const auto namedFiles = ContainerFindings(named.m_DataDirectory);
        ASSERT_EQ(namedFiles.size(), files.size());
        for (const auto& file : files)
            EXPECT_EQ(Codes(namedFiles.at(file.first)), Codes(file.second)) << file.first;
        ExpectCountsAgree(named);
    }
}

// Things of another kind than a regular file under a media file's name.
enum class Special { FIFO, DIRECTORY, SOCKET, DEVICE };

// Makes `path` a thing of kind `kind`: false (with a message) where this
// system does not let the test make one. A FIFO is guarded, so that a
// regression that opens it does not hang the suite; it is kept in `fifos`.
bool MakeSpecial(const std::string& path, Special kind, std::vector<std::unique_ptr<test::GuardedFifo>>& fifos)
{
    switch (kind) {
    case Special::FIFO:
        fifos.push_back(std::make_unique<test::GuardedFifo>(path));
        return true;
    case Special::DIRECTORY:
        return ::mkdir(path.c_str(), 0777) == 0;
    case Special::SOCKET: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            std::printf("The path %s is too long for a socket\n", path.c_str());
            return false;
        }
        std::strcpy(address.sun_path, path.c_str());
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (socket >= 0)
            ::close(socket);
        return bound;
    }
    case Special::DEVICE:
        // /dev/null's numbers: a device that reads as empty, were it read.
        if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
            return true;
        std::printf("No device node can be made here (%s)\n", std::strerror(errno));
        return false;
    }
    return false;
}

TEST_F(MPDWrittenPresentationTest, MediaFilesLeaveTheirCountsNotTheirFindings)
{
    // Each media file's findings are in its own container report; the MPD
    // run goes on to the next file with their counts and the decode times of
    // its fragments, not with the findings themselves: a presentation names
    // thousands of files, each with a finding or more a fragment.
    const uint32_t segments = 12;
    const uint32_t fragments = 5;
    const std::string mpd = test::WriteSegmentedPresentation(m_Dir.File("presentation"), segments, fragments);
    ConfigOptions options;
    ASSERT_NO_FATAL_FAILURE(InProcessOptions(options, mpd, m_Dir.File("out")));
    {
        MPDAnalyzer analyzer(options);
        AnalyzeQuietly(analyzer);
        // The section of each file, written into the report as the file is
        // done, counts its findings and lists none.
        const std::string report = test::TempDir::Read(analyzer.m_ReportPath);
        std::vector<std::string> sections;
        for (size_t at = report.find("<Media file="); at != std::string::npos; at = report.find("<Media file=", at + 1))
            sections.push_back(report.substr(at, report.find("</Media>", at) - at));
        ASSERT_EQ(sections.size(), segments);
        EXPECT_EQ(analyzer.m_MediaSectionsWritten, segments);
        for (const std::string& section : sections) {
            SCOPED_TRACE(section.substr(0, section.find('\n')));
            // A run of one short fragment after another breaks a rule in each.
            const size_t count = section.find("<ErrorCount>");
            ASSERT_NE(count, std::string::npos);
            EXPECT_GE(std::stoul(section.substr(count + 12)), fragments - 1);
            EXPECT_EQ(section.find("<error "), std::string::npos);
        }
        ASSERT_EQ(analyzer.m_MediaFiles.size(), segments);
        for (uint32_t s = 0; s < segments; ++s) {
            std::map<uint32_t, uint64_t> times;
            for (uint32_t f = 1; f <= fragments; ++f)
                times[s * fragments + f] = uint64_t(s * fragments + f - 1) * 1024;
            EXPECT_EQ(analyzer.m_MediaFiles[s]->m_FragmentDecodeTimes, times);
        }
    }
    test::ClearMpdRecords();
}

// Media files that are missing, empty or not files at all: each gets its one
// finding, which says why, on the console as in the report, and is not analysed.
TEST_F(MPDWrittenPresentationTest, FilesThatCannotBeAnalysed)
{
    struct Case {
        const char* name;
        std::vector<const char*> removed;
        std::vector<const char*> emptied;
        std::vector<std::pair<const char*, Special>> replaced;
        std::vector<std::string> details;  // of the CMPF 11 findings, each naming a file below the directory
        size_t analysed;
    };
    const Case cases[] = {
        {"two-missing",
         {"segment-2.m4s", "segment-3.m4s"},
         {},
         {},
         {"media file not found: %/segment-2.m4s", "media file not found: %/segment-3.m4s"},
         2},
        // Every segment needs the initialization segment; it is reported once.
        {"empty-init", {}, {"init.mp4"}, {}, {"initialization file is empty: %/init.mp4"}, 0},
        {"empty-media", {}, {"segment-2.m4s"}, {}, {"media file is empty: %/segment-2.m4s"}, 3},
        // These are there: what is said is why they are not read.
        {"fifo",
         {"segment-2.m4s"},
         {},
         {{"segment-2.m4s", Special::FIFO}},
         {"media file cannot be read: %/segment-2.m4s: Not a regular file (a FIFO)"},
         3},
        {"directory",
         {"segment-2.m4s"},
         {},
         {{"segment-2.m4s", Special::DIRECTORY}},
         {"media file cannot be read: %/segment-2.m4s: Is a directory"},
         3},
        {"socket",
         {"segment-3.m4s"},
         {},
         {{"segment-3.m4s", Special::SOCKET}},
         {"media file cannot be read: %/segment-3.m4s: Not a regular file (a socket)"},
         3},
        {"device",
         {"segment-4.m4s"},
         {},
         {{"segment-4.m4s", Special::DEVICE}},
         {"media file cannot be read: %/segment-4.m4s: Not a regular file (a character device)"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = m_Dir.File(c.name);
        const std::string mpd = test::WriteLivePresentation(dir, Template("timescale=\"24000\" duration=\"48048\""));
        ASSERT_FALSE(mpd.empty());
        for (const char* name : c.removed)
            ASSERT_EQ(::unlink((dir + "/" + name).c_str()), 0);
        for (const char* name : c.emptied)
            test::WriteTextFile(dir + "/" + name, "");
        std::vector<std::unique_ptr<test::GuardedFifo>> fifos;
        bool made = true;
        for (const auto& [name, kind] : c.replaced)
            made = made && MakeSpecial(dir + "/" + name, kind, fifos);
        if (!made) {
            std::printf("Case %s skipped\n", c.name);
            continue;
        }

        const MpdRun run = RunMpd(mpd, m_Dir.File(std::string("out-") + c.name), Schemas(), {"-v"});
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"4\" actualCount=\"" + std::to_string(c.analysed) +
                                    "\">"),
                  std::string::npos)
            << run.m_Report;
        EXPECT_EQ(ContainerFindings(run.m_DataDirectory).size(), c.analysed);
        std::vector<std::string> details;
        for (const std::string& detail : c.details)
            details.push_back(std::regex_replace(detail, std::regex("%"), dir));
        EXPECT_EQ(ListedDetails(run.m_Report, "CMPF.11"), details);
        // The console lists each finding and counts what the report counts.
        for (const std::string& detail : details)
            EXPECT_EQ(Occurrences(run.m_Process.out, detail), 1u) << detail << "\n" << run.m_Process.out;
        const Counts console = ConsoleCounts(run.m_Process.out);
        const Counts report = ReportCounts(run.m_Report);
        EXPECT_GT(console.errors, 0u);
        EXPECT_EQ(console.errors, report.errors);
        EXPECT_EQ(console.warnings, report.warnings);
        EXPECT_EQ(run.m_Process.err.find("failed to create a bit reader"), std::string::npos) << run.m_Process.err;
        if (!c.replaced.empty())
            EXPECT_EQ(run.m_Process.err.find("failed to find"), std::string::npos) << run.m_Process.err;
        for (const auto& fifo : fifos)
            EXPECT_FALSE(fifo->ReaderSeen());
    }
}

// A Representation given byte ranges is told that they are not verified. It
// is one warning wherever it shows: under its heading on the console, in the
// report's listing, summary and count, and in the run's totals.
TEST_F(MPDWrittenPresentationTest, ByteRangesNotVerifiedAreAWarningEverywhere)
{
    const auto run = [&](const std::string& name, const std::string& segmentBase) {
        const std::string mpd = m_Dir.Write(
            name + ".mpd",
            test::MpdDocument("mediaPresentationDuration=\"PT4S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                              "<Period id=\"p\" duration=\"PT4S\"><AdaptationSet><Representation id=\"c\" "
                              "codecs=\"mp4a\"><BaseURL>c.mp4</BaseURL>" + segmentBase +
                                  "</Representation></AdaptationSet></Period>"));
        return RunMpd(mpd, m_Dir.File("out-" + name), Schemas());
    };
    const MpdRun plain = run("plain", "<SegmentBase/>");
    const MpdRun ranged = run("ranged", "<SegmentBase><Initialization range=\"0-99\"/></SegmentBase>");
    EXPECT_EQ(ranged.m_Process.status, 0);

    EXPECT_EQ(Occurrences(ranged.m_Process.out, "Found 1 instance of warning:\nWarning: Unable to parse "
                                                "SegmentTemplate Attribute"),
              1u)
        << ranged.m_Process.out;
    EXPECT_EQ(ranged.m_Process.out.find("Info: "), std::string::npos) << ranged.m_Process.out;
    EXPECT_EQ(Occurrences(ranged.m_Report, "<Warning code=\"STRE.39\""), 1u) << ranged.m_Report;
    EXPECT_TRUE(std::regex_search(ranged.m_Report, std::regex("<warning [^>]*error_code=\"STRE\\.39\"")));
    const Counts consoleBefore = ConsoleCounts(plain.m_Process.out);
    const Counts consoleAfter = ConsoleCounts(ranged.m_Process.out);
    EXPECT_EQ(consoleAfter.errors, consoleBefore.errors);
    EXPECT_EQ(consoleAfter.warnings, consoleBefore.warnings + 1);
    const Counts reportBefore = ReportCounts(plain.m_Report);
    const Counts reportAfter = ReportCounts(ranged.m_Report);
    EXPECT_EQ(reportAfter.errors, reportBefore.errors);
    EXPECT_EQ(reportAfter.warnings, reportBefore.warnings + 1);
    EXPECT_EQ(reportAfter.warnings, consoleAfter.warnings);
}

// Segments listed by a SegmentList are not followed: the Representation is
// told once that they are not verified, and no file of a name that nothing
// in the MPD gives is looked for.
TEST_F(MPDWrittenPresentationTest, SegmentListsAreSaidNotVerifiedAndNameNoFile)
{
    const std::string dir = m_Dir.File("listed");
    std::string list = "<SegmentList timescale=\"24000\" duration=\"48048\"><Initialization sourceURL=\"init.mp4\"/>";
    for (int k = 1; k <= 4; ++k)
        list += "<SegmentURL media=\"segment-" + std::to_string(k) + ".m4s\"/>";
    const std::string mpd = test::WriteLivePresentation(dir, list + "</SegmentList>");
    ASSERT_FALSE(mpd.empty());
    const MpdRun run = RunMpd(mpd, m_Dir.File("out-listed"), Schemas());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    EXPECT_EQ(ListedDetails(run.m_Report, "STRE.39"),
              std::vector<std::string>{
                  "Representation@id='v': its segments are not verified: a SegmentList gives them, which is not "
                  "followed"});
    EXPECT_TRUE(std::regex_search(run.m_Report, std::regex("<warning [^>]*error_code=\"STRE\\.39\"")));
    EXPECT_EQ(ListedDetails(run.m_Report, "CMPF.11"), std::vector<std::string>());
    EXPECT_EQ(run.m_Process.err.find("failed to find"), std::string::npos) << run.m_Process.err;
    EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"0\" actualCount=\"0\">"), std::string::npos)
        << run.m_Report;
    ExpectCountsAgree(run);
}

// A template that names one file for every segment of a Period (no $Number$
// or $Time$ in it) names that file many times, and so may several
// Representations: each file is verified once for what the MPD expects of
// it, and every segment that names it is counted as found, compared with the
// others as that file and held to where it starts: each later segment of a
// Representation after the end of the one before it.
TEST_F(MPDWrittenPresentationTest, AFileNamedByManySegmentsIsVerifiedOnce)
{
    const std::string dir = m_Dir.File("repeated");
    test::WriteSegmentedPresentation(dir, 1, 1);
    const std::string oneFile = "<SegmentTemplate timescale=\"48000\" duration=\"1024\" initialization=\"init.mp4\" "
                                "media=\"segment-1.m4s\"/>";
    const auto representation = [&](const std::string& id, const std::string& more) {
        return "<Representation id=\"" + id + "\" bandwidth=\"16000\" codecs=\"mp4a.40.2\"" + more + ">" + oneFile +
               "</Representation>";
    };
    // Ten segments of 1024 ticks at 48 kHz; a Representation that expects
    // other than the first two of the file (its stream access points) has
    // it verified again for that.
    const std::string mpd = test::WriteTextFile(
        dir + "/repeated.mpd",
        test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT0.213333S\" "
                          "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                          "<Period id=\"p\" duration=\"PT0.213333S\"><AdaptationSet id=\"0\" contentType=\"audio\">" +
                              representation("a", "") + representation("b", "") +
                              representation("c", " startWithSAP=\"1\"") + "</AdaptationSet></Period>"));
    const MpdRun run = RunMpd(mpd, m_Dir.File("out-repeated"), Schemas());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    EXPECT_EQ(Occurrences(run.m_Process.out, "Analyzing: "), 2u) << run.m_Process.out.substr(0, 4000);
    // Both reports are of one file, whose name their directories share.
    size_t containerReports = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.m_DataDirectory))
        containerReports += entry.path().filename() == "VerifierReport.xml";
    EXPECT_EQ(containerReports, 2u);
    EXPECT_NE(run.m_Process.out.find("\nFound 30 Media files...\n"), std::string::npos);
    EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"30\" actualCount=\"30\">"), std::string::npos)
        << run.m_Report.substr(0, 4000);
    EXPECT_EQ(Occurrences(run.m_Report, "<MediaFile>"), 2u);
    EXPECT_TRUE(ListedDetails(run.m_Report, "CMPF.11").empty());
    EXPECT_TRUE(ListedDetails(run.m_Report, "STRE.24").empty());
    std::vector<std::string> later;
    for (const char* id : {"a", "b", "c"}) {
        for (int k = 2; k <= 10; ++k)
            later.push_back("segment " + std::to_string(k) + " of Representation@id='" + id +
                            "' (segment-1.m4s): Track 1: expected 1024, found 0");
    }
    EXPECT_EQ(ListedDetails(run.m_Report, "tfdt.1"), later);
    ExpectCountsAgree(run);
}

// The media files a run analysed, in the order it printed them.
std::vector<std::string> AnalysedFiles(const std::string& out)
{
    std::vector<std::string> files;
    const std::regex line("\nAnalyzing: ([^,\n]+)");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        files.push_back((*it)[1].str());
    return files;
}

// A file that several segments name is verified once, and each of those
// segments is still held to its own checks: its decode times start where the
// segment before it ended. Those of the file's first segment are in its
// container report; those of each later one are among the checks across the
// files, named by the segment; and the segment after one of those starts
// where that one ended.
TEST_F(MPDWrittenPresentationTest, EachSegmentThatNamesAVerifiedFileHasItsOwnChecks)
{
    struct Case {
        const char* name;
        std::string segments;
        std::vector<std::pair<std::string, std::string>> renamed;
        uint32_t gapAt;
        std::vector<std::string> analysed;
        std::vector<std::string> acrossFiles;  // the tfdt 1 among the checks across the files
        std::map<std::string, std::vector<std::string>> inReports;  // the tfdt 1 of each container report
    };
    const std::string laterSegment = " of Representation@id='v' (segment-1.m4s): Track 1: expected 48048, found 0";
    const Case cases[] = {
        // A template without $Number$ names one file for each of the Period's four segments.
        {"one-file",
         "<SegmentTemplate timescale=\"24000\" duration=\"48048\" initialization=\"init.mp4\" "
         "media=\"segment-1.m4s\"/>",
         {},
         0,
         {"segment-1.m4s"},
         {"segment 2" + laterSegment, "segment 3" + laterSegment, "segment 4" + laterSegment},
         {}},
        // A timeline that names one file twice; the file after it is 1000
        // ticks late, which only the end of the second naming tells.
        {"named-twice",
         "<SegmentTemplate timescale=\"24000\" initialization=\"init.mp4\" media=\"segment-$Time$.m4s\">"
         "<SegmentTimeline><S t=\"0\" d=\"48048\"/><S t=\"0\" d=\"48048\"/><S d=\"48048\" r=\"1\"/>"
         "</SegmentTimeline></SegmentTemplate>",
         {{"segment-1.m4s", "segment-0.m4s"}, {"segment-2.m4s", "segment-48048.m4s"},
          {"segment-3.m4s", "segment-96096.m4s"}},
         2,
         {"segment-0.m4s", "segment-48048.m4s", "segment-96096.m4s"},
         {"segment 2 of Representation@id='v' (segment-0.m4s): Track 1: expected 48048, found 0"},
         {{"segment-48048", {"Track 1: expected 48048, found 49048"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = m_Dir.File(c.name);
        test::PresentationTiming timing;
        timing.gapAt = c.gapAt;
        const std::string mpd = test::WriteLivePresentation(dir, c.segments, timing);
        ASSERT_FALSE(mpd.empty());
        for (const auto& [from, to] : c.renamed)
            ASSERT_EQ(std::rename((dir + "/" + from).c_str(), (dir + "/" + to).c_str()), 0) << from;

        const MpdRun run = RunMpd(mpd, m_Dir.File(std::string("out-") + c.name), Schemas());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        std::vector<std::string> analysed;
        for (const std::string& name : c.analysed)
            analysed.push_back(dir + "/" + name);
        EXPECT_EQ(AnalysedFiles(run.m_Process.out), analysed) << run.m_Process.out.substr(0, 4000);
        EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"4\" actualCount=\"4\">"), std::string::npos)
            << run.m_Report.substr(0, 4000);
        EXPECT_EQ(ListedDetails(run.m_Report, "tfdt.1"), c.acrossFiles) << run.m_Report;
        std::map<std::string, std::vector<std::string>> inReports;
        for (const auto& [file, findings] : ContainerFindings(run.m_DataDirectory)) {
            for (const test::ReportFinding& finding : findings) {
                if (finding.code == "tfdt.1")
                    inReports[file].push_back(finding.detail);
            }
        }
        EXPECT_EQ(inReports, c.inReports);
        ExpectCountsAgree(run);
    }
}

// A file of many fragments that many segments name: each later segment is
// held to each of the file's fragments, and every fragment out of place is
// counted, but the work is that of the findings built and of the segments,
// not their product. The fragments of a file whose decode times follow on
// are looked at as one run, and past the bound on the findings built, a
// segment's are counted and not looked at.
TEST_F(MPDWrittenPresentationTest, LaterSegmentsOfAFileOfManyFragmentsTakeBoundedWork)
{
    // 375 fragments of 1024 ticks at 48 kHz: 8 s, a whole number of segments in the Period.
    const uint32_t fragments = 375;
    const test::SampleLayout layout = test::SoundLayout();
    const uint64_t ticks = uint64_t(fragments) * layout.sampleDuration;
    const std::string audio = "bandwidth=\"16000\" codecs=\"mp4a.40.2\"";
    const std::string oneFile = "<SegmentTemplate timescale=\"" + std::to_string(layout.timescale) + "\" duration=\"" +
                                std::to_string(ticks) + "\" initialization=\"init.mp4\" media=\"segment-1.m4s\"/>";
    struct Case {
        const char* name;
        uint32_t representations;  // of `segments` segments each, all naming the one file
        uint32_t segments;
        bool lastLate;  // the file's last fragment is 1000 ticks late
        uint64_t misplaced;
        uint64_t listed;
        uint64_t lookedAt;  // at most
    };
    const uint64_t bound = 1000;
    const Case cases[] = {
        // Each later segment starts where the file ends, and all of the
        // file's fragments where its first segment put them: past the bound
        // the rest are counted.
        {"segments of one Representation", 1, 400, false, 399 * uint64_t(fragments), bound, bound + 400},
        // The first segment of each Representation starts where its first
        // fragment says: only the last one is out of place, found without
        // a look at the others.
        {"a segment of each of many Representations", 300, 1, true, 299, 299, 3 * 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = m_Dir.File(std::string("many-") + std::to_string(c.representations));
        test::WriteSegmentedPresentation(dir, 1, fragments);
        if (c.lastLate) {
            std::string bytes = test::TempDir::Read(dir + "/segment-1.m4s");
            const std::vector<test::FileBox> tfdt = test::BoxesAt(test::WalkBoxes(bytes), "moof.traf.tfdt");
            ASSERT_EQ(tfdt.size(), fragments);
            test::ShiftDecodeTime(bytes, tfdt.back(), 1000);
            test::WriteTextFile(dir + "/segment-1.m4s", bytes);
        }
        std::string representations;
        for (uint32_t r = 0; r < c.representations; ++r)
            representations += "<Representation id=\"r" + std::to_string(r) + "\" " + audio + ">" + oneFile +
                               "</Representation>";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", double(ticks) * c.segments / layout.timescale);
        const std::string duration = std::string("PT") + seconds + "S";
        const std::string mpd = test::WriteTextFile(
            dir + "/many.mpd",
            test::MpdDocument("type=\"static\" mediaPresentationDuration=\"" + duration +
                                  "\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                              "<Period id=\"p\" duration=\"" + duration +
                                  "\"><AdaptationSet id=\"0\" contentType=\"audio\">" + representations +
                                  "</AdaptationSet></Period>"));
        ConfigOptions options;
        ASSERT_NO_FATAL_FAILURE(
            InProcessOptions(options, mpd, m_Dir.File(std::string("out-many-") + std::to_string(c.representations))));
        {
            MPDAnalyzer analyzer(options);
            analyzer.m_LaterSegmentFindingsBound = bound;
            AnalyzeQuietly(analyzer);
            ASSERT_EQ(analyzer.m_MediaFiles.size(), 1u);
            ASSERT_NE(analyzer.m_MediaAllErrors, nullptr);
            uint64_t counted = 0;
            for (const auto& [kind, count] : analyzer.m_MediaAllErrors->m_ErrorSummary) {
                if (kind.SourceToStr() == "tfdt" && kind.Id() == 1)
                    counted = count;
            }
            EXPECT_EQ(counted, c.misplaced);
            uint64_t listed = 0;
            for (const Error& finding : analyzer.m_MediaAllErrors->m_Errors)
                listed += finding.SourceToStr() == "tfdt" && finding.Id() == 1;
            EXPECT_EQ(listed, c.listed);
            EXPECT_LE(analyzer.m_LaterSegmentChecksLookedAt, c.lookedAt);
        }
        test::ClearMpdRecords();
    }
}

// One encrypted audio track under two keys, written into a new directory
// `dir`: its initialization segments init-a.mp4 and init-c.mp4 give the
// writer's key ID 00 01 .. 0F, init-b.mp4 the same with FF for its first
// byte, and segment.m4s holds its four fragments of 1024 ticks at 48 kHz,
// the last `late` ticks after the end of the one before.
bool WriteTrackUnderTwoKeys(const std::string& dir, uint32_t late = 0)
{
    if (::mkdir(dir.c_str(), 0777) != 0)
        return false;
    test::SampleLayout layout = test::SoundLayout();
    layout.encrypted = true;
    layout.brands = {"ccff", "uvvu", "iso6", "cfd4"};
    test::ByteWriter movie;
    test::WriteSampleMovie(movie, layout);
    std::string init(movie.Vector().begin(), movie.Vector().end());
    test::WriteTextFile(dir + "/init-a.mp4", init);
    test::WriteTextFile(dir + "/init-c.mp4", init);
    const size_t keyId = init.find("tenc");
    if (keyId == std::string::npos)
        return false;
    init[keyId + 12] = '\xFF';
    test::WriteTextFile(dir + "/init-b.mp4", init);
    test::ByteWriter fragments;
    test::WriteOneSampleFragments(fragments, layout.trackId, layout.sampleDuration, 1, 4, std::vector<uint8_t>(4, 0));
    std::string segment(fragments.Vector().begin(), fragments.Vector().end());
    const std::vector<test::FileBox> tfdt = test::BoxesAt(test::WalkBoxes(segment), "moof.traf.tfdt");
    if (tfdt.size() != 4)
        return false;
    if (late)
        test::ShiftDecodeTime(segment, tfdt.back(), late);
    test::WriteTextFile(dir + "/segment.m4s", segment);
    return true;
}

// A Representation of that track, one segment of it in a Period of 4096
// ticks: `init` names its initialization segment, `kid` the key ID the MPD
// gives it.
std::string KeyedRepresentation(const std::string& id, const std::string& init, const std::string& kid)
{
    return "<Representation id=\"" + id + "\" bandwidth=\"16000\" codecs=\"mp4a.40.2\"><ContentProtection "
           "schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"cenc\" cenc:default_KID=\"" + kid +
           "\"/><SegmentTemplate timescale=\"48000\" duration=\"4096\" initialization=\"" + init +
           "\" media=\"segment.m4s\"/></Representation>";
}

// A file that AdaptationSets of several Periods name is verified once in the
// run, and each place that names it is still held to its own checks: its
// decode times from where its segment starts (the file's last fragment is
// late, which every place is told) and its key ID against the one last found
// in its AdaptationSet (each AdaptationSet's second Representation is under
// another key than its first). Those of the file's first place are in its
// container report, those of every other place among the checks across the
// files, named by their segment, AdaptationSet and Period; every place is
// told each of them once, as when each place had the file verified again.
TEST_F(MPDWrittenPresentationTest, AFileIsVerifiedOnceWhereverItIsNamed)
{
    const uint32_t periods = 3;
    const uint32_t sets = 20;
    const std::string dir = m_Dir.File("places");
    ASSERT_TRUE(WriteTrackUnderTwoKeys(dir, 1000));
    std::string body;
    for (uint32_t p = 0; p < periods; ++p) {
        body += "<Period id=\"p" + std::to_string(p) + "\" duration=\"PT0.085333S\">";
        for (uint32_t a = 0; a < sets; ++a) {
            const std::string n = std::to_string(a);
            body += "<AdaptationSet id=\"" + n + "\" contentType=\"audio\">" +
                    KeyedRepresentation("a" + n, "init-a.mp4", "00010203-0405-0607-0809-0a0b0c0d0e0f") +
                    KeyedRepresentation("b" + n, "init-b.mp4", "ff010203-0405-0607-0809-0a0b0c0d0e0f") +
                    "</AdaptationSet>";
        }
        body += "</Period>";
    }
    const std::string mpd = test::WriteTextFile(
        dir + "/places.mpd",
        test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT0.256S\" "
                          "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                          body));

    ConfigOptions options;
    ASSERT_NO_FATAL_FAILURE(InProcessOptions(options, mpd, m_Dir.File("out-places")));
    {
        MPDAnalyzer analyzer(options);
        MpdRun run;
        testing::internal::CaptureStdout();
        EXPECT_EQ(analyzer.Analyze(), 0);
        run.m_Process.out = testing::internal::GetCapturedStdout();
        run.m_Report = test::TempDir::Read(analyzer.m_ReportPath);
        // Each of the two files once, in two passes.
        EXPECT_EQ(analyzer.m_ContainerPasses, 4u);
        EXPECT_EQ(AnalysedFiles(run.m_Process.out),
                  (std::vector<std::string>{dir + "/segment.m4s", dir + "/segment.m4s"}));
        EXPECT_EQ(Occurrences(run.m_Report, "<MediaFile>"), 2u);
        EXPECT_EQ(Occurrences(run.m_Report, "<Media file="), 2u);
        EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"120\" actualCount=\"120\">"), std::string::npos);

        const std::string dataDirectory = analyzer.m_ReportPath.substr(0, analyzer.m_ReportPath.rfind('/'));
        const auto reports = ContainerFindings(dataDirectory);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(CountFindings(reports, "tfdt.1", "Track 1: expected 3072, found 4072"), 2u);
        EXPECT_EQ(CountFindings(reports, "STRE.36"), 1u);
        std::vector<std::string> late;
        std::vector<std::string> keys;
        for (uint32_t p = 0; p < periods; ++p) {
            for (uint32_t a = 0; a < sets; ++a) {
                if (p == 0 && a == 0)
                    continue;
                const std::string place = " of AdaptationSet@id='" + std::to_string(a) + "' of Period@id='p" +
                                          std::to_string(p) + "' (segment.m4s): ";
                for (const char* id : {"a", "b"})
                    late.push_back("segment 1 of Representation@id='" + std::string(id) + std::to_string(a) + "'" +
                                   place + "Track 1: expected 3072, found 4072");
                keys.push_back("segment 1 of Representation@id='b" + std::to_string(a) + "'" + place +
                               "track=1 [tenc].default_KID='FF 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ', last "
                               "found [tenc].default_KID in same Adaptation Set='00 01 02 03 04 05 06 07 08 09 0A 0B "
                               "0C 0D 0E 0F '");
            }
        }
        EXPECT_EQ(ListedDetails(run.m_Report, "tfdt.1"), late);
        EXPECT_EQ(ListedDetails(run.m_Report, "STRE.36"), keys);
        ExpectCountsAgree(run);
    }
    test::ClearMpdRecords();
}

// A presentation of that track in Periods of one AdaptationSet each, all
// numbered "0" as packagers number them, whose Representations read the
// initialization segment of their letter ("c" is a file of its own, verified
// apart from "a"). The Representations of Period k are "<letter><k>";
// `periodIds` gives the Periods their ids "p<k>".
std::string WriteKeysOfPeriods(const std::string& dir, const std::vector<std::string>& periods, bool periodIds)
{
    if (!WriteTrackUnderTwoKeys(dir))
        return std::string();
    std::string body;
    for (size_t p = 0; p < periods.size(); ++p) {
        body += "<Period" + (periodIds ? " id=\"p" + std::to_string(p) + "\"" : std::string()) +
                " duration=\"PT0.085333S\"><AdaptationSet id=\"0\" contentType=\"audio\">";
        for (const char letter : periods[p]) {
            body += KeyedRepresentation(std::string(1, letter) + std::to_string(p),
                                        std::string("init-") + letter + ".mp4",
                                        letter == 'b' ? "ff010203-0405-0607-0809-0a0b0c0d0e0f"
                                                      : "00010203-0405-0607-0809-0a0b0c0d0e0f");
        }
        body += "</AdaptationSet></Period>";
    }
    char duration[32];
    std::snprintf(duration, sizeof duration, "PT%.6fS", 0.085333 * double(periods.size()));
    const std::string attributes = std::string("type=\"static\" mediaPresentationDuration=\"") + duration +
                                   "\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"";
    return test::WriteTextFile(dir + "/keys.mpd", test::MpdDocument(attributes, body));
}

const char* const FIRST_KEY = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";
const char* const SECOND_KEY = "FF 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";

// The key last found in an AdaptationSet is that of the same set of the same
// Period: a new key at a Period's start is the ordinary rotation, whatever
// the ids of the sets, and draws nothing. A change of key inside a set is
// told once, where its file is verified and where a later place names a
// file verified before.
TEST_F(MPDWrittenPresentationTest, KeysRotateAtPeriodBoundaries)
{
    struct Case {
        const char* name;
        std::vector<std::string> periods;  // the Representations of each Period's set, by letter
        size_t analysed;
        size_t inReports;                  // the STRE 36 of the container reports
        std::vector<std::string> laterPlaces;  // those of the later places, among the checks across the files
    };
    const std::string laterPlace = "segment 1 of Representation@id='a1' of AdaptationSet@id='0' of Period@id='p1' "
                                   "(segment.m4s): track=1 [tenc].default_KID='" + std::string(FIRST_KEY) +
                                   "', last found [tenc].default_KID in same Adaptation Set='" + SECOND_KEY + "'";
    const Case cases[] = {
        {"a new key in each Period", {"a", "b"}, 2, 0, {}},
        {"the first key again in a third Period, at a later place", {"a", "b", "a"}, 2, 0, {}},
        {"a change inside a set", {"a", "bc"}, 3, 1, {}},
        {"a change inside a set, at a later place", {"a", "ba"}, 2, 0, {laterPlace}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = m_Dir.File(std::string("rotation-") + std::to_string(&c - cases));
        const std::string mpd = WriteKeysOfPeriods(dir, c.periods, true);
        ASSERT_FALSE(mpd.empty());
        const MpdRun run = RunMpd(mpd, dir + "/out", Schemas());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        EXPECT_EQ(AnalysedFiles(run.m_Process.out).size(), c.analysed);
        EXPECT_EQ(CountFindings(ContainerFindings(run.m_DataDirectory), "STRE.36"), c.inReports);
        EXPECT_EQ(ListedDetails(run.m_Report, "STRE.36"), c.laterPlaces);
        ExpectCountsAgree(run);
    }
}

// The MPD does not hold the id made for a Period that it gives none: a later
// place names such a Period by its position.
TEST_F(MPDWrittenPresentationTest, LaterPlacesNameAPeriodWithoutIdByItsPosition)
{
    const std::string mpd = WriteKeysOfPeriods(m_Dir.File("no-period-ids"), {"a", "ba"}, false);
    ASSERT_FALSE(mpd.empty());
    const MpdRun run = RunMpd(mpd, m_Dir.File("out-no-period-ids"), Schemas());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    EXPECT_EQ(ListedDetails(run.m_Report, "STRE.36"),
              std::vector<std::string>{"segment 1 of Representation@id='a1' of AdaptationSet@id='0' of the Period at "
                                       "position 2 (segment.m4s): track=1 [tenc].default_KID='" +
                                       std::string(FIRST_KEY) + "', last found [tenc].default_KID in same Adaptation "
                                       "Set='" + SECOND_KEY + "'"});
}

// A SegmentList's timeline is the list's own: the SegmentTemplate of the
// AdaptationSet before it keeps its timeline, and every file the template
// names is found and verified.
TEST_F(MPDWrittenPresentationTest, ATimelineBelongsToTheElementItStandsIn)
{
    const std::string dir = m_Dir.File("template-and-list");
    const std::string mpd = test::WriteTemplateAndListPresentation(dir);
    ASSERT_FALSE(mpd.empty());
    const MpdRun run = RunMpd(mpd, m_Dir.File("out-template-and-list"), Schemas());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    for (const char* time : {"0", "48048", "96096", "144144"})
        EXPECT_NE(run.m_Process.out.find("Analyzing: " + dir + "/segment-" + time + ".m4s"), std::string::npos)
            << time << "\n" << run.m_Process.out;
    EXPECT_EQ(ContainerFindings(run.m_DataDirectory).size(), 4u);
    EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"4\" actualCount=\"4\">"), std::string::npos)
        << run.m_Report;
    EXPECT_EQ(ListedDetails(run.m_Report, "STRE.39"),
              std::vector<std::string>{
                  "Representation@id='a': its segments are not verified: a SegmentList gives them, which is not "
                  "followed"})
        << run.m_Report;
    EXPECT_EQ(ListedDetails(run.m_Report, "CMPF.11"), std::vector<std::string>());
    ExpectCountsAgree(run);
}

// A SegmentBase Representation is the one file its BaseURL names: without a
// BaseURL, or with one that names a directory, it is told once that its
// segments are not verified, and no file of a name the MPD does not give is
// looked for.
TEST_F(MPDWrittenPresentationTest, SegmentBaseWithoutAFileNameIsSaidNotVerified)
{
    const struct {
        const char* name;
        const char* baseUrl;
    } cases[] = {
        {"no-base-url", ""},
        {"directory", "<BaseURL>sound/</BaseURL>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = m_Dir.File(c.name);
        ::mkdir(dir.c_str(), 0777);
        ::mkdir((dir + "/sound").c_str(), 0777);
        test::WriteTextFile(dir + "/sound/2.uva", test::Text(test::BuildSampleContainer()));
        test::WriteTextFile(dir + "/2.uva", test::Text(test::BuildSampleContainer()));
        const std::string mpd = test::WriteTextFile(
            dir + "/stream.mpd",
            test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT1S\" "
                              "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"",
                              "<Period id=\"p\" duration=\"PT1S\"><AdaptationSet id=\"0\" contentType=\"audio\">"
                              "<Representation id=\"2\" bandwidth=\"64000\" codecs=\"mp4a.40.2\">" +
                                  std::string(c.baseUrl) +
                                  "<SegmentBase indexRange=\"0-100\"/></Representation></AdaptationSet></Period>"));
        const MpdRun run = RunMpd(mpd, m_Dir.File(std::string("out-") + c.name), Schemas());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        EXPECT_EQ(ListedDetails(run.m_Report, "STRE.39"),
                  std::vector<std::string>{"Representation@id='2': its segments are not verified: a SegmentBase "
                                           "gives them, and no BaseURL names their file"})
            << run.m_Report;
        EXPECT_EQ(ListedDetails(run.m_Report, "CMPF.11"), std::vector<std::string>()) << run.m_Report;
        EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"0\" actualCount=\"0\">"), std::string::npos)
            << run.m_Report;
        EXPECT_EQ(run.m_Process.out.find("Analyzing: "), std::string::npos) << run.m_Process.out;
        ExpectCountsAgree(run);
    }
}

// A Representation's own SegmentBase holds under the SegmentTemplate of its
// AdaptationSet, which the other Representations take: its one file is the
// one its BaseURL names, verified whole, and the template's names are not
// looked for on its behalf; without a BaseURL that names a file it is told
// that its segments are not verified.
TEST_F(MPDWrittenPresentationTest, ARepresentationsOwnSegmentBaseHoldsUnderATemplate)
{
    const struct {
        const char* name;
        const char* baseUrl;
        std::vector<std::string> analysed;  // below the presentation's directory
        std::string segmentBaseFinding;     // the one STRE 39 of Representation v
    } cases[] = {
        {"named",
         "<BaseURL>stream.mp4</BaseURL>",
         {"stream.mp4", "segment-1.m4s", "segment-2.m4s", "segment-3.m4s", "segment-4.m4s"},
         "Representation@id='v': byte ranges (SegmentBase@indexRange) are not verified; the files it names are "
         "verified whole"},
        {"unnamed",
         "",
         {"segment-1.m4s", "segment-2.m4s", "segment-3.m4s", "segment-4.m4s"},
         "Representation@id='v': its segments are not verified: a SegmentBase gives them, and no BaseURL names "
         "their file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = m_Dir.File(c.name);
        test::PresentationTiming oneFile;
        oneFile.singleFile = true;
        ASSERT_FALSE(test::WriteLivePresentation(dir, "<SegmentBase/>", oneFile).empty());
        ASSERT_FALSE(test::WriteLivePresentation(dir, "").empty());
        const std::string representation = "bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" height=\"360\"";
        const std::string mpd = test::WriteTextFile(
            dir + "/own.mpd",
            test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT8.008S\" "
                              "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                              "<Period id=\"p\" duration=\"PT8.008S\"><AdaptationSet id=\"0\" contentType=\"video\">" +
                                  Template("timescale=\"24000\" duration=\"48048\"") +
                                  "<Representation id=\"v\" " + representation + ">" + c.baseUrl +
                                  "<SegmentBase indexRange=\"0-100\"/></Representation><Representation id=\"w\" " +
                                  representation + "/></AdaptationSet></Period>"));
        const MpdRun run = RunMpd(mpd, m_Dir.File(std::string("out-") + c.name), Schemas());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        std::vector<std::string> analysed;
        for (const std::string& name : c.analysed)
            analysed.push_back(dir + "/" + name);
        EXPECT_EQ(AnalysedFiles(run.m_Process.out), analysed) << run.m_Process.out.substr(0, 4000);
        EXPECT_EQ(ListedDetails(run.m_Report, "STRE.39"), std::vector<std::string>{c.segmentBaseFinding})
            << run.m_Report;
        EXPECT_EQ(ListedDetails(run.m_Report, "CMPF.11"), std::vector<std::string>()) << run.m_Report;
        ExpectCountsAgree(run);
    }
}

// Media segments read without an initialization segment hold no track (as
// a muxer that writes transport streams leaves them): the track data the
// checks across the files need are missing for each, and each finding that
// says so is listed where it is counted, among those checks; the section of
// each media file counts what its own report lists.
TEST_F(MPDWrittenPresentationTest, MissingTrackDataIsListedWhereItIsCounted)
{
    const std::string dir = m_Dir.File("no-track");
    const std::string mpd = test::WriteLivePresentation(
        dir, "<SegmentTemplate timescale=\"24000\" duration=\"48048\" startNumber=\"1\" "
             "media=\"segment-$Number$.m4s\"/>");
    ASSERT_FALSE(mpd.empty());
    const MpdRun run = RunMpd(mpd, m_Dir.File("out-no-track"), Schemas());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    std::vector<std::string> expected;
    for (int k = 1; k <= 4; ++k) {
        for (const char* what : {"sampleDurations sum", "timescale", "media type"})
            expected.push_back("representation=segment-" + std::to_string(k) + ".m4s: " + what +
                               " missing for track 0");
    }
    EXPECT_EQ(ListedDetails(run.m_Report, "STRE.24"), expected) << run.m_Report;

    test::Tally media;
    test::Tally containers;
    for (const test::CountedBlock& block : test::CountedBlocks(run.m_DataDirectory + "/MPDReport_stream.xml")) {
        if (block.ListsFindings())
            EXPECT_EQ(block.counted, block.listed) << block.element;
        else
            media += block.counted;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.m_DataDirectory)) {
        if (entry.path().filename() == "VerifierReport.xml")
            containers += test::CountedBlocks(entry.path().string()).at(0).counted;
    }
    EXPECT_EQ(media, containers);
    ExpectCountsAgree(run);
}

// A Representation whose codec the table of sample entries does not hold
// (ffmpeg writes "opus" for Opus and "hvc1" for HEVC) has no track type, so
// its media files are read under their own names, whose extension tells no
// container kind: their analysis ends before it makes a report. The one
// finding that says so is shown once on the console and listed in the
// file's section, which counts it.
TEST_F(MPDWrittenPresentationTest, AMediaFileThatMakesNoReportIsListedInItsSection)
{
    for (const std::string codec : {"opus", "hvc1.1.6.L93.90"}) {
        SCOPED_TRACE(codec);
        const std::string name = codec.substr(0, 4);
        const std::string dir = m_Dir.File("codec-" + name);
        std::string mpd = test::WriteLivePresentation(dir, Template("timescale=\"24000\" duration=\"48048\""));
        ASSERT_FALSE(mpd.empty());
        std::string text = test::TempDir::Read(mpd);
        const std::string avc = "codecs=\"avc1.42c01e\"";
        ASSERT_NE(text.find(avc), std::string::npos);
        test::WriteTextFile(mpd, text.replace(text.find(avc), avc.size(), "codecs=\"" + codec + "\""));

        const MpdRun run = RunMpd(mpd, m_Dir.File("out-" + name), Schemas());
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        EXPECT_TRUE(ContainerFindings(run.m_DataDirectory).empty());
        size_t media = 0;
        for (const test::CountedBlock& block : test::CountedBlocks(run.m_DataDirectory + "/MPDReport_stream.xml")) {
            EXPECT_EQ(block.counted, block.listed) << block.element;
            if (block.element.rfind("Media ", 0) != 0)
                continue;
            ++media;
            EXPECT_EQ(block.counted, (test::Tally{1, 0})) << block.element;
        }
        EXPECT_EQ(media, 4u);
        std::vector<std::string> unhandled;
        for (int k = 1; k <= 4; ++k) {
            const std::string detail =
                "file type currently not supported or unknown: " + dir + "/segment-" + std::to_string(k) + ".m4s";
            unhandled.push_back(detail);
            EXPECT_EQ(Occurrences(run.m_Process.out, detail), 1u) << run.m_Process.out.substr(0, 6000);
        }
        EXPECT_EQ(ListedDetails(run.m_Report, "FILE.1"), unhandled);
        ExpectCountsAgree(run);
    }
}

// The symbolic links below `directory`.
std::vector<std::string> LinksBelow(const std::string& directory)
{
    std::vector<std::string> links;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.is_symlink())
            links.push_back(entry.path().string());
    }
    return links;
}

// Whether a run left anything of the links by which media files were known
// under their track type's extension: a link, or the "track-files" folder
// below the data directory that they stood in.
void ExpectNoLinkBelow(const std::string& out)
{
    EXPECT_EQ(LinksBelow(out), std::vector<std::string>());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        EXPECT_NE(entry.path().filename(), "track-files") << entry.path();
}

// A media file whose name lacks its track type's extension was known by a
// link of that name in the data directory's "track-files" folder, and a
// second link to the file's folder, made and removed for each file, while
// every reader was served from the descriptor the run had opened and
// checked, which the name only keys. No run makes a link or that folder:
// not while a file is analysed, with -x or without, nor by its end, nor one
// that fails after the file was opened (a write past the file-size limit)
// or that a signal ends meanwhile, SIGKILL too, which no handler sees.
TEST_F(MPDWrittenPresentationTest, NoRunMakesALinkOfAMediaFile)
{
    const auto write = [&](const std::string& name, uint32_t fragments) {
        const std::string dir = m_Dir.File(name);
        ::mkdir(dir.c_str(), 0777);
        test::SampleLayout layout;
        layout.fragments = fragments;
        test::WriteTextFile(dir + "/video.mp4", test::Text(test::BuildSampleContainer(layout)));
        return test::WriteTextFile(
            dir + "/stream.mpd",
            test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT1S\" "
                              "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"",
                              "<Period id=\"p\" duration=\"PT1S\"><AdaptationSet id=\"0\" contentType=\"video\">"
                              "<Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" "
                              "height=\"360\"><BaseURL>video.mp4</BaseURL><SegmentBase/></Representation>"
                              "</AdaptationSet></Period>"));
    };

    // 32 KiB: the MPD report's start fits, the media file's box map does not.
    const std::string failing = write("failing", 40);
    const std::string limited = m_Dir.File("out-limited");
    ::mkdir(limited.c_str(), 0777);
    const test::ProcessResult cut =
        test::RunVerifierWithFileSizeLimit(64, {"-n", "-q", "-o", limited, "-m", Schemas(), failing}, m_Dir.Path());
    EXPECT_EQ(cut.status, 255) << cut.out << cut.err;
    EXPECT_NE(cut.out.find("Analyzing: " + m_Dir.File("failing/video.mp4")), std::string::npos) << cut.out;
    ExpectNoLinkBelow(limited);

    // The console, unread, holds the run in the box pass of the media file.
    const std::string held = write("held", 2000);
    for (const bool demux : {false, true}) {
        for (const int signal : {0, SIGTERM, SIGKILL}) {
            SCOPED_TRACE(std::string(demux ? "-q -x, " : "-q, ") + (signal ? strsignal(signal) : "to its end"));
            const std::string out =
                m_Dir.File("out-" + std::to_string(demux) + "-" + std::to_string(signal));
            ::mkdir(out.c_str(), 0777);
            std::vector<std::string> args = {"-n", "-q", "-o", out, "-m", Schemas(), held};
            if (demux)
                args.insert(args.begin() + 2, "-x");
            test::ChildProcess verifier(NIVORA_EXECUTABLE, args, m_Dir.Path());
            ASSERT_TRUE(verifier.WaitForUnreadOutput(verifier.OutputCapacity() - 512));
            ExpectNoLinkBelow(out);
            if (signal)
                verifier.Signal(signal);
            const test::ProcessResult run = verifier.Finish();
            EXPECT_EQ(run.signal, signal) << run.out.substr(0, 2000) << run.err;
            EXPECT_NE(run.out.find("Analyzing: " + m_Dir.File("held/video.mp4")), std::string::npos);
            if (!signal) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_NE(run.out.find("MPD and media file analysis complete."), std::string::npos);
            }
            ExpectNoLinkBelow(out);
        }
    }
}

// A timeline that repeats two billion times, in each of two Representations:
// it ends where its Period ends, which one finding per Representation says,
// and only the segments inside the Period are listed and verified.
TEST_F(MPDWrittenPresentationTest, TimelineRepeatsEndWithThePeriod)
{
    const std::string dir = m_Dir.File("bounded");
    ASSERT_FALSE(test::WriteLivePresentation(dir, Template("timescale=\"24000\"")).empty());
    std::string representations;
    for (const std::string id : {"v", "w"}) {
        // Each Representation's own copy of the files, in a directory of its own.
        ::mkdir((dir + "/" + id).c_str(), 0777);
        for (const std::string name : {"init.mp4", "segment-1.m4s", "segment-2.m4s", "segment-3.m4s", "segment-4.m4s"})
            test::WriteTextFile(dir + "/" + id + "/" + name, test::TempDir::Read(dir + "/" + name));
        representations += "<Representation id=\"" + id +
                           "\" bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" height=\"360\">"
                           "<SegmentTemplate timescale=\"24000\" startNumber=\"1\" "
                           "initialization=\"$RepresentationID$/init.mp4\" "
                           "media=\"$RepresentationID$/segment-$Number$.m4s\"><SegmentTimeline>"
                           "<S t=\"0\" d=\"48048\" r=\"2147483647\"/></SegmentTimeline></SegmentTemplate>"
                           "</Representation>";
    }
    const std::string mpd = test::WriteTextFile(
        dir + "/endless.mpd",
        test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT8.008S\" "
                          "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                          "<Period id=\"p\" duration=\"PT8.008S\"><AdaptationSet id=\"0\" contentType=\"video\">" +
                              representations + "</AdaptationSet></Period>"));

    const MpdRun run = RunMpd(mpd, m_Dir.File("out-bounded"), Schemas());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"8\" actualCount=\"8\">"), std::string::npos);
    EXPECT_EQ(ContainerFindings(run.m_DataDirectory).size(), 8u);
    std::vector<std::string> past;
    for (const char* id : {"v", "w"})
        past.push_back(std::string("Representation@id='") + id +
                       "': the SegmentTimeline runs past the end of its Period at 8.008 s; the 2147483644 media "
                       "segments that start there or later are not listed");
    EXPECT_EQ(ListedDetails(run.m_Report, "STRE.39"), past);
    EXPECT_TRUE(ListedDetails(run.m_Report, "CMPF.11").empty());
    ExpectCountsAgree(run);
}

// A timeline with nothing to end it (no Period or presentation duration)
// names all the segments it repeats, here 1,501 (a repeat count of two
// billion names as many as a Representation may). The four that are there
// are verified; after more than a thousand in a row that are not, the rest
// are not listed, and one finding names the first and the last of that run.
TEST_F(MPDWrittenPresentationTest, UnboundedTimelineStopsAfterALongRunOfMissingFiles)
{
    const std::string dir = m_Dir.File("unbounded");
    ASSERT_FALSE(test::WriteLivePresentation(dir, Template("timescale=\"24000\"")).empty());
    const std::string mpd = test::WriteTextFile(
        dir + "/endless.mpd",
        test::MpdDocument("type=\"static\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"",
                          "<Period id=\"p\"><AdaptationSet id=\"0\" contentType=\"video\"><Representation id=\"v\" "
                          "bandwidth=\"100000\" codecs=\"avc1.42c01e\" width=\"640\" height=\"360\">" +
                              Template("timescale=\"24000\"",
                                       "<SegmentTimeline><S t=\"0\" d=\"48048\" r=\"1500\"/></SegmentTimeline>") +
                              "</Representation></AdaptationSet></Period>"));

    const MpdRun run = RunMpd(mpd, m_Dir.File("out-unbounded"), Schemas());
    EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
    const uint32_t runLength = MPDAnalyzer::MAX_MISSING_FILES_IN_A_ROW + 1;
    EXPECT_NE(run.m_Report.find("<MediaFileList expectedCount=\"" + std::to_string(4 + runLength) +
                                "\" actualCount=\"4\">"),
              std::string::npos);
    EXPECT_EQ(ContainerFindings(run.m_DataDirectory).size(), 4u);
    std::vector<std::string> missing;
    for (uint32_t k = 5; k < 5 + runLength; ++k)
        missing.push_back("media file not found: " + dir + "/segment-" + std::to_string(k) + ".m4s");
    missing.push_back(std::to_string(runLength) +
                      " media files in a row of Representation@id='v' cannot be analysed, from " + dir +
                      "/segment-5.m4s to " + dir + "/segment-" + std::to_string(4 + runLength) +
                      ".m4s; its later media files are not listed");
    EXPECT_EQ(ListedDetails(run.m_Report, "CMPF.11"), missing);
    EXPECT_TRUE(ListedDetails(run.m_Report, "STRE.39").empty());
    // Only the files looked for are missing in the checks across the Representations.
    EXPECT_EQ(ListedDetails(run.m_Report, "STRE.24").size(), size_t(runLength));
    ExpectCountsAgree(run);
}

// A presentation, and a schema directory, whose names are not UTF-8 (a name
// in another code page) are read by the bytes of their names like any other:
// the presentation's segments are verified, and the schemas are loaded, also
// one that another includes by name, so that a document breaking them gets
// its schema finding.
TEST_F(MPDWrittenPresentationTest, NamesThatAreNotUtf8)
{
    struct Case {
        const char* name;
        std::string presentation;
        std::string schemas;
        std::string type;  // of the MPD element; the schemas allow "static" and "dynamic"
        size_t typeFindings;
    };
    const Case cases[] = {
        {"presentation", m_Dir.File("mpd\xE9"), Schemas(), "static", 0},
        {"schemas", m_Dir.File("mpd"), m_Dir.File("schemas\xE9"), "bogus", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.schemas != Schemas()) {
            ::mkdir(c.schemas.c_str(), 0777);
            test::WriteMpdSchemas(c.schemas);
            // The type of the attribute comes from a schema that the DASH
            // schema includes, as published schemas do, by a web address.
            std::string dash = test::TempDir::Read(c.schemas + "/DASH-MPD.xsd");
            const size_t begin = dash.find("  <xs:simpleType name=\"PresentationType\">");
            const size_t end = dash.find("</xs:simpleType>\n", begin) + std::strlen("</xs:simpleType>\n");
            ASSERT_NE(begin, std::string::npos);
            test::WriteTextFile(c.schemas + "/DASH-MPD-types.xsd",
                                dash.substr(0, dash.find("  <xs:simpleType")) + dash.substr(begin, end - begin) +
                                    "</xs:schema>\n");
            dash.replace(begin, end - begin,
                         "  <xs:include schemaLocation=\"http://standards.example/dash/DASH-MPD-types.xsd\"/>\n");
            test::WriteTextFile(c.schemas + "/DASH-MPD.xsd", dash);
        }
        const std::string mpd =
            test::WriteLivePresentation(c.presentation, Template("timescale=\"24000\" duration=\"48048\""));
        ASSERT_FALSE(mpd.empty());
        std::string document = test::TempDir::Read(mpd);
        const size_t type = document.find("type=\"static\"");
        ASSERT_NE(type, std::string::npos);
        test::WriteTextFile(mpd, document.replace(type, std::strlen("type=\"static\""), "type=\"" + c.type + "\""));

        const MpdRun run = RunMpd(mpd, m_Dir.File(std::string("out-") + c.name), c.schemas);
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.out << run.m_Process.err;
        EXPECT_EQ(ContainerFindings(run.m_DataDirectory).size(), 4u);
        EXPECT_TRUE(ListedDetails(run.m_Report, "XML .1").empty()) << run.m_Report;
        const std::vector<std::string> schemaFindings = ListedDetails(run.m_Report, "XML .2");
        EXPECT_EQ(size_t(std::count_if(schemaFindings.begin(), schemaFindings.end(),
                                       [](const std::string& d) { return d.find("bogus") != std::string::npos; })),
                  c.typeFindings)
            << run.m_Report;
    }
}

// An MPD that cannot be parsed cannot be analysed, whatever is wrong with it.
TEST_F(MPDWrittenPresentationTest, UnparsableMpdsEndWithOneStatus)
{
    const std::string whole = test::TempDir::Read(test::WriteLivePresentation(m_Dir.File("whole"), Template("duration=\"2\"")));
    ASSERT_FALSE(whole.empty());
    std::string random;
    uint32_t state = 12345;
    for (int i = 0; i < 256; ++i) {
        state = state * 1103515245u + 12345u;
        random.push_back(char(state >> 23));
    }
    // Past the bound on namespace declarations, the MPD is read no further.
    std::string bounded = whole;
    std::string declarations;
    for (size_t i = 0; i <= XmlAnalyzer::MAX_NAMESPACE_DECLARATIONS; ++i)
        declarations += " xmlns:n" + std::to_string(i) + "=\"urn:n\"";
    bounded.insert(bounded.find("<MPD ") + std::strlen("<MPD"), declarations);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut-short", whole.substr(0, whole.size() / 2)},
        {"random", random},
        {"empty", ""},
        {"past-a-bound", bounded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mpd = m_Dir.Write(std::string(c.name) + ".mpd", c.bytes);
        const MpdRun run = RunMpd(mpd, m_Dir.File(std::string("out-") + c.name), Schemas());
        EXPECT_EQ(run.m_Process.status, 255) << run.m_Process.out;
        EXPECT_EQ(run.m_Process.out.find("Searching for Media files"), std::string::npos);
    }
}

// ---- Presentations edited from the encoders' output ----

// `text` with the first `from` in it replaced by `to`; a `from` that is not
// there fails the test.
std::string& Replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = from.empty() ? std::string::npos : text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "\"" << from << "\" is not in\n" << text;
    else
        text.replace(at, from.size(), to);
    return text;
}

// The MPD of a presentation copied for one row, read, edited and written back.
void EditMpd(const std::string& dir, const std::function<void(std::string&)>& edit)
{
    std::string mpd = test::TempDir::Read(dir + "/manifest.mpd");
    edit(mpd);
    test::WriteTextFile(dir + "/manifest.mpd", mpd);
}

// The element from `open` up to and including the first `close` after it.
std::string Element(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t start = text.find(open);
    const size_t end = start == std::string::npos ? std::string::npos : text.find(close, start);
    return end == std::string::npos ? std::string() : text.substr(start, end + close.size() - start);
}

// The bandwidth of the first Representation in `text`.
uint64_t Bandwidth(const std::string& text)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex("bandwidth=\"([0-9]+)\"")) ? std::stoull(match[1].str()) : 0;
}

// The sections of an MPD report that list their findings, each with what its
// summaries count and what it lists: the number of instances in its
// ErrorSummary and of its <error> elements, then the same for warnings. Info
// findings are summarised and written as warnings.
std::map<std::string, std::vector<size_t>> ListedSections(const std::string& report)
{
    std::map<std::string, std::vector<size_t>> sections;
    const std::regex section("<(MPD|MediaFileError|MediaAll) file=\"[^\"]*\">([\\s\\S]*?)</\\1>");
    const std::regex summarised("<(Error|Warning) code=\"[^\"]*\"\\s*count=\"([0-9]+)\"/>");
    const std::regex listed("<(error|warning) file_offset=");
    for (std::sregex_iterator it(report.begin(), report.end(), section), end; it != end; ++it) {
        std::vector<size_t>& counts = sections[(*it)[1].str()];
        counts.assign(4, 0);
        const std::string body = (*it)[2].str();
        for (std::sregex_iterator s(body.begin(), body.end(), summarised); s != end; ++s)
            counts[(*s)[1].str() == "Error" ? 0 : 2] += std::stoul((*s)[2].str());
        for (std::sregex_iterator l(body.begin(), body.end(), listed); l != end; ++l)
            ++counts[(*l)[1].str() == "error" ? 1 : 3];
    }
    return sections;
}

// One encode by ffmpeg's dash muxer (a video and an audio AdaptationSet, each
// with a SegmentTimeline) and the packager's Live and On-Demand presentations
// of one video whose first frame is shown 21 ms in, all made once for the
// suite; each row copies one of them into a directory of its own and edits it
// the way a user or another tool would.
class MPDEditedPresentationTest : public testing::Test {
protected:
    enum Source { FFMPEG, PACKAGER_LIVE, PACKAGER_ON_DEMAND };

    static void SetUpTestSuite()
    {
        s_Dir = new test::TempDir;
        ::mkdir(s_Dir->File("schemas").c_str(), 0777);
        test::WriteMpdSchemas(s_Dir->File("schemas"));
        if (test::FfmpegPath().empty())
            return;
        // Two seconds in segments of one: two video segments and three of
        // audio. The audio's bandwidth is fixed below the video's.
        ::mkdir(s_Dir->File("ffmpeg").c_str(), 0777);
        s_Made[FFMPEG] = test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=24", "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-g",
                                       "24", "-c:a", "aac", "-b:a", "24k", "-f", "dash", "-seg_duration", "1"},
                                      s_Dir->File("ffmpeg/manifest.mpd"));
        if (test::PackagerPath().empty())
            return;
        // The packager's source: it puts the first frame's 21 ms in the
        // timeline, so that its segments start at 504 ticks of 24000.
        if (!test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=24000/1001", "-t", "4", "-c:v", "libx264",
                           "-g", "48", "-video_track_timescale", "24000", "-output_ts_offset", "0.021"},
                          s_Dir->File("source.mp4")))
            return;
        s_Made[PACKAGER_LIVE] =
            !Packaged(s_Dir->Path(), "live",
                      {"stream=video,init_segment=video/init.mp4,segment_template=video/$Number$.m4s"},
                      {"--generate_static_live_mpd", "--segment_duration", "2"})
                 .empty();
        s_Made[PACKAGER_ON_DEMAND] = !Packaged(s_Dir->Path(), "on-demand", {"stream=video,output=video.mp4"}).empty();
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }

    static std::string SourceDirectory(Source source)
    {
        static const char* const names[] = {"ffmpeg", "live", "on-demand"};
        return s_Dir->File(names[source]);
    }

    static inline test::TempDir* s_Dir = nullptr;
    static inline bool s_Made[3] = {};
};

// Each row is a presentation as an encoder wrote it, edited in one way, with
// the findings it must give (a count of 0: none of them, anywhere) and how
// many of its media files are analysed. Whatever the row, the console's
// totals are the MPD report's.
TEST_F(MPDEditedPresentationTest, EachEditGivesItsFindings)
{
    SKIP_WITHOUT_FFMPEG();
    struct Expected {
        const char* code;
        std::string text;  // a part of the detail; "%" stands for the row's directory
        size_t count;
    };
    struct Row {
        const char* name;
        Source source;
        std::function<void(const std::string& dir)> edit;
        std::vector<Expected> findings;
        size_t analysed;
    };
    const std::vector<Row> rows = {
        // A media segment that is a link to the same segment of the encoder's
        // own directory, beside the presentation: good media, but outside.
        {"link-out",
         FFMPEG,
         [](const std::string& dir) {
             ::unlink((dir + "/chunk-stream0-00002.m4s").c_str());
             ASSERT_EQ(::symlink("../../ffmpeg/chunk-stream0-00002.m4s", (dir + "/chunk-stream0-00002.m4s").c_str()),
                       0);
         },
         {{"CMPF.11", "media file leads outside the MPD's directory through a symbolic link: chunk-stream0-00002.m4s", 1},
          {"CMPF.11", "", 1}, {"tfdt.1", "", 0}},
         4},
        // The packager's timeline from S@t=504: each segment is where the MPD
        // puts it and where the previous one ended.
        {"timeline-from-504",
         PACKAGER_LIVE,
         [](const std::string& dir) {
             ASSERT_NE(test::TempDir::Read(dir + "/manifest.mpd").find("<S t=\"504\" d=\"48048\" r=\"1\"/>"),
                       std::string::npos);
         },
         {{"tfdt.1", "", 0}, {"CMPF.11", "", 0}},
         2},
        // One segment missing from each Representation. The audio segment
        // after the missing one is not held to the MPD's time for it: that is
        // a presentation time, and the decode times of AAC run 1024 ticks of
        // priming ahead of it.
        {"two-missing",
         FFMPEG,
         [](const std::string& dir) {
             ASSERT_EQ(::unlink((dir + "/chunk-stream0-00002.m4s").c_str()), 0);
             ASSERT_EQ(::unlink((dir + "/chunk-stream1-00001.m4s").c_str()), 0);
         },
         {{"CMPF.11", "media file not found: %/chunk-stream0-00002.m4s", 1},
          {"CMPF.11", "media file not found: %/chunk-stream1-00001.m4s", 1},
          {"CMPF.11", "", 2},
          {"tfdt.1", "", 0}},
         3},
        // The first audio segment empty: said once, and the segment after it
        // starts where its own decode time says.
        {"empty-media",
         FFMPEG,
         [](const std::string& dir) { std::filesystem::resize_file(dir + "/chunk-stream1-00001.m4s", 0); },
         {{"CMPF.11", "media file is empty: %/chunk-stream1-00001.m4s", 1}, {"CMPF.11", "", 1}, {"tfdt.1", "", 0}},
         4},
        // The video's initialization segment empty: said once, its segments
        // not analysed.
        {"empty-init",
         FFMPEG,
         [](const std::string& dir) { std::filesystem::resize_file(dir + "/init-stream0.m4s", 0); },
         {{"CMPF.11", "initialization file is empty: %/init-stream0.m4s", 1}, {"CMPF.11", "", 1}, {"tfdt.1", "", 0}},
         3},
        // Bandwidths are compared within an AdaptationSet: the video's, above
        // the audio's, does not follow it out of order.
        {"audio-first",
         FFMPEG,
         [](const std::string& dir) {
             EditMpd(dir, [](std::string& mpd) {
                 const std::string video = Element(mpd, "<AdaptationSet id=\"0\"", "</AdaptationSet>");
                 const std::string audio = Element(mpd, "<AdaptationSet id=\"1\"", "</AdaptationSet>");
                 // Compared across the sets, the video's would follow the audio's out of order.
                 ASSERT_GT(Bandwidth(video), Bandwidth(audio)) << mpd;
                 Replace(Replace(mpd, audio, "AUDIO"), video, audio);
                 Replace(mpd, "AUDIO", video);
             });
         },
         {{"STRE.13", "", 0}, {"CMPF.11", "", 0}, {"tfdt.1", "", 0}},
         5},
        // Every file in "media/", and the MPD's BaseURL saying so.
        {"mpd-base-url",
         FFMPEG,
         [](const std::string& dir) {
             ::mkdir((dir + "/media").c_str(), 0777);
             for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                 if (entry.path().extension() == ".m4s")
                     std::filesystem::rename(entry.path(), dir + "/media/" + entry.path().filename().string());
             }
             EditMpd(dir, [](std::string& mpd) {
                 Replace(mpd, "</ProgramInformation>", "</ProgramInformation>\n\t<BaseURL>media/</BaseURL>");
             });
         },
         {{"CMPF.11", "", 0}, {"tfdt.1", "", 0}},
         5},
        // The video's timeline replaced by a duration of 0: no segment list
        // is built from it; the audio is analysed.
        {"zero-duration",
         FFMPEG,
         [](const std::string& dir) {
             EditMpd(dir, [](std::string& mpd) {
                 const std::string timeline = Element(mpd, "<SegmentTimeline>", "</SegmentTimeline>");
                 Replace(Replace(mpd, timeline, ""), "<SegmentTemplate timescale=\"12288\"",
                         "<SegmentTemplate timescale=\"12288\" duration=\"0\"");
             });
         },
         {{"STRE.39",
           "Representation@id='0': the segment duration is 0 (SegmentTemplate@duration); no media segments are listed",
           1},
          {"STRE.39", "", 1},
          {"CMPF.11", "", 0}, {"tfdt.1", "", 0}},
         3},
        // The packager's On-Demand presentation: its byte ranges are said,
        // once and as a warning, not to be verified.
        {"byte-ranges",
         PACKAGER_ON_DEMAND,
         [](const std::string&) {},
         {{"STRE.39", "Representation@id='0': byte ranges (", 1}, {"STRE.39", "", 1}, {"tfdt.1", "", 0}},
         1},
    };
    const std::string rowsDir = s_Dir->File("rows");
    ::mkdir(rowsDir.c_str(), 0777);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.source != FFMPEG && test::PackagerPath().empty()) {
            std::printf("shaka-packager not found (set NIVORA_PACKAGER): row %s skipped\n", row.name);
            continue;
        }
        ASSERT_TRUE(s_Made[row.source]) << "the presentation of row " << row.name << " was not made";
        const std::string dir = rowsDir + "/" + row.name;
        std::filesystem::copy(SourceDirectory(row.source), dir, std::filesystem::copy_options::recursive);
        row.edit(dir);
        if (HasFatalFailure())
            return;

        const MpdRun run = RunMpd(dir + "/manifest.mpd", s_Dir->File(std::string("out-") + row.name),
                                  s_Dir->File("schemas"));
        EXPECT_EQ(run.m_Process.status, 0) << run.m_Process.err;
        // The findings of the MPD report and of every media file's report.
        const auto reports = ContainerFindings(run.m_DataDirectory);
        for (const Expected& expected : row.findings) {
            const std::string text = std::regex_replace(expected.text, std::regex("%"), dir);
            const std::vector<std::string> listed = ListedDetails(run.m_Report, expected.code);
            const size_t count = CountFindings(reports, expected.code, text) +
                                 size_t(std::count_if(listed.begin(), listed.end(), [&](const std::string& detail) {
                                     return detail.find(text) != std::string::npos;
                                 }));
            EXPECT_EQ(count, expected.count) << expected.code << " " << text << "\n" << run.m_Report.substr(0, 6000);
        }
        EXPECT_EQ(reports.size(), row.analysed);
        EXPECT_NE(run.m_Process.out.find("Found " + std::to_string(row.analysed) + " Media files..."),
                  std::string::npos)
            << run.m_Process.out;
        ASSERT_NE(run.m_Process.out.find("MPD and media file analysis complete. Found "), std::string::npos)
            << run.m_Process.out;
        const Counts console = ConsoleCounts(run.m_Process.out);
        const Counts report = ReportCounts(run.m_Report);
        EXPECT_EQ(console.errors, report.errors);
        EXPECT_EQ(console.warnings, report.warnings);
        // Each section summarises what it lists, infos among the warnings.
        for (const auto& [name, counts] : ListedSections(run.m_Report)) {
            EXPECT_EQ(counts[0], counts[1]) << name;
            EXPECT_EQ(counts[2], counts[3]) << name;
        }
    }
}

}  // namespace
