// The MPD mode end to end on real material: DASH presentations written by
// ffmpeg's dash muxer and by the packager, verified by the verifier run as a
// process with small schemas of the names the mode loads.

#include "package/MPDAnalyzer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Ffmpeg.h"
#include "support/MpdSchemas.h"
#include "support/Packager.h"
#include "support/RunProcess.h"
#include "support/Sha1.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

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
    EXPECT_EQ(second.m_Process.status, 0);
    EXPECT_NE(second.m_Process.out.find("fatal error parsing MPD file...generating report and aborting"),
              std::string::npos);
    EXPECT_EQ(test::LoadXml(second.m_DataDirectory + "/MPDReport_bad.xml").tag, "MPDReport");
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

}  // namespace
