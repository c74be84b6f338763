// The audio stream checks on material from a common encoder: fragmented AC-3,
// E-AC-3 and TrueHD files as the encoder writes them, and raw E-AC-3, DTS
// and MLP frames that the test writer puts into sample entries with the
// configuration boxes that match them (or that do not), all run through the
// verifier with -x.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/AudioEntryWriter.h"
#include "support/AudioFrameWriter.h"
#include "support/AudioStreamFile.h"
#include "support/DemuxRun.h"
#include "support/Ffmpeg.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

using Strings = std::vector<std::string>;
using Frames = std::vector<test::Frame>;

const std::vector<std::string> FRAGMENTED = {"-movflags", "+frag_keyframe+empty_moov+default_base_moof+delay_moov",
                                             "-frag_duration", "500000"};
const std::vector<std::string> SURROUND = {"-af", "aformat=channel_layouts=5.1"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The outputs of the suite's one encoder run.
const std::vector<std::pair<std::string, std::vector<std::string>>> OUTPUTS = {
    {"ac3-51.uva", Join({SURROUND, {"-c:a", "ac3", "-ar", "48000"}, FRAGMENTED, {"-f", "mp4"}})},
    {"ac3-20.uva", Join({{"-ac", "2", "-c:a", "ac3", "-ar", "48000"}, FRAGMENTED, {"-f", "mp4"}})},
    {"ac3-44.uva", Join({SURROUND, {"-c:a", "ac3", "-ar", "44100"}, FRAGMENTED, {"-f", "mp4"}})},
    {"ac3-two.uva", Join({{"-map", "0:a", "-map", "0:a"}, SURROUND, {"-c:a", "ac3"},
                          {"-movflags", "+frag_keyframe+empty_moov+default_base_moof+delay_moov+separate_moof",
                           "-frag_duration", "500000", "-f", "mp4"}})},
    {"eac3-51.uva", Join({SURROUND, {"-c:a", "eac3", "-ar", "48000"}, FRAGMENTED, {"-f", "mp4"}})},
    {"eac3-44.uva", Join({SURROUND, {"-c:a", "eac3", "-ar", "44100"}, FRAGMENTED, {"-f", "mp4"}})},
    {"truehd.uva", Join({SURROUND, {"-c:a", "truehd", "-strict", "-2"}, FRAGMENTED, {"-f", "mp4"}})},
    {"dts-mp4a.uva", Join({SURROUND, {"-c:a", "dca", "-strict", "-2"}, FRAGMENTED, {"-f", "mp4"}})},
    {"eac3.raw", Join({SURROUND, {"-c:a", "eac3", "-f", "eac3"}})},
    {"dts.raw", Join({SURROUND, {"-c:a", "dca", "-strict", "-2", "-f", "dts"}})},
    {"mlp.raw", Join({SURROUND, {"-c:a", "mlp", "-strict", "-2", "-f", "mlp"}})},
};

// Bits [at, at + n) of a frame, most significant first.
uint32_t BitsOf(const test::Frame& f, unsigned at, unsigned n)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = (v << 1) | ((f[(at + i) / 8] >> (7 - (at + i) % 8)) & 1);
    return v;
}

// A raw stream cut into its frames, the size of each read from the frame at
// its start.
template <class SizeOf>
Frames SplitFrames(const std::string& bytes, SizeOf sizeOf)
{
    Frames frames;
    size_t at = 0;
    while (at + 16 <= bytes.size()) {
        const test::Frame head(bytes.begin() + at, bytes.begin() + at + 16);
        const size_t size = sizeOf(head);
        if (size == 0 || at + size > bytes.size())
            break;
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
    }
    return frames;
}

