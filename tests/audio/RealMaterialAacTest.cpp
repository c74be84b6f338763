// AAC streams made by a common encoder, and HE-AAC streams written here from
// the syntax and first checked with the same tool's decoder, through the
// whole verifier with -x: every sample read to exactly its size, and the
// stream findings on exactly the samples that earn them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/AacRun.h"
#include "support/AacTrackFile.h"
#include "support/AacWriter.h"
#include "support/EncodedFiles.h"
#include "support/Ffmpeg.h"
#include "support/FileBoxes.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

namespace aac = test::aac;
using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

struct EncodedCase {
    const char* name;
    std::vector<std::string> args;  // after the noise source
    uint16_t channelCount;          // written into the entry, as CFF has it (the encoder writes 2)
};

const std::vector<std::string> FRAGMENTED = {"-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov+default_base_moof",
                                             "-frag_duration", "500000"};

std::vector<std::string> Args(std::vector<std::string> args, bool bitexact = true)
{
    args.insert(args.end(), FRAGMENTED.begin(), FRAGMENTED.end());
    if (bitexact)
        args.insert(args.end(), {"-flags:a", "+bitexact"});
    return args;
}

const EncodedCase CASES[] = {
    {"Stereo48", Args({"-ac", "2", "-b:a", "128k"}), 2},
    {"Mono48", Args({"-ac", "1"}), 1},
    {"Surround48", Args({"-af", "aformat=channel_layouts=5.1"}), 6},
    {"Stereo44", Args({"-ac", "2", "-b:a", "128k", "-ar", "44100"}), 2},
    {"Mono44", Args({"-ac", "1", "-ar", "44100"}), 1},
    {"Surround44", Args({"-af", "aformat=channel_layouts=5.1", "-ar", "44100"}), 6},
    {"Stereo320", Args({"-ac", "2", "-b:a", "320k"}), 2},
    {"Stereo128Tagged", Args({"-ac", "2", "-b:a", "128k"}, false), 2},
    // 5.1 with the entry's channel count as the encoder writes it: the
    // buffer model goes by the stream's configuration all the same.
    {"FiveOne384AsWritten", Args({"-af", "aformat=channel_layouts=5.1", "-b:a", "384k"}), 2},
};

// Sets the channel count of the file's first 'mp4a' entry.
void SetChannelCount(std::string& file, uint16_t count)
{
    for (const test::FileBox& box : test::WalkBoxes(file)) {
        if (box.type != "stsd")
            continue;
        const uint64_t entry = box.offset + 16;  // header, version and flags, entry count
        file[entry + 24] = char(count >> 8);
        file[entry + 25] = char(count & 0xFF);
        return;
    }
}

struct Packet {
    uint64_t position;    // in the input file
    uint64_t size;
    uint64_t trackStart;  // in the demultiplexed track file
};

std::vector<Packet> PacketsOf(const std::string& input)
{
    std::vector<Packet> packets;
    uint64_t trackStart = 0;
    for (const auto& p : test::ProbePackets(input)) {
        Packet packet{std::stoull(p.at("pos")), std::stoull(p.at("size")), trackStart};
        trackStart += packet.size;
        packets.push_back(packet);
    }
    return packets;
}

// The stream findings of a report, as "AACE.id@offset".
Texts AacFindings(const test::VerifierOutput& out, std::vector<std::string>* details = nullptr)
{
    Texts found;
    for (const test::ReportFinding& f : out.findings) {
        // Findings without an offset (the track's buffer model, and the few
        // sample rules that name none) are checked apart where a test is
        // about them.
        if (f.code.rfind("AACE.", 0) != 0 || f.offset == NO_OFFSET)
            continue;
        found.push_back(f.code + "@" + std::to_string(f.offset));
        if (details)
            details->push_back(f.detail);
    }
    return found;
}

class RealMaterialAac : public test::EncodedFiles<EncodedCase> {
protected:
    // One encoder run writes the file of every case.
    static void SetUpTestSuite()
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> files;
        for (const EncodedCase& c : CASES)
            files.emplace_back(std::string(c.name) + ".uva", c.args);
        Encode(files, 2, "anoisesrc=color=pink:amplitude=0.4:sample_rate=48000:seed=5");
        for (const EncodedCase& c : CASES) {
            if (!s_Encoded)
                break;
            std::string file = test::TempDir::Read(InputOf(c));
            SetChannelCount(file, c.channelCount);
            s_Dir->Write(std::string(c.name) + ".uva", file);
        }
    }
    static std::string InputOf(const EncodedCase& c) { return s_Dir->File(std::string(c.name) + ".uva"); }
};

