// Subtitle tracks of a container (-u): a fragmented 'stpp' track built by the
// test writer, one document per fragment, images as subsamples in 'subs';
// the samples written into the data directory and each document verified.
// The track file (.uvt) takes the video's timing from a video details file.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "subtitles/URI.h"
#include "support/ByteWriter.h"
#include "support/DemuxPlan.h"
#include "support/FragmentWriter.h"
#include "support/MpdDocument.h"
#include "support/ReportTotals.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TimedTextSchemas.h"
#include "support/TrackFileSetting.h"
#include "support/UnreadableFiles.h"
#include "support/VerifierOutput.h"
#include "xml/XmlAnalyzer.h"

namespace {

using test::demux::Bytes;
using test::demux::FilePlan;
using test::demux::FragmentPlan;
using test::demux::Subs;

const uint32_t TRACK = 10000;

Bytes DocumentBytes(const std::string& word)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() +
                             "\"><body><p begin=\"1s\" end=\"2s\">" + word + "</p></body></tt>\n";
    return Bytes(text.begin(), text.end());
}

struct SubtitleRun {
    test::ProcessResult run;
    std::string subtitles;  // the data directory's subtitles folder
    std::string report;
    std::vector<test::ReportFinding> findings;
};

class ContainerSubtitleTest : public ::testing::Test {
protected:
    void SetUp() override { test::WriteTrackFileSetting(m_Dir.Path()); }

    SubtitleRun Run(const FilePlan& plan, const std::string& details = "details.xml")
    {
        const std::string input = m_Dir.Write("track.uvt", test::demux::BuildFile(plan));
        SubtitleRun r;
        // Each run its own output directory: the report read is this run's.
        const std::string out = m_Dir.File("out" + std::to_string(m_Runs++));
        ::mkdir(out.c_str(), 0777);
        r.run = test::RunVerifier({"-n", "-u", "-f", details, "-s", m_Dir.Path(), "-m", m_Dir.File("schemas"),
                                   "-o", out, input},
                                  m_Dir.Path());
        if (DIR* d = opendir(out.c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] != '.') {
                    r.subtitles = out + "/" + e->d_name + "/subtitles";
                    r.report = out + "/" + e->d_name + "/VerifierReport_track.xml";
                    r.findings = test::ReportFindings(test::TempDir::Read(r.report));
                }
            }
            closedir(d);
        }
        return r;
    }

    static size_t Count(const std::vector<test::ReportFinding>& findings, const std::string& code)
    {
        size_t n = 0;
        for (const test::ReportFinding& f : findings)
            n += f.code == code;
        return n;
    }

    test::TempDir m_Dir;
    int m_Runs = 0;
};

TEST_F(ContainerSubtitleTest, OneDocumentPerFragmentWrittenExactlyAndVerified)
{
    FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(TRACK));
    plan.fragments.push_back(FragmentPlan(TRACK, {DocumentBytes("one")}));
    plan.fragments.push_back(FragmentPlan(TRACK, {DocumentBytes("two")}));
    const SubtitleRun r = Run(plan);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    const Bytes first = DocumentBytes("one");
    const Bytes second = DocumentBytes("two");
    EXPECT_EQ(test::TempDir::Read(r.subtitles + "/track10000-frag0-sample1-subs0.ttml"),
              std::string(first.begin(), first.end()));
    EXPECT_EQ(test::TempDir::Read(r.subtitles + "/track10000-frag1-sample1-subs0.ttml"),
              std::string(second.begin(), second.end()));
    EXPECT_NE(r.run.out.find("Analyzing subtitle file " + r.subtitles + "/track10000-frag1-sample1-subs0.ttml"),
              std::string::npos)
        << r.run.out;
    // Documents without the CFF schema location: counted like every finding.
    EXPECT_EQ(Count(r.findings, "SUBT.87"), 2u);
    EXPECT_EQ(Count(r.findings, "SUBT.48"), 0u);
}

