// The HEVC stream checks on H.265 made by a common encoder (x265 through
// ffmpeg, which writes 'hev1' with the parameter sets in hvcC only), end to
// end with demultiplexing: the hvcC record in the box map, the delimiter
// findings, the HRD model and its CPB trace files on a VBV-compliant stream,
// Main 10, a level too low for the picture rate, the trace scripts rendered
// by gnuplot, and the frame rate of x264 and x265 tracks.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/FileProperties.h"
#include "support/Ffmpeg.h"
#include "support/FileSystemFaults.h"
#include "support/ParsedFile.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"
#include "support/VideoMaterial.h"
#include "video/VideoFrameRateCalculator.h"

namespace {

using Texts = std::vector<std::string>;

using test::Join;

const char* const TRACE_FILES[] = {"cpb_time_series-0.plt", "cpb_decoding_series-0.plt", "cpb_time_series-0.csv",
                                   "cpb_decoding_series-0.csv", "cpb_rates-0.csv"};

std::vector<std::string> X265(const std::string& params, const std::vector<std::string>& more = {})
{
    return Join(Join({"-c:v", "libx265", "-x265-params", "log-level=none" + params}, more),
                Join({"-tag:v", "hev1"}, test::FragmentedMp4()));
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class RealMaterialHevc : public testing::Test {
protected:
    // One second of 320x240 at 24000/1001 pictures a second, and half a
    // second at 60 whose level is rewritten to 2, too low for that rate.
    static void SetUpTestSuite()
    {
        if (test::FfmpegPath().empty())
            return;
        s_Dir = new test::TempDir;
        const std::string hrd = ":aud=1:hrd=1:vbv-maxrate=5000:vbv-bufsize=5000";
        s_Encoded =
            test::EncodeOutputs({"-t", "1", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24000/1001"},
                   {{File("default.uvv"), X265("")},
                    {File("hrd.uvv"), X265(hrd)},
                    {File("main10.uvv"), X265(hrd, {"-pix_fmt", "yuv420p10le"})},
                    {File("avc.uvv"), Join({"-c:v", "libx264"}, test::FragmentedMp4())}}) &&
            test::EncodeOutputs({"-t", "0.5", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=60"},
                   {{File("level2.uvv"), X265(":aud=1:hrd=1:vbv-maxrate=1000:vbv-bufsize=1000",
                                              {"-bsf:v", "hevc_metadata=level=2"})}});
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override
    {
        SKIP_WITHOUT_FFMPEG();
        ASSERT_TRUE(s_Encoded) << "ffmpeg could not make the H.265 material";
    }

    static std::string File(const std::string& name) { return s_Dir->File(name); }

    static test::VerifierOutput Verify(const std::string& input, const std::vector<std::string>& options = {})
    {
        static int runs = 0;
        return test::RunVerifierOn(input, File("out" + std::to_string(++runs)), Join({"-x"}, options));
    }

    static test::TempDir* s_Dir;
    static bool s_Encoded;
};

test::TempDir* RealMaterialHevc::s_Dir = nullptr;
bool RealMaterialHevc::s_Encoded = false;

std::vector<const test::ReportFinding*> WithCode(const test::VerifierOutput& out, const std::string& code)
{
    return test::FindingsWithCode(out, code);
}

size_t CountWith(const test::VerifierOutput& out, const std::string& code, const std::string& text)
{
    size_t n = 0;
    for (const test::ReportFinding* f : WithCode(out, code))
        n += f->detail.find(text) != std::string::npos;
    return n;
}

// The codes of the video stream findings (HEVC, HRDE, HDCR, hvcC), each once.
std::set<std::string> StreamCodes(const test::VerifierOutput& out)
{
    std::set<std::string> codes;
    for (const test::ReportFinding& f : out.findings)
        for (const char* source : {"HEVC.", "HRDE.", "HDCR.", "hvcC."})
            if (f.code.rfind(source, 0) == 0)
                codes.insert(f.code);
    return codes;
}

size_t Samples(const std::string& file)
{
    return test::ProbePackets(file).size();
}

TEST_F(RealMaterialHevc, DefaultEncode)
{
    const test::VerifierOutput out = Verify(File("default.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;

    // The record with its arrays: VPS, SPS and PPS (and x265's SEI).
    const test::MapNode* hvcC = out.boxMap.FindBox("hvcC");
    ASSERT_NE(hvcC, nullptr);
    const test::MapNode* record = hvcC->List("hevcDecoderConfigRecord");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Item("configurationVersion"), "1");
    const test::MapNode* arrays = record->List("NAL_unit_arrays");
    ASSERT_NE(arrays, nullptr);
    std::vector<std::string> types;
    for (int i = 0; i < 3; ++i) {
        const test::MapNode* array = arrays->List("NAL_array[" + std::to_string(i) + "]");
        ASSERT_NE(array, nullptr);
        types.push_back(array->Item("NAL_unit_type"));
    }
    EXPECT_EQ(types, (Texts{"32", "33", "34"}));

    // No delimiter in any sample; the SPS has no HRD parameters, so the
    // model does not run: one notice, and no trace file.
    const size_t samples = Samples(File("default.uvv"));
    ASSERT_EQ(samples, 24u);
    const auto delimiters = WithCode(out, "HEVC.15");
    ASSERT_EQ(delimiters.size(), samples);
    for (size_t i = 0; i < samples; ++i)
        EXPECT_NE(delimiters[i]->detail.find("Access Unit Delimiter NAL not found (current AU #" + std::to_string(i) +
                                             ")"),
                  std::string::npos)
            << delimiters[i]->detail;
    EXPECT_EQ(CountWith(out, "HEVC.11", "vui_hrd_parameters_present_flag"), 1u);
    EXPECT_EQ(WithCode(out, "HRDE.2").size(), 1u);
    EXPECT_EQ(StreamCodes(out), (std::set<std::string>{"HEVC.11", "HEVC.15", "HEVC.21", "HRDE.2"}));
    for (const char* name : TRACE_FILES)
        EXPECT_NE(::access((out.dataDirectory + "/" + name).c_str(), F_OK), 0) << name;
}

TEST_F(RealMaterialHevc, HrdModelRunsFromTheFirstAccessUnit)
{
    const test::VerifierOutput out = Verify(File("hrd.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    // ffmpeg moves the first delimiter into the record with the parameter
    // sets: only access unit 0 has none. The stream keeps its VBV: no CPB
    // overflow or underflow, no unknown parameter set.
    const auto delimiters = WithCode(out, "HEVC.15");
    ASSERT_EQ(delimiters.size(), 1u);
    EXPECT_NE(delimiters[0]->detail.find("(current AU #0)"), std::string::npos);
    EXPECT_EQ(StreamCodes(out), (std::set<std::string>{"HEVC.11", "HEVC.15", "HEVC.21"}));

    for (const char* name : TRACE_FILES)
        EXPECT_EQ(::access((out.dataDirectory + "/" + name).c_str(), R_OK), 0) << name;
    const Texts decoding = Lines(test::TempDir::Read(out.dataDirectory + "/cpb_decoding_series-0.csv"));
    ASSERT_EQ(decoding.size(), Samples(File("hrd.uvv")) + 1);
    EXPECT_EQ(decoding[0], "AU,Type,AuInitialArrivalTime(s),AuFinalArrivalTime(s),AuCpbRemovalTime(s),AU Size(b),"
                           "CpbFill(b)");
    EXPECT_EQ(decoding[1].rfind("0,I,0,", 0), 0u) << decoding[1];
    const Texts series = Lines(test::TempDir::Read(out.dataDirectory + "/cpb_time_series-0.csv"));
    ASSERT_FALSE(series.empty());
    EXPECT_EQ(series[0], "Time(s),CPB Size(b),AU CPB Count,AU,DataPoint");
    const Texts rates = Lines(test::TempDir::Read(out.dataDirectory + "/cpb_rates-0.csv"));
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0], "Max CPB Size(b),CPB Size(b),BitRate(b/s)");
}

// A trace is written under a name of its own and takes its name when whole:
// whatever stood at the name (here a link to a device that is always full)
// gives way to the whole trace, never written through, and the run goes on
// as ever.
TEST_F(RealMaterialHevc, ATraceTakesItsNameOnlyWhenWhole)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    const std::string out = File("full-traces");
    ::mkdir(out.c_str(), 0777);
    const std::string config = s_Dir->Write("skip.config", std::string("skip_subdirectory=true\n"));
    const std::string trace = out + "/cpb_time_series-0.csv";
    ASSERT_EQ(::symlink("/dev/full", trace.c_str()), 0);
    const test::ProcessResult run = test::RunVerifier({"-c", config, "-x", "-o", out, File("hrd.uvv")});
    EXPECT_EQ(run.status, 0) << run.err;
    // Where the trace never took its name the link stands, and a read of it
    // would never end.
    ASSERT_FALSE(std::filesystem::is_symlink(trace));
    const Texts series = Lines(test::TempDir::Read(trace));
    ASSERT_GT(series.size(), 1u);
    EXPECT_EQ(series[0], "Time(s),CPB Size(b),AU CPB Count,AU,DataPoint");
    for (const char* name : TRACE_FILES)
        EXPECT_EQ(::access((out + "/" + name).c_str(), R_OK), 0) << name;
}

// Each write of a run with -x on a stream with HRD parameters fails in
// turn, as on a full disk, the closes of the files too (but those of the
// spools after the report, which have nothing more to give): the run ends
// with 255 and one line that names the file, and leaves nothing cut short,
// no trace but one whole as the run that wrote them all wrote it, and no
// temporary name.
TEST_F(RealMaterialHevc, EachWriteThatFailsEndsTheRun)
{
    const std::string config = s_Dir->Write("skip.config", std::string("skip_subdirectory=true\n"));
    auto args = [&](const std::string& out) {
        ::mkdir(out.c_str(), 0777);
        return std::vector<std::string>{"-n", "-c", config, "-x", "-o", out, File("hrd.uvv")};
    };
    const std::string whole = File("writes-whole");
    const std::string log = File("writes.log");
    const test::ProcessResult all = test::RunVerifierWithFaults({"NIVORA_FAULT_WRITE_LOG=" + log}, args(whole));
    ASSERT_EQ(all.status, 0) << all.err;
    for (const char* name : TRACE_FILES)
        ASSERT_EQ(::access((whole + "/" + name).c_str(), R_OK), 0) << name;
    std::vector<test::LoggedWrite> writes = test::ReadWriteLog(log);
    while (!writes.empty() && writes.back().file.rfind("unnamed ", 0) == 0)
        writes.pop_back();
    for (const test::LoggedWrite& write : writes) {
        SCOPED_TRACE("write " + std::to_string(write.number) + " (" + write.call + " of " + write.file + ")");
        const std::string out = File("writes-" + std::to_string(write.number));
        const test::ProcessResult run =
            test::RunVerifierWithFaults({"NIVORA_FAULT_WRITE_NUMBERS=" + std::to_string(write.number)}, args(out));
        EXPECT_EQ(run.status, 255) << run.out << run.err;
        EXPECT_EQ(run.err.rfind("Failure to write output file ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(": No space left on device\n"), std::string::npos) << run.err;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name.rfind(".nivora-", 0), 0u) << entry.path();
            if (name.rfind("cpb_", 0) == 0)
                EXPECT_EQ(test::TempDir::Read(entry.path().string()), test::TempDir::Read(whole + "/" + name))
                    << name;
        }
    }
}

TEST_F(RealMaterialHevc, Main10IsAMain10Stream)
{
    const test::VerifierOutput out = Verify(File("main10.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    EXPECT_EQ(out.boxMap.FindBox("hvcC")->List("hevcDecoderConfigRecord")->Item("general_profile_idc"), "2");
    EXPECT_TRUE(WithCode(out, "HRDE.6").empty());
    EXPECT_EQ(StreamCodes(out), (std::set<std::string>{"HEVC.11", "HEVC.15", "HEVC.21"}));
}

TEST_F(RealMaterialHevc, LevelTooLowForThePictureRate)
{
    const test::VerifierOutput out = Verify(File("level2.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    // 320x240 at 60 pictures a second: 1/60 s between removals, shorter than
    // the 76800 / 3686400 s that level 2 gives a picture of that size.
    const auto limits = WithCode(out, "HRDE.9");
    ASSERT_FALSE(limits.empty());
    EXPECT_NE(limits[0]->detail.find("AuNominalRemovalTime[1] (0.91667) - AuCpbRemovalTime[0] (0.90000) >= "
                                     "Max(PicSizeInSamplesY (76800) / MaxLumaSr (3686400), fR (1/300))"),
              std::string::npos)
        << limits[0]->detail;
}

TEST_F(RealMaterialHevc, TraceScriptsRender)
{
    const std::string gnuplot = "/usr/bin/gnuplot";
    if (::access(gnuplot.c_str(), X_OK) != 0)
        GTEST_SKIP() << "gnuplot is not installed: the trace scripts are not rendered (tools/setup test installs "
                        "gnuplot-nox)";
    const test::VerifierOutput out = Verify(File("hrd.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    for (const char* script : {"cpb_time_series-0", "cpb_decoding_series-0"}) {
        SCOPED_TRACE(script);
        const test::ProcessResult run = test::RunProgram(gnuplot, {std::string(script) + ".plt"}, out.dataDirectory);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string png = test::TempDir::Read(out.dataDirectory + "/" + script + ".png");
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
    }
}

TEST_F(RealMaterialHevc, FrameRateOfX264AndX265Tracks)
{
    for (const char* file : {"avc.uvv", "hrd.uvv"}) {
        SCOPED_TRACE(file);
        const std::string bytes = test::TempDir::Read(File(file));
        test::ParsedFile parsed(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        std::vector<Error> findings;
        ASSERT_TRUE(VideoFrameRateCalculator::SetVideoFrameRate(findings, 1));
        EXPECT_TRUE(findings.empty());
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        EXPECT_EQ(registry.m_FrameRateNumerators.at(1), 24000u);
        EXPECT_EQ(registry.m_FrameRateDenominators.at(1), 1001u);
    }
}

}  // namespace