TEST_P(RealMaterialAac, EverySampleIsReadToItsSize)
{
    SKIP_WITHOUT_FFMPEG();
    ASSERT_TRUE(s_Encoded) << "ffmpeg did not write the AAC files";
    const EncodedCase& c = GetParam();
    const std::string input = InputOf(c);
    const std::vector<Packet> packets = PacketsOf(input);
    ASSERT_GT(packets.size(), 40u);
    test::TempDir dir;
    const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"), {"-x"});
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    Texts details;
    const Texts found = AacFindings(out, &details);
    const std::string name = c.name;

    Texts expected;
    if (name.find("Surround") == 0) {
        // No dynamic range payload from this encoder: every sample lacks one.
        for (const Packet& p : packets)
            expected.push_back("AACE.21@" + std::to_string(p.trackStart + p.size));
    } else if (name == "Stereo128Tagged") {
        // Without +bitexact some packets start with a fill element that names
        // the encoder: a FIL before the pair, then the bytes left over.
        const std::string file = test::TempDir::Read(input);
        unsigned tagged = 0;
        for (const Packet& p : packets) {
            if ((uint8_t(file[p.position]) >> 5) != 6)
                continue;
            ++tagged;
            expected.push_back("AACE.4@" + std::to_string(p.trackStart));
            expected.push_back("AACE.3@" + std::to_string(p.trackStart + 1));
        }
        EXPECT_GT(tagged, 0u) << "the encoder tagged no packet";
    }
    EXPECT_EQ(found, expected);
    // Beyond the 192 kbit/s of two channels, and only there: one warning for
    // the track, without an offset.
    const std::string warning = "<warning file_offset=\"none\" file_offset_hex=\"none\" error_code=\"AACE.17\"";
    const size_t at = out.report.find(warning);
    if (name == "Stereo320") {
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(out.report.find(warning, at + 1), std::string::npos);
        const size_t detail = out.report.find("Track id=1; ", at);
        ASSERT_NE(detail, std::string::npos);
        EXPECT_NE(out.report.find(" AAC buffer model violations using max bitrate of 192000", detail), std::string::npos);
    } else {
        EXPECT_EQ(at, std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, RealMaterialAac, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<EncodedCase>& info) { return info.param.name; });

TEST_F(RealMaterialAac, ByteChangedInSpectralDataIsFoundOnThatSampleOnly)
{
    SKIP_WITHOUT_FFMPEG();
    ASSERT_TRUE(s_Encoded) << "ffmpeg did not write the AAC files";
    const std::string input = InputOf(CASES[0]);
    const std::vector<Packet> packets = PacketsOf(input);
    std::string file = test::TempDir::Read(input);
    // A byte well inside the channel pair's spectral data whose change the
    // walk cannot step over (Huffman codes often fall back into step after
    // a changed byte and end where they would have): found by reading the
    // damaged sample alone, from the middle of the sample on.
    const Packet& damaged = packets.at(20);
    const std::string original = file.substr(damaged.position, damaged.size);
    uint64_t at = damaged.size / 2;
    for (; at < damaged.size - 8; ++at) {
        Bytes sample(original.begin(), original.end());
        sample[at] ^= 0xFF;
        if (!test::AacRun(test::AacTrack(), {sample}).SampleFindings(0).empty())
            break;
    }
    ASSERT_LT(at, damaged.size - 8) << "no change of one byte disturbs the walk";
    file[damaged.position + at] ^= char(0xFF);
    test::TempDir dir;
    const std::string edited = dir.Write("edited.uva", file);

    const test::VerifierOutput out = test::RunVerifierOn(edited, dir.File("out"), {"-x"});
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    Texts details;
    const Texts found = AacFindings(out, &details);
    ASSERT_FALSE(found.empty());
    char start[32];
    std::snprintf(start, sizeof start, "sample start offset:0x%llx,", static_cast<unsigned long long>(damaged.trackStart));
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(found[i] + " " + details[i]);
        const uint64_t offset = std::stoull(found[i].substr(found[i].find('@') + 1));
        const bool sizeOfThisSample = found[i].rfind("AACE.3@", 0) == 0 && details[i].find(start) != std::string::npos;
        EXPECT_TRUE(sizeOfThisSample || (offset >= damaged.trackStart && offset < damaged.trackStart + damaged.size));
    }
}

// HE-AAC and HE-AACv2 streams written here: a 24 kHz core channel with its
// SBR payload, with parametric stereo for v2.
Bytes HeAacUnit(const aac::SbrFields& sbr, const aac::SbrHeader& header, unsigned n)
{
    test::ByteWriter w;
    aac::ChannelStream core;
    core.swbIndex = 6;
    core.maxSfb = 10;
    core.groups = {{{1, 2}, {4, 3}, {7, 3}, {11, 2}}};
    core.firstSymbol = n * 13;
    core.globalGain = 120;
    aac::Sce(w, core);
    aac::Fil(w, aac::SbrPayload(sbr, header, sbr.ps ? *sbr.ps : aac::PsFields()));
    aac::End(w);
    return w.Vector();
}