TEST_F(ContainerSubtitleTest, SubsamplesBecomeTheDocumentAndItsImages)
{
    const Bytes document = DocumentBytes("img");
    const Bytes image1 = test::demux::Pattern(1, 40);
    const Bytes image2 = test::demux::Pattern(2, 50);
    FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(TRACK));
    FragmentPlan f(TRACK, {test::demux::Join({document, image1, image2})});
    f.more = Subs({{uint32_t(document.size()), 40, 50}});
    plan.fragments.push_back(f);
    const SubtitleRun r = Run(plan);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    EXPECT_EQ(test::TempDir::Read(r.subtitles + "/track10000-frag0-sample1-subs0.ttml"),
              std::string(document.begin(), document.end()));
    EXPECT_EQ(test::TempDir::Read(r.subtitles + "/track10000-frag0-sample1-subs1.png"),
              std::string(image1.begin(), image1.end()));
    EXPECT_EQ(test::TempDir::Read(r.subtitles + "/track10000-frag0-sample1-subs2.png"),
              std::string(image2.begin(), image2.end()));
}

TEST_F(ContainerSubtitleTest, TwoSamplesInAFragmentAndATrackLongerThanTheVideo)
{
    FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(TRACK));
    plan.tracks.back().track.mdhd.duration = 24000 * 60;
    plan.fragments.push_back(FragmentPlan(TRACK, {DocumentBytes("a"), DocumentBytes("b")}));
    const SubtitleRun r = Run(plan);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    EXPECT_EQ(Count(r.findings, "SUBT.48"), 1u);
    EXPECT_EQ(Count(r.findings, "SUBT.51"), 1u);
    EXPECT_FALSE(test::TempDir::Read(r.subtitles + "/track10000-frag0-sample2-subs0.ttml").empty());
}

// Documents that cannot be validated, their timed-text schema missing from
// the schema directory, are each told so once, however many came before.
TEST_F(ContainerSubtitleTest, EachDocumentWithoutItsSchemaIsReportedOnce)
{
    ASSERT_EQ(std::remove(m_Dir.File("schemas/cff-tt-meta-1.0.7.xsd").c_str()), 0);
    const size_t documents = 40;
    FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(TRACK));
    for (size_t i = 0; i < documents; ++i)
        plan.fragments.push_back(FragmentPlan(TRACK, {DocumentBytes("x")}));
    const SubtitleRun r = Run(plan);
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    EXPECT_EQ(Count(r.findings, "XML .1"), documents);
}

TEST_F(ContainerSubtitleTest, VideoDetailsMustBeAnXmlFile)
{
    m_Dir.Write("details.txt", "");
    FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(TRACK));
    plan.fragments.push_back(FragmentPlan(TRACK, {DocumentBytes("one")}));
    const SubtitleRun r = Run(plan, "details.txt");
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    bool found = false;
    for (const test::ReportFinding& f : r.findings)
        found = found || (f.code == "FILE.1" && f.detail == "Video Profile does not have .xml extension");
    EXPECT_TRUE(found);
    // Without timing the document is not verified further.
    EXPECT_EQ(Count(r.findings, "SUBT.72"), 1u);
}

// Video details that are a FIFO blocked the run for ever, waiting for a
// writer: they are refused unopened, as details that cannot be read, and the
// document goes without timing.
TEST_F(ContainerSubtitleTest, VideoDetailsThatAreNotARegularFileAreRefusedUnopened)
{
    const test::UnreadableFiles unreadable(m_Dir, ".xml");
    FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(TRACK));
    plan.fragments.push_back(FragmentPlan(TRACK, {DocumentBytes("one")}));
    for (const test::UnreadableFile& c : unreadable.Files()) {
        SCOPED_TRACE(c.m_Name);
        const SubtitleRun r = Run(plan, c.m_Name);
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        const std::string detail = "XML validation error: Message: " + m_Dir.File(c.m_Name) + ": " + c.m_Reason;
        bool found = false;
        for (const test::ReportFinding& f : r.findings)
            found = found || (f.code == "XML .2" && f.detail == detail);
        EXPECT_TRUE(found) << r.run.out;
        EXPECT_EQ(Count(r.findings, "SUBT.72"), 1u);
    }
    EXPECT_FALSE(unreadable.FifoOpened());
}