class RealMaterialAudioStream : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::FfmpegPath().empty())
            return;
        s_Dir = new test::TempDir;
        std::vector<std::pair<std::string, std::vector<std::string>>> outputs;
        for (const auto& o : OUTPUTS)
            outputs.emplace_back(s_Dir->File(o.first), o.second);
        s_Encoded = test::EncodeToneOutputs(outputs);
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override
    {
        if (test::FfmpegPath().empty())
            GTEST_SKIP() << "ffmpeg is not installed: real-material test skipped (tools/setup test installs it)";
        ASSERT_TRUE(s_Encoded) << "ffmpeg did not write the audio material";
    }

    static std::string Input(const std::string& name) { return s_Dir->File(name); }

    // Runs the verifier with -x (and `options`) on the file.
    test::VerifierOutput Verify(const std::string& input, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> all = {"-x"};
        all.insert(all.end(), options.begin(), options.end());
        // Each run in a directory of its own: the results are found as the
        // one directory there.
        return test::RunVerifierOn(input, m_Out.File("out" + std::to_string(m_Runs++)), all);
    }
    test::VerifierOutput VerifyBytes(const std::vector<uint8_t>& bytes, const std::vector<std::string>& options = {})
    {
        return Verify(m_Out.Write("built" + std::to_string(m_Runs) + ".uva", bytes), options);
    }

    // The built file parsed and demultiplexed in this process, which is
    // quicker than a whole run; with the DTS bit rates checked when asked.
    static std::unique_ptr<test::DemuxRun> Demux(const std::vector<uint8_t>& bytes, bool dtsBitRates = false)
    {
        return std::make_unique<test::DemuxRun>(bytes, FILE_KIND_UVA, test::KeyMap(), false, std::nullopt, [=] {
            FileProperties::GlobalFileProperties().m_CheckDtsBitrates = dtsBitRates;
        });
    }
    static std::unique_ptr<test::DemuxRun> DemuxFile(const std::string& name)
    {
        const std::string bytes = test::TempDir::Read(Input(name));
        return Demux(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    // The findings, as "source.id: detail", of one run of either kind.
    static Strings TextsOf(const test::DemuxRun& run) { return run.Findings(); }
    static Strings TextsOf(const test::VerifierOutput& out)
    {
        Strings texts;
        for (const test::ReportFinding& f : out.findings)
            texts.push_back(f.code + ": " + f.detail);
        return texts;
    }
    // Those of one source, with their details or as "source.id".
    template <class Run>
    static Strings DetailsOf(const Run& run, const std::string& source)
    {
        Strings texts;
        for (const std::string& text : TextsOf(run))
            if (text.compare(0, source.size() + 1, source + ".") == 0)
                texts.push_back(text);
        return texts;
    }
    template <class Run>
    static Strings CodesOf(const Run& run, const std::string& source)
    {
        Strings codes;
        for (const std::string& text : DetailsOf(run, source))
            codes.push_back(text.substr(0, text.find(':')));
        return codes;
    }
    static size_t PacketsOf(const std::string& input, const std::string& stream = "0")
    {
        size_t count = 0;
        for (const auto& p : test::ProbePackets(input))
            count += p.at("stream_index") == stream;
        return count;
    }

    static test::TempDir* s_Dir;
    static bool s_Encoded;
    test::TempDir m_Out;
    int m_Runs = 0;
};

test::TempDir* RealMaterialAudioStream::s_Dir = nullptr;
bool RealMaterialAudioStream::s_Encoded = false;

TEST_F(RealMaterialAudioStream, Ac3At48kHzRaisesNoStreamFinding)
{
    const test::VerifierOutput out = Verify(Input("ac3-51.uva"));
    EXPECT_EQ(out.run.status, 0) << out.run.err;
    EXPECT_NE(out.run.out.find("Parsing elementary stream for track 1...\n\n"), std::string::npos) << out.run.out;
    EXPECT_EQ(CodesOf(out, "AC3E"), Strings());
    EXPECT_EQ(CodesOf(*DemuxFile("ac3-20.uva"), "AC3E"), Strings());
}

TEST_F(RealMaterialAudioStream, Ac3At44kHzIsReportedOnEverySample)
{
    const size_t samples = PacketsOf(Input("ac3-44.uva"));
    ASSERT_GT(samples, 10u);
    EXPECT_EQ(CodesOf(*DemuxFile("ac3-44.uva"), "AC3E"), Strings(samples, "AC3E.9"));
}

TEST_F(RealMaterialAudioStream, Ac3TrackThatLosesItsSyncIsAbandonedAndTheOtherTrackGoesOn)
{
    // Track 1's third sample loses its sync word and its fifth gets a 44.1
    // kHz fscod that is never looked at; track 2's second sample gets the same.
    std::string bytes = test::TempDir::Read(Input("ac3-two.uva"));
    std::map<std::string, std::vector<size_t>> positions;
    for (const auto& p : test::ProbePackets(Input("ac3-two.uva")))
        positions[p.at("stream_index")].push_back(std::stoul(p.at("pos")));
    ASSERT_GE(positions["0"].size(), 5u);
    ASSERT_GE(positions["1"].size(), 2u);
    bytes[positions["0"][2] + 1] = 0x78;
    for (size_t at : {positions["0"][4], positions["1"][1]})
        bytes[at + 4] = char((uint8_t(bytes[at + 4]) & 0x3F) | 0x40);

    const test::VerifierOutput out = VerifyBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const Strings details = DetailsOf(out, "AC3E");
    ASSERT_EQ(CodesOf(out, "AC3E"), (Strings{"AC3E.10", "AC3E.3", "AC3E.9", "AC3E.1"})) << out.run.out;
    EXPECT_NE(details[0].find("Track 1: stream syncword:0xb78, for [dac3] at offset 0x"), std::string::npos)
        << details[0];
    EXPECT_NE(details[0].find(".  Parsing of elementary stream for track 1 aborted."), std::string::npos);
    EXPECT_NE(out.run.out.find("Parsing elementary stream for track 1...fatal error encountered, parsing aborted\n\n"),
              std::string::npos)
        << out.run.out;
    EXPECT_NE(out.run.out.find("Parsing elementary stream for track 2...\n\n"), std::string::npos);
}

TEST_F(RealMaterialAudioStream, Eac3At48kHzRaisesNothingAndAt44kHzItsRateOnEverySample)
{
    EXPECT_EQ(CodesOf(*DemuxFile("eac3-51.uva"), "EC3E"), Strings());
    const size_t samples = PacketsOf(Input("eac3-44.uva"));
    ASSERT_GT(samples, 10u);
    EXPECT_EQ(CodesOf(*DemuxFile("eac3-44.uva"), "EC3E"), Strings(samples, "EC3E.9"));
}

TEST_F(RealMaterialAudioStream, Eac3DependentSubstreamThatChangesAndDisappears)
{
    const Frames frames = SplitFrames(test::TempDir::Read(Input("eac3.raw")),
                                      [](const test::Frame& f) { return (size_t(BitsOf(f, 21, 11)) + 1) * 2; });
    ASSERT_GE(frames.size(), 8u);
    // A dependent substream 0 of 6 blocks carrying L and R again.
    test::Ec3Frame dependent;
    dependent.strmtyp = 1;
    dependent.acmod = 2;
    dependent.lfeon = 0;
    dependent.chanmape = true;
    dependent.chanmap = 0xA000;
    dependent.size = 256;
    test::Ec3Frame otherDependent = dependent;
    otherDependent.acmod = 3;
    std::vector<test::Frame> samples;
    for (size_t i = 0; i < 8; ++i) {
        if (i < 2)
            samples.push_back(test::Concat({frames[i], test::WriteEc3Frame(dependent)}));
        else if (i == 2)
            samples.push_back(test::Concat({frames[i], test::WriteEc3Frame(otherDependent)}));
        else
            samples.push_back(frames[i]);
    }
    const test::AudioStreamTrack track = {1, [](test::ByteWriter& w) {
                                              test::WriteAudioEntry(w, "ec-3", test::AudioEntryFields(), [&] {
                                                  test::Dec3Substream s;
                                                  s.numDepSub = 1;
                                                  w.Box("dec3", [&] { test::WriteDec3Payload(w, 640, 0, {s}); });
                                              });
                                          }};
    const auto run = Demux(test::BuildAudioStreamFile(
        {track}, {{1, Frames(samples.begin(), samples.begin() + 4)}, {1, Frames(samples.begin() + 4, samples.end())}}));
    Strings expected = {"EC3E.19: track id:1, acmod=3, previously found 2"};
    for (int i = 3; i < 8; ++i)
        expected.push_back("EC3E.20: track id:1, number of dependent substreams found=0, previously found 1");
    Strings found;
    for (const std::string& d : DetailsOf(*run, "EC3E"))
        found.push_back(d.substr(0, d.find(" for [dec3]")));
    EXPECT_EQ(found, expected) << run->Stdout();
}

// The core frames of the encoder's DTS stream and a 'ddts' that says what
// they are.
struct DtsMaterial {
    Frames frames;
    test::DdtsFields ddts;
};

DtsMaterial DtsFrames(const std::string& raw)
{
    DtsMaterial m;
    m.frames = SplitFrames(raw, [](const test::Frame& f) {
        return BitsOf(f, 0, 32) == 0x7FFE8001 ? size_t(BitsOf(f, 46, 14)) + 1 : 0;
    });
    if (m.frames.empty())
        return m;
    const test::Frame& first = m.frames[0];
    const unsigned blocks = BitsOf(first, 39, 7) + 1;
    const unsigned lff = BitsOf(first, 85, 2);
    m.ddts.samplingFrequency = 48000;
    m.ddts.frameDuration = blocks == 16 ? 0 : blocks == 32 ? 1 : blocks == 64 ? 2 : 3;
    m.ddts.streamConstruction = 1;
    m.ddts.coreLFEPresent = lff == 1 || lff == 2;
    m.ddts.coreLayout = BitsOf(first, 60, 6);
    m.ddts.coreSize = unsigned(first.size());
    m.ddts.stereoDownmix = 0;
    // The rates that a sample of one frame of 32 x blocks samples at 48 kHz
    // gives, rounded up.
    uint64_t total = 0, largest = 0;
    for (const test::Frame& f : m.frames) {
        total += f.size();
        largest = std::max<uint64_t>(largest, f.size());
    }
    const uint64_t samples = 32 * uint64_t(blocks);
    m.ddts.avgBitrate = uint32_t((48000 * total * 8 + samples * m.frames.size() - 1) / (samples * m.frames.size()));
    m.ddts.maxBitrate = uint32_t((48000 * largest * 8 + samples - 1) / samples);
    return m;
}

std::vector<uint8_t> DtsFile(const DtsMaterial& m)
{
    const test::DdtsFields ddts = m.ddts;
    const test::AudioStreamTrack track = {1, [ddts](test::ByteWriter& w) {
                                              test::AudioEntryFields entry;
                                              entry.channelCount = 6;
                                              test::WriteAudioEntry(w, "dtsc", entry, [&] { test::WriteDdts(w, ddts); });
                                          }};
    const size_t half = m.frames.size() / 2;
    return test::BuildAudioStreamFile({track}, {{1, Frames(m.frames.begin(), m.frames.begin() + half)},
                                                {1, Frames(m.frames.begin() + half, m.frames.end())}});
}

TEST_F(RealMaterialAudioStream, DtsCoreFramesAgainstTheirDdts)
{
    const DtsMaterial m = DtsFrames(test::TempDir::Read(Input("dts.raw")));
    ASSERT_GE(m.frames.size(), 10u);
    const size_t n = m.frames.size();
    {
        SCOPED_TRACE("a matching ddts, bit rates included");
        EXPECT_EQ(CodesOf(*Demux(DtsFile(m), true), "DTSE"), Strings());
    }
    {
        SCOPED_TRACE("rate, core size and construction disagree");
        DtsMaterial other = m;
        other.ddts.samplingFrequency = 44100;
        other.ddts.coreSize += 1;
        other.ddts.streamConstruction = 2;
        Strings expected;
        for (size_t i = 0; i < n; ++i)
            expected.insert(expected.end(), {"DTSE.8", "DTSE.15", "DTSE.19"});
        EXPECT_EQ(CodesOf(*Demux(DtsFile(other)), "DTSE"), expected);
    }
    {
        SCOPED_TRACE("bit rates that disagree: only with -t");
        DtsMaterial other = m;
        other.ddts.avgBitrate += 1000;
        other.ddts.maxBitrate -= 1000;
        EXPECT_EQ(CodesOf(*Demux(DtsFile(other)), "DTSE"), Strings());
        // A whole run: the option reaches the check.
        EXPECT_EQ(DetailsOf(VerifyBytes(DtsFile(other), {"-t"}), "DTSE"),
                  (Strings{"DTSE.23: [ddts].avgBitrate:" + std::to_string(other.ddts.avgBitrate) +
                               ", calculated:" + std::to_string(m.ddts.avgBitrate),
                           "DTSE.24: [ddts].maxBitrate:" + std::to_string(other.ddts.maxBitrate) +
                               ", calculated:" + std::to_string(m.ddts.maxBitrate)}));
    }
}

// The access units of the encoder's MLP stream, a 'dmlp' from its first major
// sync, and where the major syncs are.
struct MlpMaterial {
    Frames units;
    std::vector<size_t> majorSyncs;
    test::DmlpFields dmlp;
};

MlpMaterial MlpUnits(const std::string& raw)
{
    MlpMaterial m;
    m.units = SplitFrames(raw, [](const test::Frame& f) { return size_t(BitsOf(f, 4, 12)) * 2; });
    for (size_t i = 0; i < m.units.size(); ++i) {
        const uint32_t sync = BitsOf(m.units[i], 32, 32);
        if (sync == 0xF8726FBA || sync == 0xF8726FBB)
            m.majorSyncs.push_back(i);
    }
    if (!m.majorSyncs.empty()) {
        const test::Frame& major = m.units[m.majorSyncs[0]];
        m.dmlp.formatInfo = BitsOf(major, 64, 32);
        m.dmlp.peakDataRate = BitsOf(major, 145, 15);
    }
    return m;
}

TEST_F(RealMaterialAudioStream, MlpFramesInAnMlpaEntry)
{
    const MlpMaterial m = MlpUnits(test::TempDir::Read(Input("mlp.raw")));
    ASSERT_GE(m.majorSyncs.size(), 3u);
    ASSERT_EQ(m.majorSyncs[0], 0u);
    const test::DmlpFields dmlp = m.dmlp;
    const test::AudioStreamTrack track = {1, [dmlp](test::ByteWriter& w) {
                                              test::AudioEntryFields entry;
                                              entry.sampleRate = 48000;  // 'mlpa' holds the rate in hertz
                                              test::WriteAudioEntry(w, "mlpa", entry, [&] { test::WriteDmlp(w, dmlp); });
                                          }};
    // Fragments that start at major syncs, then one that starts between two.
    const size_t second = m.majorSyncs[1], third = m.majorSyncs[2];
    const Frames first(m.units.begin(), m.units.begin() + second);
    const Frames middle(m.units.begin() + second, m.units.begin() + third);
    const Frames rest(m.units.begin() + third, m.units.end());
    {
        SCOPED_TRACE("fragments start at major syncs");
        const auto run = Demux(test::BuildAudioStreamFile({track}, {{1, first}, {1, middle}, {1, rest}}));
        // The encoder writes FBB streams, which the CFF does not allow: one
        // finding per major sync, and nothing else.
        EXPECT_EQ(CodesOf(*run, "MLPE"), Strings(m.majorSyncs.size(), "MLPE.3")) << run->Stdout();
    }
    {
        SCOPED_TRACE("a fragment that starts between major syncs");
        const Frames shifted(m.units.begin() + second + 1, m.units.begin() + third);
        Frames head = first;
        head.push_back(m.units[second]);
        const auto run = Demux(test::BuildAudioStreamFile({track}, {{1, head}, {1, shifted}, {1, rest}}));
        const Strings codes = CodesOf(*run, "MLPE");
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "MLPE.12"), 1) << run->Stdout();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "MLPE.3"), long(m.majorSyncs.size()));
    }
}

