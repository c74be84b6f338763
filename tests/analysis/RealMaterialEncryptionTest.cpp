// Decryption on real material: a common packager writes clear single-track
// fragmented files and their CENC twins from one short encoded clip; the
// track files demultiplexed from the encrypted twin with its key must be
// those of the clear file, byte for byte. A common encoder's own CENC output,
// which carries no per-fragment encryption data, must be reported as not
// decryptable instead of being written as garbage.
//
// The packager is a test tool: NIVORA_PACKAGER names it, else it is looked
// for where tools/setup test installs it (build/tools under the source tree).

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Ffmpeg.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/Packager.h"
#include "support/VerifierOutput.h"

namespace {

const char* const KEY_ID = "0123456789ABCDEF0123456789ABCDEF";
const char* const KEY = "FEDCBA9876543210FEDCBA9876543210";

// The one track file the verifier wrote into `dir` ("" when not exactly one).
std::string OnlyTrackFile(const std::string& dir)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("track-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".dat")
            found.push_back(entry.path().string());
    }
    return found.size() == 1 ? found[0] : std::string();
}

// Verifies `input` with demultiplexing into a directory of its own, which
// the track files go into directly; the extra arguments come before the input.
test::ProcessResult Demux(const test::TempDir& dir, const std::string& input, const std::string& outName,
                          const std::vector<std::string>& extra = {})
{
    const std::string config = dir.Write("demux.config", "skip_subdirectory=1\n");
    const std::string out = dir.File(outName);
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"-c", config, "-x", "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(input);
    return test::RunVerifier(args, dir.Path());
}

class RealMaterialEncryption : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Dir = new test::TempDir();
        if (test::FfmpegPath().empty())
            return;
        // Two seconds of H.264 and AAC, one key frame a second.
        s_Source = s_Dir->File("source.mp4");
        if (!test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=192x108:rate=24", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-g", "24", "-c:a",
                           "aac", "-b:a", "64k", "-f", "mp4"},
                          s_Source))
            s_Source.clear();
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }

    // Packages one stream of the source into a clear file and its CENC twin.
    bool Package(const std::string& stream, const std::string& extension, std::string& clear, std::string& encrypted)
    {
        clear = s_Dir->File("clear_" + stream + "." + extension);
        encrypted = s_Dir->File("cenc_" + stream + "." + extension);
        const std::string in = "in=" + s_Source + ",stream=" + stream + ",format=mp4,output=";
        const test::ProcessResult plain = test::RunProgram(test::PackagerPath(), {"--quiet", in + clear});
        const test::ProcessResult cenc = test::RunProgram(
            test::PackagerPath(), {"--quiet", in + encrypted, "--enable_raw_key_encryption", "--protection_scheme", "cenc",
                             "--clear_lead", "0", "--keys",
                             std::string("label=:key_id=") + KEY_ID + ":key=" + KEY});
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(cenc.status, 0) << cenc.err;
        return plain.status == 0 && cenc.status == 0;
    }

    void ExpectDecryptsToTheClearTrack(const std::string& stream, const std::string& extension)
    {
        SKIP_WITHOUT_FFMPEG();
        SKIP_WITHOUT_PACKAGER();
        ASSERT_FALSE(s_Source.empty()) << "ffmpeg could not make the source clip";
        std::string clear, encrypted;
        ASSERT_TRUE(Package(stream, extension, clear, encrypted));

        const test::ProcessResult plain = Demux(*s_Dir, clear, "out_clear_" + stream);
        const test::ProcessResult cenc =
            Demux(*s_Dir, encrypted, "out_cenc_" + stream, {"-k", std::string(KEY_ID) + ":" + KEY});
        ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
        ASSERT_EQ(cenc.status, 0) << cenc.out << cenc.err;
        EXPECT_NE(cenc.out.find(std::string("Using key **redacted** (KID: ") + KEY_ID + ")"), std::string::npos)
            << cenc.out;
        EXPECT_EQ(cenc.out.find(KEY), std::string::npos);

        const std::string clearTrack = OnlyTrackFile(s_Dir->File("out_clear_" + stream));
        const std::string decryptedTrack = OnlyTrackFile(s_Dir->File("out_cenc_" + stream));
        ASSERT_FALSE(clearTrack.empty()) << plain.out;
        ASSERT_FALSE(decryptedTrack.empty()) << cenc.out;
        const std::string expected = test::TempDir::Read(clearTrack);
        const std::string decrypted = test::TempDir::Read(decryptedTrack);
        EXPECT_GT(expected.size(), 1000u);
        EXPECT_TRUE(decrypted == expected) << "the decrypted track differs from the clear one ("
                                           << decrypted.size() << " and " << expected.size() << " bytes)";
        // The stored samples are not clear ones, so the comparison means
        // something: the end of the last sample is found clear only once decrypted.
        EXPECT_EQ(test::TempDir::Read(encrypted).find(expected.substr(expected.size() - 80, 64)), std::string::npos);
    }

    static test::TempDir* s_Dir;
    static std::string s_Source;
};