// The video details are one document, read once for the track file however
// many subtitle documents it holds: each of their findings is listed once
// and counted once, whether the details give a track description or not.
TEST_F(ContainerSubtitleTest, VideoDetailsAreReadOnceAndCountedOnce)
{
    m_Dir.Write("wide.xml",
                "<MetadataSubtitleAnalyzer><TrackMetadata><Track><Format>Text</Format><VideoWidth>wide</VideoWidth>"
                "<TickRate>24000</TickRate><VideoTimescale>24000</VideoTimescale>"
                "<VideoNumUnitsInTick>1001</VideoNumUnitsInTick></Track></TrackMetadata></MetadataSubtitleAnalyzer>");
    const struct {
        const char* name;
        const char* details;
        const char* code;  // the kind of the details' findings
    } cases[] = {
        {"a width that is no number", "wide.xml", "XML .2"},
        {"details that are not there", "missing.xml", "XML .2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t once = 0;
        for (const size_t documents : {size_t(1), size_t(3)}) {
            FilePlan plan;
            plan.tracks.push_back(test::demux::Subtitle(TRACK));
            for (size_t k = 0; k < documents; ++k)
                plan.fragments.push_back(FragmentPlan(TRACK, {DocumentBytes("x")}));
            const SubtitleRun r = Run(plan, c.details);
            EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
            const size_t found = Count(r.findings, c.code);
            EXPECT_GT(found, 0u) << documents;
            if (documents == 1)
                once = found;
            EXPECT_EQ(found, once) << documents << " documents";
            const std::vector<test::CountedBlock> blocks = test::CountedBlocks(r.report);
            ASSERT_EQ(blocks.size(), 1u) << r.report;
            EXPECT_EQ(blocks[0].counted, blocks[0].listed) << documents << " documents";
        }
    }
}

// A track file's tick times are read at its media timescale, whatever its
// video details say: a document that declares another tick rate is told so,
// beside what its times then mean for the document's span.
TEST_F(ContainerSubtitleTest, TickRateOtherThanTheMediaTimescaleIsReported)
{
    const struct {
        const char* tickRate;
        size_t reported;
    } cases[] = {
        {"10000000", 1},
        {"1000000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tickRate);
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() +
                                 "\" xmlns:ttp=\"" + URI::TTP() + "\" ttp:tickRate=\"" + c.tickRate +
                                 "\"><body><p begin=\"10000000t\" end=\"20000000t\">x</p></body></tt>\n";
        FilePlan plan;
        plan.tracks.push_back(test::demux::Subtitle(TRACK));
        plan.tracks.back().track.mdhd.timescale = 1000000;
        plan.fragments.push_back(FragmentPlan(TRACK, {Bytes(text.begin(), text.end())}));
        const SubtitleRun r = Run(plan);
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        size_t reported = 0;
        for (const test::ReportFinding& f : r.findings) {
            if (f.code == "SUBT.11") {
                ++reported;
                EXPECT_NE(f.detail.find("Expected: 1000000 found: 10000000"), std::string::npos) << f.detail;
            }
        }
        EXPECT_EQ(reported, c.reported);
    }
}

// A document of more than 512,000 bytes breaks the size rule; it is not
// verified further, as a standalone document is not: what it holds would
// take time and memory in proportion, to no verdict but the one it has.
TEST_F(ContainerSubtitleTest, DocumentAboveTheSizeLimitIsReportedAndNotVerified)
{
    const Bytes document = DocumentBytes("big");
    // At the limit, and one byte above it.
    for (const size_t size : {size_t(512000), size_t(512001)}) {
        SCOPED_TRACE(size);
        const bool tooLarge = size > 512000;
        Bytes padded = document;
        padded.resize(size, '\n');
        FilePlan plan;
        plan.tracks.push_back(test::demux::Subtitle(TRACK));
        plan.fragments.push_back(FragmentPlan(TRACK, {padded}));
        const SubtitleRun r = Run(plan);
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        EXPECT_EQ(Count(r.findings, "SUBT.42"), size_t(tooLarge));
        const bool analyzed = r.run.out.find("Analyzing subtitle file ") != std::string::npos;
        EXPECT_EQ(analyzed, !tooLarge) << r.run.out;
        EXPECT_EQ(Count(r.findings, "SUBT.87"), !tooLarge ? 1u : 0u);
    }
}

// A track of documents of ten seconds each, one per fragment, each showing
// a line in its own span; `declarations` more namespace declarations on the
// root of the document.
const uint32_t TICKS_PER_SECOND = 1000;
const uint32_t DOCUMENT_SECONDS = 10;

Bytes SpanDocument(size_t index, size_t declarations)
{
    std::string more;
    for (size_t i = 0; i < declarations; ++i)
        more += " xmlns:n" + std::to_string(i) + "=\"urn:n:" + std::to_string(i) + "\"";
    const size_t begin = index * DOCUMENT_SECONDS + 1;
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"" + URI::TT() + "\"" + more +
                             "><body><p begin=\"" + std::to_string(begin) + "s\" end=\"" + std::to_string(begin + 4) +
                             "s\">line</p></body></tt>\n";
    return Bytes(text.begin(), text.end());
}

// A document read no further than a bound of the documents (more namespace
// declarations in force than the bound takes) gets its one 'XML ' 37 and no
// check of its content; the track's timing moves on past it as past a
// document read whole, so that each document after it is checked as it is
// after one read whole. With every document stopped, the track file still
// reads its video details (its profile), and the sample entry's namespaces
// are not held against declarations that no document was read for.
TEST_F(ContainerSubtitleTest, ADocumentStoppedAtABoundLeavesTheTrackAsItWas)
{
    const size_t DOCUMENTS = 3;
    const size_t PAST_THE_BOUND = XmlAnalyzer::MAX_NAMESPACE_DECLARATIONS + 44;
    m_Dir.Write("details.xml",
                "<MetadataSubtitleAnalyzer><MediaProfile>HD</MediaProfile><TrackMetadata><Track><Format>Text</Format>"
                "<TickRate>1000</TickRate><VideoTimescale>24000</VideoTimescale>"
                "<VideoNumUnitsInTick>1001</VideoNumUnitsInTick></Track></TrackMetadata></MetadataSubtitleAnalyzer>");
    struct Outcome {
        std::vector<std::string> findings;  // "code detail", the data directory left out, in order
        std::string profile;
    };
    const auto run = [&](const std::set<size_t>& stopped) {
        FilePlan plan;
        plan.tracks.push_back(test::demux::Subtitle(TRACK));
        plan.tracks.back().track.mdhd.timescale = TICKS_PER_SECOND;
        for (size_t k = 0; k < DOCUMENTS; ++k) {
            FragmentPlan f(TRACK, {SpanDocument(k, stopped.count(k) ? PAST_THE_BOUND : 0)});
            f.duration = DOCUMENT_SECONDS * TICKS_PER_SECOND;
            plan.fragments.push_back(f);
        }
        const SubtitleRun r = Run(plan);
        EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        Outcome o;
        const std::string directory = r.subtitles.substr(0, r.subtitles.rfind('/'));
        for (const test::ReportFinding& f : r.findings) {
            std::string line = f.code + " " + f.detail;
            for (size_t at; (at = line.find(directory)) != std::string::npos;)
                line.replace(at, directory.size(), "@");
            o.findings.push_back(line);
        }
        const std::string report = test::TempDir::Read(r.report);
        const size_t open = report.find("<Profile>");
        if (open != std::string::npos)
            o.profile = report.substr(open + 9, report.find('<', open + 9) - open - 9);
        return o;
    };
    const auto document = [](size_t k) { return "/track10000-frag" + std::to_string(k) + "-sample1-subs0.ttml"; };

    const Outcome whole = run({});
    EXPECT_EQ(whole.profile, "cfhd");
    for (const std::set<size_t>& stopped : std::vector<std::set<size_t>>{{0}, {1}, {0, 1, 2}}) {
        SCOPED_TRACE(::testing::PrintToString(stopped));
        // What the track read whole finds, but of the documents stopped,
        // and one 'XML ' 37 for each of those.
        std::vector<std::string> expected;
        for (const std::string& finding : whole.findings) {
            bool ofStopped = false;
            for (size_t k : stopped)
                ofStopped = ofStopped || finding.find(document(k)) != std::string::npos;
            if (!ofStopped)
                expected.push_back(finding);
        }
        const Outcome o = run(stopped);
        std::vector<std::string> found;
        size_t bounds = 0;
        for (const std::string& finding : o.findings) {
            if (finding.compare(0, 7, "XML .37") == 0) {
                ++bounds;
                EXPECT_NE(finding.find("namespace"), std::string::npos) << finding;
            } else {
                found.push_back(finding);
            }
        }
        EXPECT_EQ(bounds, stopped.size());
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        EXPECT_EQ(o.profile, "cfhd");
    }
}

// The room that the extracted subtitle samples of a run take, and the
// block that each of their files is counted in.
const uint64_t COPY_ROOM = uint64_t(64) << 20;
const uint64_t COPY_BLOCK = 4096;

uint64_t Blocks(uint64_t size)
{
    return (size + COPY_BLOCK - 1) / COPY_BLOCK * COPY_BLOCK;
}

// A subtitle track file of `fragments` fragments that all name one sample,
// the document and then the image: each fragment writes a copy of it.
Bytes SharedSampleTrack(const Bytes& document, const Bytes& image, uint32_t fragments)
{
    FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(TRACK));
    test::ByteWriter w;
    w.Bytes(test::demux::BuildFile(plan));
    const uint64_t shared = w.Size() + 8;
    w.Box("mdat", [&] { w.Bytes(test::demux::Join({document, image})); });
    for (uint32_t n = 0; n < fragments; ++n) {
        test::FragmentFields f;
        f.sequenceNumber = n + 1;
        f.trackId = TRACK;
        f.tfhdFlags = 0x000001;  // the base data offset: the one sample's
        f.baseDataOffset = shared;
        f.run = test::RunOf(1, 24000, uint32_t(document.size() + image.size()), 0x000300);
        f.more = Subs({{uint32_t(document.size()), uint32_t(image.size())}});
        f.writeMdat = false;
        test::WriteFragment(w, f);
    }
    return w.Vector();
}

// The extracted samples of a file take at most as much room on disk as the
// input, and 64 MiB more, each file counted at its size rounded up to a
// block of 4 KiB: fragments that all name one sample of a 4 MiB image
// would write it over and over (a file of 64 MB of fragments, terabytes).
// Past that room one info says from which sample on the samples are not
// written, and every sample is still verified as those written are.
TEST_F(ContainerSubtitleTest, SamplesPastTheRoomForTheirCopiesAreVerifiedAndNotWritten)
{
    const uint32_t FRAGMENTS = 20;
    const Bytes document = DocumentBytes("shared");
    const Bytes image = test::demux::Pattern(7, size_t(4) << 20);
    const Bytes file = SharedSampleTrack(document, image, FRAGMENTS);
    const std::string input = m_Dir.Write("track.uvt", file);
    const std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    const test::ProcessResult run = test::RunVerifier(
        {"-n", "-u", "-f", "details.xml", "-s", m_Dir.Path(), "-m", m_Dir.File("schemas"), "-o", out, input},
        m_Dir.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string data;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        data = entry.path().string();
    const std::vector<test::ReportFinding> findings =
        test::ReportFindings(test::TempDir::Read(data + "/VerifierReport_track.xml"));

    // The samples that the room holds, whole, in their order: the document
    // takes a block of its own, where its bytes alone would let one more in.
    const uint64_t perSample = Blocks(document.size()) + Blocks(image.size());
    const uint64_t allowed = file.size() + COPY_ROOM;
    const uint32_t written = uint32_t(allowed / perSample);
    ASSERT_LT(written, FRAGMENTS);
    ASSERT_GT(allowed / (document.size() + image.size()), written);
    uint64_t files = 0;
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data + "/subtitles")) {
        ++files;
        bytes += entry.file_size();
    }
    EXPECT_EQ(files, 2u * written);
    EXPECT_EQ(bytes, written * (document.size() + image.size()));
    for (uint32_t n = 0; n < FRAGMENTS; ++n) {
        const std::string name = data + "/subtitles/track10000-frag" + std::to_string(n) + "-sample1-subs";
        EXPECT_EQ(std::filesystem::exists(name + "0.ttml"), n < written) << n;
        EXPECT_EQ(std::filesystem::exists(name + "1.png"), n < written) << n;
    }
    std::vector<std::string> stopped;
    for (const test::ReportFinding& f : findings) {
        if (f.code == "SUBT.105")
            stopped.push_back(f.detail);
    }
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].find(data + "/subtitles/track10000-frag" + std::to_string(written) + "-sample1-subs0.ttml "
                              "and the samples after it are verified but not written"),
              0u)
        << stopped[0];
    // Every sample verified, the document and its image, written or not.
    size_t analyzed = 0;
    for (size_t at = 0; (at = run.out.find("Analyzing subtitle file ", at)) != std::string::npos; ++at)
        ++analyzed;
    EXPECT_EQ(analyzed, FRAGMENTS);
    EXPECT_EQ(Count(findings, "SUBT.43"), FRAGMENTS);
    EXPECT_EQ(Count(findings, "SUBT.87"), FRAGMENTS);
    EXPECT_GE(Count(findings, "FILE.60"), FRAGMENTS);
    EXPECT_EQ(Count(findings, "FILE.60") % FRAGMENTS, 0u);
}