TEST_F(RealMaterialAudioStream, TrueHdAsTheEncoderWritesIt)
{
    // The encoder writes FBA access units with a major sync every 16 of
    // them, agreeing with its 'dmlp' and 'mlpa'; but it cuts the fragments
    // by duration, so a fragment may start between two major syncs. That is
    // the one finding its output earns, once per such fragment.
    const std::string input = Input("truehd.uva");
    const test::VerifierOutput out = Verify(input);
    EXPECT_EQ(out.run.status, 0) << out.run.err;
    EXPECT_NE(out.run.out.find("Parsing elementary stream for track 1...\n\n"), std::string::npos) << out.run.out;

    const std::string bytes = test::TempDir::Read(input);
    std::vector<size_t> positions;
    for (const auto& p : test::ProbePackets(input))
        positions.push_back(std::stoul(p.at("pos")));
    std::vector<const test::MapNode*> boxes;
    out.boxMap.AllBoxes(boxes);
    size_t first = 0, withoutMajorSync = 0, fragments = 0;
    for (const test::MapNode* box : boxes) {
        if (box->Attribute("type") != "trun")
            continue;
        ++fragments;
        ASSERT_LT(first, positions.size());
        const test::Frame head(bytes.begin() + positions[first] + 4, bytes.begin() + positions[first] + 8);
        withoutMajorSync += BitsOf(head, 0, 32) != 0xF8726FBA;
        first += std::stoul(box->Attribute("sample_count"));
    }
    ASSERT_GE(fragments, 2u);
    EXPECT_GE(withoutMajorSync, 1u);
    EXPECT_EQ(CodesOf(out, "MLPE"), Strings(withoutMajorSync, "MLPE.12")) << out.run.out;
}

TEST_F(RealMaterialAudioStream, DtsInAnMp4aEntryIsNotReadAsAac)
{
    // The encoder writes DTS into MP4 as an 'mp4a' entry whose decoder
    // configuration names DTS: the entry's findings say so, and the stream
    // is left alone with one finding for the track.
    const test::VerifierOutput out = Verify(Input("dts-mp4a.uva"));
    EXPECT_EQ(out.run.status, 0) << out.run.err;
    EXPECT_EQ(CodesOf(out, "AACE"), Strings());
    Strings unchecked;
    for (const std::string& text : DetailsOf(out, "ASEB"))
        if (text.rfind("ASEB.9:", 0) == 0)
            unchecked.push_back(text);
    EXPECT_EQ(unchecked,
              Strings{"ASEB.9: Track ID: 1: [mp4a] objectTypeIndication 0xA9 (DTS) is not AAC; its stream is not "
                      "parsed"});
    EXPECT_NE(out.run.out.find("Parsing elementary stream for track 1...\n\n"), std::string::npos) << out.run.out;
}

}  // namespace