test::TempDir* RealMaterialEncryption::s_Dir = nullptr;
std::string RealMaterialEncryption::s_Source;

TEST_F(RealMaterialEncryption, VideoWithSubsampleEncryptionDecryptsToTheClearTrack)
{
    ExpectDecryptsToTheClearTrack("video", "uvv");
}

// The video stream checks read the decrypted samples: they find in them
// what they find in the clear twin, at the same track file offsets.
TEST_F(RealMaterialEncryption, DecryptedVideoGivesTheStreamFindingsOfItsClearTwin)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    ASSERT_FALSE(s_Source.empty());
    std::string clear, encrypted;
    ASSERT_TRUE(Package("video", "uvv", clear, encrypted));
    ASSERT_EQ(Demux(*s_Dir, clear, "out_stream_clear").status, 0);
    ASSERT_EQ(Demux(*s_Dir, encrypted, "out_stream_cenc", {"-k", std::string(KEY_ID) + ":" + KEY}).status, 0);

    // "code@offset: detail", the track file named the same for both; a
    // 'trik' finding names its track fragment in the input file, where the
    // encrypted file has more boxes.
    const auto streamFindings = [&](const std::string& out, const std::string& input) {
        const std::string base = input.substr(input.rfind('/') + 1, input.rfind('.') - input.rfind('/') - 1);
        std::vector<std::string> texts;
        for (const test::ReportFinding& f :
             test::ReportFindings(test::TempDir::Read(s_Dir->File(out) + "/VerifierReport_" + base + ".xml"))) {
            // The stream's findings name the track file; the avcC record's
            // name the input file, which differs.
            if (f.detail.find("File: track-") == std::string::npos)
                continue;
            std::string detail = f.detail;
            const size_t name = detail.find("track-1-encv.dat");
            if (name != std::string::npos)
                detail.replace(name, 16, "track-1-avc1.dat");
            const std::string offset = f.code == "trik.2" ? "traf" : std::to_string(f.offset);
            texts.push_back(f.code + "@" + offset + ": " + detail);
        }
        return texts;
    };
    const std::vector<std::string> expected = streamFindings("out_stream_clear", clear);
    EXPECT_FALSE(expected.empty()) << "the packager's stream has no delimiters: the checks must say so";
    const std::vector<std::string> found = streamFindings("out_stream_cenc", encrypted);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], expected[i]) << "finding " << i;
}

TEST_F(RealMaterialEncryption, AudioWithWholeSampleEncryptionDecryptsToTheClearTrack)
{
    ExpectDecryptsToTheClearTrack("audio", "uva");
}

TEST_F(RealMaterialEncryption, EncryptedTrackWithoutItsKeyIsNotWritten)
{
    SKIP_WITHOUT_FFMPEG();
    SKIP_WITHOUT_PACKAGER();
    ASSERT_FALSE(s_Source.empty());
    std::string clear, encrypted;
    ASSERT_TRUE(Package("audio", "uva", clear, encrypted));
    const test::ProcessResult run = Demux(*s_Dir, encrypted, "out_nokey");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("No decryption key found"), std::string::npos) << run.out;
    EXPECT_EQ(OnlyTrackFile(s_Dir->File("out_nokey")), "");
}

// ffmpeg's fragmented CENC output keeps empty encryption boxes in the sample
// table and none in the fragments: there is nothing to decrypt the samples
// with, and the verifier says so instead of writing them as if clear.
TEST_F(RealMaterialEncryption, EncoderCencWithoutFragmentEncryptionDataIsReported)
{
    SKIP_WITHOUT_FFMPEG();
    ASSERT_FALSE(s_Source.empty());
    const std::string encrypted = s_Dir->File("ffmpeg_cenc.uvv");
    ASSERT_TRUE(test::Ffmpeg({"-i", s_Source, "-map", "0:v", "-c", "copy", "-encryption_scheme", "cenc-aes-ctr",
                              "-encryption_key", KEY, "-encryption_kid", KEY_ID, "-movflags",
                              "+frag_keyframe+empty_moov+default_base_moof", "-f", "mp4"},
                             encrypted));
    const test::ProcessResult run = Demux(*s_Dir, encrypted, "out_ffmpeg", {"-k", std::string(KEY_ID) + ":" + KEY});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Failed to find [senc] box under [traf] box"), std::string::npos) << run.out;
    const std::string track = OnlyTrackFile(s_Dir->File("out_ffmpeg"));
    ASSERT_FALSE(track.empty()) << run.out;
    EXPECT_EQ(test::TempDir::Read(track), "") << "no sample may be written undecrypted";
}

}  // namespace