// The files of a presentation share the room of the run, which grows with
// each file's size: two subtitle files whose samples would each fit the room
// of a file alone write no more than that of the run, and the one stopped
// says so once.
TEST_F(ContainerSubtitleTest, TheFilesOfAPresentationShareTheRoomForTheirCopies)
{
    const uint32_t FRAGMENTS = 10;
    const Bytes document = DocumentBytes("shared");
    const Bytes image = test::demux::Pattern(7, size_t(4) << 20);
    const Bytes file = SharedSampleTrack(document, image, FRAGMENTS);
    const uint64_t perSample = Blocks(document.size()) + Blocks(image.size());
    ASSERT_LE(FRAGMENTS * perSample, COPY_ROOM + file.size());
    const uint64_t written = (COPY_ROOM + 2 * file.size()) / perSample;
    ASSERT_LT(written, 2 * FRAGMENTS);
    // Both kinds of schema in one folder, as the presentation tests hold them.
    test::WriteMpdSchemas(m_Dir.File("schemas"));
    test::WriteTimedTextSchemas(m_Dir.File("schemas"));
    m_Dir.Write("one.uvt", file);
    m_Dir.Write("two.uvt", file);
    std::string sets;
    for (const char* name : {"one", "two"}) {
        sets += std::string("<AdaptationSet id=\"") + (name[0] == 'o' ? "1" : "2") +
                "\" contentType=\"text\"><Representation id=\"" + name +
                "\" bandwidth=\"1000\" codecs=\"cfft\"><BaseURL>" + name +
                ".uvt</BaseURL><SegmentBase/></Representation></AdaptationSet>";
    }
    const std::string mpd = m_Dir.Write(
        "stream.mpd", test::MpdDocument("type=\"static\" mediaPresentationDuration=\"PT1S\" "
                                        "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"",
                                        "<Period id=\"p\" duration=\"PT1S\">" + sets + "</Period>"));
    const std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    const test::ProcessResult run =
        test::RunVerifier({"-n", "-q", "-u", "-m", m_Dir.File("schemas"), "-o", out, mpd}, m_Dir.Path());
    size_t analyzed = 0;
    for (size_t at = 0; (at = run.out.find("Analyzing subtitle file ", at)) != std::string::npos; ++at)
        ++analyzed;
    ASSERT_EQ(analyzed, 2 * FRAGMENTS) << run.out << run.err;
    uint64_t files = 0;
    size_t stopped = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name.find("-subs") != std::string::npos)
            ++files;
        if (name.compare(0, 14, "VerifierReport") == 0)
            stopped += Count(test::ReportFindings(test::TempDir::Read(entry.path().string())), "SUBT.105");
    }
    EXPECT_EQ(files, 2 * written);
    EXPECT_EQ(stopped, 1u);
}

}  // namespace

