// H.264 pictures as x264 through ffmpeg writes them, end to end with
// demultiplexing: standard-definition pictures shown 16:9 through their
// sample aspect ratio, whose track width ffmpeg writes as the shown width in
// 16.16 (1024, and 853 1/3 cut to 16 fraction bits), and pictures coded in
// several slices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Ffmpeg.h"
#include "support/FileBoxes.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"
#include "support/VideoMaterial.h"

namespace {

using test::Join;

std::vector<std::string> X264(const std::vector<std::string>& more)
{
    return Join(Join({"-c:v", "libx264", "-preset", "ultrafast", "-g", "12"}, more), test::FragmentedMp4());
}

class RealMaterialAvcPictures : public testing::Test {
protected:
    // A few pictures of each, made once for the suite.
    static void SetUpTestSuite()
    {
        if (test::FfmpegPath().empty())
            return;
        s_Dir = new test::TempDir;
        s_Encoded =
            test::EncodeOutputs({"-t", "0.2", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25"},
                                {{File("pal-16x9.uvv"), X264({"-vf", "setsar=64/45"})}}) &&
            test::EncodeOutputs({"-t", "0.2", "-f", "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001"},
                                {{File("ntsc-16x9.uvv"), X264({"-vf", "setsar=32/27"})}}) &&
            test::EncodeOutputs({"-t", "1", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24"},
                                {{File("slices.uvv"), X264({"-x264-params", "slices=4"})}});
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
    static test::VerifierOutput Verify(const std::string& input)
    {
        static int runs = 0;
        return test::RunVerifierOn(input, File("out" + std::to_string(++runs)), {"-x"});
    }

    static test::TempDir* s_Dir;
    static bool s_Encoded;
};

test::TempDir* RealMaterialAvcPictures::s_Dir = nullptr;
bool RealMaterialAvcPictures::s_Encoded = false;

// The track header's width, 16.16, as the file holds it.
uint32_t TrackWidth(const std::string& file)
{
    const std::string bytes = test::TempDir::Read(file);
    const auto tkhd = test::BoxesAt(test::WalkBoxes(bytes), "moov.trak.tkhd");
    if (tkhd.size() != 1)
        return 0;
    return test::Be32(bytes, tkhd[0].offset + tkhd[0].size - 8);  // width and height end the box
}

TEST_F(RealMaterialAvcPictures, AnamorphicStandardDefinitionFitsItsTrack)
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
            for (const test::ReportFinding* f : test::FindingsWithCode(out, code))
                ADD_FAILURE() << f->code << " " << f->detail;
    }
}

// The file has no 'trik' box: one finding for each IDR picture, not one for
// each of its four slices.
TEST_F(RealMaterialAvcPictures, OneTrickPlayFindingPerIdrPictureOfFourSlices)
{
    size_t keyFrames = 0;
    for (const auto& packet : test::ProbePackets(File("slices.uvv")))
        if (packet.at("flags").find('K') != std::string::npos)
            ++keyFrames;
    ASSERT_EQ(keyFrames, 2u);  // 24 pictures, one IDR picture every 12

    const test::VerifierOutput out = Verify(File("slices.uvv"));
    ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    const auto trik = test::FindingsWithCode(out, "trik.2");
    ASSERT_EQ(trik.size(), keyFrames);
    for (const test::ReportFinding* f : trik)
        EXPECT_EQ(f->detail, "AVC validation error: File: track-1-avc1.dat Message: Unable to find [trik] box");
}

}  // namespace