// Samples whose SBR header comes with every fourth one; the first may be
// left without.
std::vector<Bytes> HeAacSamples(bool ps, bool firstWithHeader, unsigned count = 40)
{
    const aac::SbrHeader header;
    std::vector<Bytes> samples;
    for (unsigned n = 0; n < count; ++n) {
        aac::SbrFields f;
        const bool withHeader = n % 4 == 0 && (n > 0 || firstWithHeader);
        if (!withHeader)
            f.header.reset();
        f.channels[0].grid.tmp = n % 3;  // one, two or four envelopes
        f.channels[0].dfEnv = n % 4 == 0 ? 0 : 1;
        f.channels[0].dfNoise = n % 2;
        if (ps) {
            aac::PsFields p;
            p.header = n % 4 == 0;
            p.numEnvIdx = 1 + n % 2;
            f.ps = p;
        }
        samples.push_back(HeAacUnit(f, header, n));
    }
    return samples;
}

TEST(RealMaterialHeAac, WrittenStreamsDecodeAndReadWithoutFindings)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const struct {
        const char* name;
        bool ps;
        const char* profile;
    } cases[] = {{"he-aac", false, "HE-AAC"}, {"he-aac-v2", true, "HE-AACv2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input =
            dir.Write(std::string(c.name) + ".uva", test::BuildAacTrackFile(test::HeAacConfig(1, c.ps), c.ps ? 2 : 1,
                                                                            HeAacSamples(c.ps, true), 48000, 24000));

        // The decoder takes every frame as it is, with SBR (and PS).
        const test::ProcessResult decode =
            test::RunProgram(test::FfmpegPath(), {"-v", "error", "-i", input, "-f", "null", "-"});
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.err, "");
        const auto streams = test::ProbeStreams(input);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].at("profile"), c.profile);
        EXPECT_EQ(streams[0].at("sample_rate"), "48000");

        const test::VerifierOutput out = test::RunVerifierOn(input, dir.File(std::string(c.name) + "-out"), {"-x"});
        ASSERT_EQ(out.run.status, 0) << out.run.err;
        EXPECT_EQ(AacFindings(out), Texts());
    }
}

TEST(RealMaterialHeAac, FirstPayloadWithoutAHeaderHasNoneToUse)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string input = dir.Write(
        "headerless.uva", test::BuildAacTrackFile(test::HeAacConfig(1), 1, HeAacSamples(false, false, 8), 48000, 24000));
    const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"), {"-x"});
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    Texts details;
    const Texts found = AacFindings(out, &details);
    // The first four samples have no header to use (the fifth brings one);
    // the walk stops inside the fill element, short of the sample's end.
    ASSERT_EQ(found.size(), 8u) << testing::PrintToString(found);
    for (size_t i = 0; i < found.size(); i += 2) {
        EXPECT_EQ(found[i].substr(0, 8), "AACE.18@");
        EXPECT_EQ(details[i], "Parsing of elementary stream for track 1 aborted.");
        EXPECT_EQ(found[i + 1].substr(0, 7), "AACE.3@");
    }
    bool rowNamed = false;
    for (const test::ReportFinding& f : out.findings)
        rowNamed = rowNamed || f.code == "AACE.18";
    EXPECT_TRUE(rowNamed);
    EXPECT_NE(out.report.find("SBR or parametric stereo data without a header"), std::string::npos);
}

TEST(RealMaterialLc, WrittenStreamsOfEveryFeatureDecode)
{
    // The writer's LC channel streams, short windows, pulse and TNS data,
    // escapes and M/S included, taken by the decoder as they are: the
    // syntax the parser tests rely on is the decoder's.
    SKIP_WITHOUT_FFMPEG();
    std::vector<Bytes> samples;
    for (unsigned n = 0; n < 16; ++n) {
        aac::ChannelStream c;
        if (n % 2) {
            c.windowSequence = 2;
            c.maxSfb = 12;
            c.grouping = n % 4 == 1 ? 0x26 : 0x7F;
            c.groups = n % 4 == 1 ? std::vector<std::vector<aac::Section>>{{{2, 12}}, {{4, 6}, {6, 6}}, {{3, 12}},
                                                                            {{8, 12}}, {{10, 4}, {11, 8}}}
                                  : std::vector<std::vector<aac::Section>>{{{5, 12}}};
            c.tns = true;
        } else {
            c.maxSfb = 40;
            c.groups = {{{1, 4}, {3, 4}, {5, 6}, {7, 6}, {9, 6}, {11, 14}}};
            c.pulse = true;
            c.tns = n % 4 == 0;
        }
        c.firstSymbol = n * 5;
        test::ByteWriter w;
        aac::Cpe(w, c, c, true, n % 3 == 0 ? 1 : 2);
        aac::Fil(w, aac::FillPayload(4));
        aac::End(w);
        samples.push_back(w.Vector());
    }
    test::TempDir dir;
    const std::string input = dir.Write("lc.uva", test::BuildAacTrackFile(test::LcConfig(2), 2, samples));
    const test::ProcessResult decode =
        test::RunProgram(test::FfmpegPath(), {"-v", "error", "-i", input, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");
    const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"), {"-x"});
    ASSERT_EQ(out.run.status, 0) << out.run.err;
    EXPECT_EQ(AacFindings(out), Texts());
}

}  // namespace