namespace {

// Whether the main thread of process `pid` waits in a write to its standard output.
bool WaitsToWriteItsConsole(pid_t pid)
{
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string descriptor;
    call >> number >> descriptor;
    return number == SYS_write && descriptor == "0x1";
}

// A document cut from an input that another process cuts short under the
// run: every document written before the cut is the track's sample, the
// first one read after it is not committed, and the run ends with the one
// message for an input that changed. None of the documents stays: they are
// copies of an input that no report vouches for; nor does the directory
// made for them. The console, left unread,
// holds the run between two documents; a long output path makes each
// document's line long enough that the console is full after some of them.
TEST_F(ContainerSubtitleTest, AnInputCutAfterSomeDocumentsKeepsNoneOfThem)
{
    const int documents = 40;
    FilePlan plan;
    plan.tracks.push_back(test::demux::Subtitle(TRACK));
    std::vector<Bytes> written;
    for (int k = 0; k < documents; ++k) {
        written.push_back(DocumentBytes("document" + std::to_string(k) + std::string(600, 'x')));
        plan.fragments.push_back(FragmentPlan(TRACK, {written.back()}));
    }
    const Bytes bytes = test::demux::BuildFile(plan);
    const std::string input = m_Dir.Write("track.uvt", bytes);
    std::string out = m_Dir.File("out");
    ::mkdir(out.c_str(), 0777);
    for (int level = 0; level < 12; ++level) {
        out += "/" + std::string(240, char('a' + level));
        ASSERT_EQ(::mkdir(out.c_str(), 0777), 0) << out.size();
    }
    test::ChildProcess verifier(NIVORA_EXECUTABLE,
                                {"-n", "-u", "-f", "details.xml", "-s", m_Dir.Path(), "-m", m_Dir.File("schemas"),
                                 "-o", out, input},
                                m_Dir.Path());
    // A line does not go into a pipe that has less room than it needs: the
    // run stands still in that write once the console is nearly full.
    ASSERT_TRUE(verifier.WaitForUnreadOutput(verifier.OutputCapacity() / 2)) << verifier.Finish().err;
    while (!WaitsToWriteItsConsole(verifier.Pid())) {
        ASSERT_FALSE(verifier.Ended()) << "the run never waited for its console";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Where the run stands: the documents committed so far.
    std::string subtitles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.path().filename() == "subtitles")
            subtitles = entry.path().string();
    }
    ASSERT_FALSE(subtitles.empty());
    const auto documentPath = [&](int k) {
        return subtitles + "/track10000-frag" + std::to_string(k) + "-sample1-subs0.ttml";
    };
    int extracted = 0;
    while (extracted < documents && ::access(documentPath(extracted).c_str(), F_OK) == 0)
        ++extracted;
    ASSERT_GT(extracted, 0);
    ASSERT_LT(extracted, documents);
    for (int k = 0; k < extracted; ++k) {
        const Bytes& document = written[size_t(k)];
        EXPECT_EQ(test::TempDir::Read(documentPath(k)), std::string(document.begin(), document.end())) << k;
    }
    // The input now ends where the next document begins.
    const Bytes& next = written[size_t(extracted)];
    const auto at = std::search(bytes.begin(), bytes.end(), next.begin(), next.end());
    ASSERT_NE(at, bytes.end());
    ASSERT_EQ(::truncate(input.c_str(), off_t(at - bytes.begin())), 0);

    const test::ProcessResult run = verifier.Finish();
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_NE(run.err.find("Input file changed during the analysis: " + input + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos);
    // Nor does the directory made for them, left empty.
    std::vector<std::string> left;
    if (std::filesystem::exists(subtitles)) {
        for (const auto& entry : std::filesystem::directory_iterator(subtitles))
            left.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(left.empty()) << left.front() << " and " << left.size() - 1 << " others, of " << documents;
    EXPECT_FALSE(std::filesystem::exists(subtitles));
}

}  // namespace
