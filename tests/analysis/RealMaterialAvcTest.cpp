// The AVC stream checks on H.264 made by a common encoder (x264 through
// ffmpeg), end to end with demultiplexing: the avcC record in the box map,
// the access unit delimiter and 'trik' findings with their track file
// offsets, the HRD model on VBV-compliant streams, the level limits, the
// default model of option -e, the picture size against the track (16:9
// standard-definition pictures too), one 'trik' finding per picture of
// several slices, and no AVC findings at all for files without an AVC track.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/Ffmpeg.h"
#include "support/FileBoxes.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"
#include "support/VideoMaterial.h"

namespace {

using Texts = std::vector<std::string>;

using test::Join;

const std::vector<std::string>& FRAGMENTED = test::FragmentedMp4();

std::vector<std::string> X264(const std::string& params, const std::vector<std::string>& more = {})
{
    std::vector<std::string> args = {"-c:v", "libx264", "-g", "12"};
    if (!params.empty())
        args = Join(args, {"-x264-params", params});
    return Join(Join(args, more), FRAGMENTED);
}

class RealMaterialAvc : public testing::Test {
protected:
    // The encodes of the whole suite, made once: one second of 320x240 at
    // 24 frames a second in two fragments, and a few 1080-line pictures.
    static void SetUpTestSuite()
    {
        if (test::FfmpegPath().empty())
            return;
        s_Dir = new test::TempDir;
        const std::string hrd = "aud=1:nal-hrd=vbr:vbv-maxrate=4000:vbv-bufsize=8000";
        s_Encoded =
            test::EncodeOutputs({"-t", "1", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24"},
                   {{File("default.uvv"), X264("")},
                    {File("aud.uvv"), X264("aud=1")},
                    {File("vbr.uvv"), X264(hrd)},
                    {File("cbr.uvv"), X264("aud=1:nal-hrd=cbr:vbv-maxrate=4000:vbv-bufsize=8000:bitrate=4000")}}) &&
            test::EncodeOutputs({"-t", "0.25", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24"},
                   {{File("hd.uvv"), X264(hrd, {"-preset", "ultrafast"})},
                    {File("level30.uvv"), X264(hrd, {"-preset", "ultrafast", "-level", "3.0"})}}) &&
            test::EncodeOutputs({"-t", "0.08", "-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=24"},
                   {{File("anamorphic.uvv"), X264("aud=1", {"-preset", "ultrafast", "-vf", "setsar=4/3"})}}) &&
            test::EncodeOutputs({"-t", "0.2", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25"},
                   {{File("pal-16x9.uvv"), X264("", {"-preset", "ultrafast", "-vf", "setsar=64/45"})}}) &&
            test::EncodeOutputs({"-t", "0.2", "-f", "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001"},
                   {{File("ntsc-16x9.uvv"), X264("", {"-preset", "ultrafast", "-vf", "setsar=32/27"})}}) &&
            test::EncodeOutputs({"-t", "1", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24"},
                   {{File("slices.uvv"), X264("slices=4", {"-preset", "ultrafast"})}}) &&
            test::EncodeOutputs({"-t", "0.16", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24"},
                   {{File("hevc.uvv"), Join({"-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1"},
                                            FRAGMENTED)}}) &&
            test::EncodeOutputs({"-t", "1", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"},
                   {{File("audio.uva"), Join({"-c:a", "aac"}, FRAGMENTED)}});
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override
    {
        SKIP_WITHOUT_FFMPEG();
        ASSERT_TRUE(s_Encoded) << "ffmpeg could not make the H.264 material";
    }

    static std::string File(const std::string& name) { return s_Dir->File(name); }

    // The verifier with demultiplexing on one of the files.
    static test::VerifierOutput Verify(const std::string& input, const std::vector<std::string>& options = {})
    {
        static int runs = 0;
        return test::RunVerifierOn(input, File("out" + std::to_string(++runs)), Join({"-x"}, options));
    }

    static test::TempDir* s_Dir;
    static bool s_Encoded;
};

test::TempDir* RealMaterialAvc::s_Dir = nullptr;
bool RealMaterialAvc::s_Encoded = false;

std::vector<const test::ReportFinding*> WithCode(const test::VerifierOutput& out, const std::string& code)
{
    return test::FindingsWithCode(out, code);
}

// The codes of the video stream findings (AVCE, AVCD, trik), each once.
std::set<std::string> StreamCodes(const test::VerifierOutput& out)
{
    std::set<std::string> codes;
    for (const test::ReportFinding& f : out.findings)
        if (f.code.rfind("AVCE.", 0) == 0 || f.code.rfind("AVCD.", 0) == 0 || f.code.rfind("trik.", 0) == 0)
            codes.insert(f.code);
    return codes;
}

TEST_F(RealMaterialAvc, DefaultEncodeHasNoDelimitersAndNoTrickPlayBox)
{
    const test::VerifierOutput out = Verify(File("default.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;

    const test::MapNode* avcC = out.boxMap.FindBox("avcC");
    ASSERT_NE(avcC, nullptr);
    const test::MapNode* record = avcC->List("avcDecoderConfigRecord");
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->List("seqParamSet[0]"), nullptr);
    EXPECT_NE(record->List("picParamSet[0]"), nullptr);
    EXPECT_EQ(record->Item("profile_indication"), "100");

    // One delimiter finding per sample, at the sample's first byte in the
    // track file; the samples follow each other in the track file as ffprobe
    // lists the packets.
    std::vector<uint64_t> starts;
    uint64_t position = 0;
    for (const auto& packet : test::ProbePackets(File("default.uvv"))) {
        starts.push_back(position);
        position += std::stoull(packet.at("size"));
    }
    const auto delimiters = WithCode(out, "AVCE.22");
    ASSERT_EQ(delimiters.size(), starts.size());
    for (size_t i = 0; i < delimiters.size(); ++i) {
        EXPECT_EQ(delimiters[i]->offset, starts[i]);
        EXPECT_EQ(delimiters[i]->detail,
                  "AVC validation error: File: track-1-avc1.dat Message: Access Unit Delimiter NAL not found.");
    }
    // An IDR picture starts each of the two fragments; the file has no 'trik'.
    const auto trik = WithCode(out, "trik.2");
    ASSERT_EQ(trik.size(), 2u);
    EXPECT_EQ(trik[0]->detail, "AVC validation error: File: track-1-avc1.dat Message: Unable to find [trik] box");
    EXPECT_TRUE(WithCode(out, "AVCE.1").empty());
    for (const test::ReportFinding& f : out.findings)
        EXPECT_NE(f.code.rfind("AVCD.", 0), 0u) << f.code << " " << f.detail;
}

TEST_F(RealMaterialAvc, DelimitersAndHrdParametersAsX264WritesThem)
{
    struct Case {
        const char* file;
        std::set<std::string> codes;
    };
    // x264 leaves fixed_frame_rate_flag and pic_struct_present_flag at 0
    // (AVCE 20); without HRD parameters the model cannot run (AVCE 30).
    const Case cases[] = {
        {"aud.uvv", {"AVCE.20", "AVCE.30", "trik.2"}},
        {"vbr.uvv", {"AVCE.20", "trik.2"}},
        {"cbr.uvv", {"AVCE.20", "trik.2"}},
        {"hd.uvv", {"AVCE.20", "trik.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const test::VerifierOutput out = Verify(File(c.file));
        ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
        EXPECT_EQ(StreamCodes(out), c.codes);
    }
}

TEST_F(RealMaterialAvc, PicturesTooLargeForTheLevelBreakItsLimits)
{
    const test::VerifierOutput out = Verify(File("level30.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    const auto limits = WithCode(out, "AVCE.34");
    ASSERT_FALSE(limits.empty());
    EXPECT_NE(limits[0]->detail.find("t sub r,n(n) - t sub r(n-1) >= Max(PicSizeInMbs / MaxMBPS, fR)"),
              std::string::npos);
}

// Without HRD parameters the model runs with option -e in SD and HD files.
// A delay of one 90 kHz tick removes the first picture long before it can
// have arrived: the model underflows, which shows that it ran.
TEST_F(RealMaterialAvc, DefaultModelRunsWithOptionEInAnHdFile)
{
    std::string bytes = test::TempDir::Read(File("aud.uvv"));
    // ffmpeg writes no media profile: an 'ainf' of profile "h210" at the
    // end of the movie box makes the file HD.
    const auto moov = test::BoxesAt(test::WalkBoxes(bytes), "moov");
    ASSERT_EQ(moov.size(), 1u);
    std::string ainf;
    ainf += std::string("\0\0\0\0ainf\0\0\0\0h210", 16);
    ainf += "urn:dece:apid:org:dece:test";
    ainf.push_back('\0');
    test::PutBe32(ainf, 0, uint32_t(ainf.size()));
    bytes.insert(moov[0].offset + moov[0].size, ainf);
    test::PutBe32(bytes, moov[0].offset, uint32_t(moov[0].size + ainf.size()));
    const std::string hd = s_Dir->Write("aud-hd.uvv", bytes);

    const test::VerifierOutput withE = Verify(hd, {"-e", "1,0,0"});
    ASSERT_EQ(withE.run.status, 0) << withE.run.out << withE.run.err;
    EXPECT_FALSE(WithCode(withE, "AVCE.33").empty());
    EXPECT_TRUE(WithCode(withE, "AVCE.30").empty());

    // The same in a file of no media profile: no model, no finding of it.
    const test::VerifierOutput noProfile = Verify(File("aud.uvv"), {"-e", "1,0,0"});
    EXPECT_TRUE(WithCode(noProfile, "AVCE.33").empty());
    EXPECT_TRUE(WithCode(noProfile, "AVCE.30").empty());

    // Without -e: one warning from the record's SPS and one from the stream.
    const test::VerifierOutput withoutE = Verify(hd);
    EXPECT_EQ(WithCode(withoutE, "AVCE.30").size(), 2u);
    EXPECT_TRUE(WithCode(withoutE, "AVCE.33").empty());
}

TEST_F(RealMaterialAvc, CroppedPictureAgainstTheTrackHeader)
{
    struct Case {
        const char* name;
        const char* file;
        uint32_t width, height;  // the track header's, 0: as written
        Texts findings;          // AVCE 25 and 36
    };
    // x264 codes 1920x1088 and crops 8 rows. A 1280x720 track holds the
    // 1920x1080 picture sub-sampled by 1.5 both ways, which its square
    // pixels agree with; a 1280x1080 one does not.
    const Case cases[] = {
        {"as written", "hd.uvv", 0, 0, {}},
        {"1280x720 track", "hd.uvv", 1280, 720, {}},
        {"1280x1080 track", "hd.uvv", 1280, 1080,
         {"AVCE.25: AVC validation error: File: hd.uvv Message: Cropped horizontal picture size (1920) does not match "
          "subsampled track width (1280)"}},
        {"1440x1080 with a 4:3 sample aspect ratio", "anamorphic.uvv", 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = test::TempDir::Read(File(c.file));
        const auto tkhd = test::BoxesAt(test::WalkBoxes(bytes), "moov.trak.tkhd");
        ASSERT_EQ(tkhd.size(), 1u);
        if (c.width) {
            const uint64_t size = tkhd[0].offset + tkhd[0].size - 8;  // width and height end the box
            test::PutBe32(bytes, size, c.width << 16);
            test::PutBe32(bytes, size + 4, c.height << 16);
        }
        const test::VerifierOutput out = Verify(s_Dir->Write(std::string("sized-") + c.file, bytes));
        Texts found;
        for (const test::ReportFinding& f : out.findings)
            if (f.code == "AVCE.25" || f.code == "AVCE.36")
                found.push_back(f.code + ": " + f.detail);
        for (std::string& f : found) {
            const size_t name = f.find("sized-");
            if (name != std::string::npos)
                f.erase(name, 6);
        }
        EXPECT_EQ(found, c.findings);
    }
    // The pixel aspect ratio box is recorded as written.
    const test::VerifierOutput out = Verify(File("anamorphic.uvv"));
    const test::MapNode* pasp = out.boxMap.FindBox("pasp");
    ASSERT_NE(pasp, nullptr);
    EXPECT_EQ(pasp->Attribute("horizontal_spacing"), "4");
    EXPECT_EQ(pasp->Attribute("vertical_spacing"), "3");
}

// The track header's width, 16.16, as the file holds it.
uint32_t TrackWidth(const std::string& file)
{
    const std::string bytes = test::TempDir::Read(file);
    const auto tkhd = test::BoxesAt(test::WalkBoxes(bytes), "moov.trak.tkhd");
    if (tkhd.size() != 1)
        return 0;
    return test::Be32(bytes, tkhd[0].offset + tkhd[0].size - 8);  // width and height end the box
}

// Standard-definition pictures shown 16:9 through their sample aspect ratio,
// in a track as wide as the shown picture: ffmpeg writes 1024, and 853 1/3
// cut to 16 fraction bits.
TEST_F(RealMaterialAvc, AnamorphicStandardDefinitionFitsItsTrack)
{
    struct Case {
        const char* file;
        uint32_t trackWidth;  // 16.16
    };
    const Case cases[] = {
        {"pal-16x9.uvv", 1024u << 16},  // 720 x 64/45
        {"ntsc-16x9.uvv", 0x3555555},   // 720 x 32/27 = 853 1/3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(TrackWidth(File(c.file)), c.trackWidth);
        const test::VerifierOutput out = Verify(File(c.file));
        ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
        ASSERT_NE(out.boxMap.FindBox("avcC"), nullptr);
        for (const char* code : {"AVCE.25", "AVCE.36"})
            for (const test::ReportFinding* f : WithCode(out, code))
                ADD_FAILURE() << f->code << " " << f->detail;
    }
}

// The file has no 'trik' box: one finding for each IDR picture, not one for
// each of its four slices.
TEST_F(RealMaterialAvc, OneTrickPlayFindingPerIdrPictureOfFourSlices)
{
    size_t keyFrames = 0;
    for (const auto& packet : test::ProbePackets(File("slices.uvv")))
        if (packet.at("flags").find('K') != std::string::npos)
            ++keyFrames;
    ASSERT_EQ(keyFrames, 2u);  // 24 pictures, one IDR picture every 12

    const test::VerifierOutput out = Verify(File("slices.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    const auto trik = WithCode(out, "trik.2");
    ASSERT_EQ(trik.size(), keyFrames);
    for (const test::ReportFinding* f : trik)
        EXPECT_EQ(f->detail, "AVC validation error: File: track-1-avc1.dat Message: Unable to find [trik] box");
}

TEST_F(RealMaterialAvc, NoAvcTrackNoAvcFindings)
{
    for (const char* file : {"hevc.uvv", "audio.uva"}) {
        SCOPED_TRACE(file);
        const test::VerifierOutput out = Verify(File(file));
        ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
        EXPECT_EQ(StreamCodes(out), std::set<std::string>());
        EXPECT_EQ(out.boxMap.FindBox("avcC"), nullptr);
    }
}

}  // namespace
