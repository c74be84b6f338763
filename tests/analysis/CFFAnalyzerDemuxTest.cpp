// Demultiplexing on files built in memory: track files byte for byte, sample
// sizes from the run, the fragment header and the track defaults, decryption
// of samples enciphered here with Crypto++'s own counter mode, and the
// findings of every track that is not (or not wholly) written.

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/CFFAnalyzer.h"
#include "core/ConfigOptions.h"
#include "core/DecryptionKey.h"
#include "core/FileProperties.h"
#include "core/TrackIndex.h"
#include "sampledesc/ProtectionFixture.h"
#include "sampledesc/SampleEncryptionFixture.h"
#include "sampledesc/SampleGroupFixture.h"
#include "support/AudioFrameWriter.h"
#include "support/ByteWriter.h"
#include "support/CountingRecordStore.h"
#include "support/DemuxPlan.h"
#include "support/DemuxRun.h"
#include "support/FileSystemFaults.h"
#include "support/FragmentWriter.h"
#include "support/NamesBelow.h"
#include "support/ParsedFile.h"
#include "support/ResidentMapping.h"
#include "support/RunProcess.h"
#include "support/SampleContainer.h"
#include "support/SpoolOpening.h"
#include "support/TempDir.h"
#include "support/VerifierOutput.h"

namespace {

using namespace test::demux;
using test::KeyMap;

// The samples here are byte patterns, not AAC access units or coded
// pictures: what the audio and video stream checks (tested on their own) say
// of them is left out.
class DemuxRun : public test::DemuxRun {
public:
    using test::DemuxRun::DemuxRun;
    std::vector<std::string> Findings() const { return WithoutStreams(test::DemuxRun::Findings()); }
    std::vector<std::string> Codes() const { return WithoutStreams(test::DemuxRun::Codes()); }

private:
    static std::vector<std::string> WithoutStreams(std::vector<std::string> texts)
    {
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [](const std::string& t) {
                                       return t.compare(0, 5, "AACE.") == 0 || t.compare(0, 5, "AVCE.") == 0 ||
                                              t.compare(0, 5, "trik.") == 0;
                                   }),
                    texts.end());
        return texts;
    }
};

TEST(CFFAnalyzerDemux, ClearTrackIsCopiedByteForByte)
{
    FilePlan plan;
    plan.tracks = {Video(1)};
    const std::vector<Bytes> first = Samples(1, {40, 7, 300});
    const std::vector<Bytes> second = Samples(9, {1, 64});
    plan.fragments = {{1, first}, {1, second}};
    DemuxRun run(BuildFile(plan));

    EXPECT_EQ(run.Findings(), std::vector<std::string>());
    EXPECT_EQ(run.Read("track-1-avc1.dat"), Join({Join(first), Join(second)}));
    const std::string path = run.PathOf("track-1-avc1.dat");
    EXPECT_NE(run.Stdout().find("\nDemultiplexing track 1 to " + path + "...\n"), std::string::npos) << run.Stdout();
    EXPECT_NE(run.Stdout().find("Parsing elementary stream for track 1..."), std::string::npos);
}

// A 12-byte run that counts four billion empty samples (no sizes of its own,
// no default): nothing to copy or parse, and no walk over the count; the
// next fragment's samples are copied as usual. Only those two are walked,
// once to be copied and once to be parsed.
TEST(CFFAnalyzerDemux, RunOfCountlessEmptySamplesIsNotWalked)
{
    FilePlan plan;
    plan.tracks = {Sound(2)};
    test::ByteWriter w;
    w.Bytes(BuildFile(plan));
    test::FragmentFields empty;
    empty.sequenceNumber = 1;
    empty.trackId = 2;
    empty.run.flags = 0x000001;
    empty.run.sampleCount = 0xFFFFFFFF;
    test::WriteFragment(w, empty);
    const std::vector<Bytes> samples = Samples(7, {20, 30});
    WriteFragmentOf(w, 2, FragmentPlan(2, samples));

    DemuxRun run(w.Vector());
    EXPECT_EQ(run.Read("track-2-mp4a.dat"), Join(samples));
    EXPECT_EQ(run.File().Analyzer().SamplesWalked(), 2u * samples.size());
}

TEST(CFFAnalyzerDemux, SampleSizesComeFromTheRunTheFragmentHeaderOrTheTrackDefaults)
{
    struct Case {
        const char* name;
        Sizes sizes;
        std::optional<uint32_t> trexSize;
        bool written;
    } const cases[] = {
        {"sizes in the run", Sizes::RUN, std::nullopt, true},
        {"tfhd default size", Sizes::TFHD, 99, true},  // the fragment's default wins over the track's
        {"trex default size", Sizes::TREX, 33, true},
        {"no size anywhere: empty samples", Sizes::TREX, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilePlan plan;
        plan.tracks = {Sound(2)};
        const std::vector<Bytes> samples = Samples(3, {33, 33, 33});
        plan.fragments = {{2, samples, c.sizes}};
        if (c.trexSize)
            plan.trexSizes[2] = *c.trexSize;
        DemuxRun run(BuildFile(plan));
        EXPECT_EQ(run.Findings(), std::vector<std::string>());
        EXPECT_EQ(run.Read("track-2-mp4a.dat"), c.written ? Join(samples) : Bytes());
    }
}

TEST(CFFAnalyzerDemux, EncryptedSamplesDecryptToTheClearOnes)
{
    const EncryptedCase cases[] = {
        {"sound, whole samples, 8-byte IV", false, 8, false},
        {"sound, whole samples, 16-byte IV with a carry", false, 16, false},
        {"video, subsamples, 8-byte IV", true, 8, true},
        {"video, subsamples, 16-byte IV with a carry", true, 16, true},
    };
    for (const EncryptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t trackId = c.video ? 1 : 2;
        FilePlan plan;
        plan.tracks = {EncryptedTrack(c.video, trackId, c.ivSize)};
        const std::vector<Bytes> first = Samples(5, {100, 37, 261});
        const std::vector<Bytes> second = Samples(50, {48, 1000});
        plan.fragments = {EncryptedFragment(c, trackId, first, 1), EncryptedFragment(c, trackId, second, 4)};
        DemuxRun run(BuildFile(plan), FILE_KIND_UVU, KeysFor({{KID_A, KEY_A}}));

        const std::string name = std::string("track-") + std::to_string(trackId) + (c.video ? "-encv" : "-enca") + ".dat";
        EXPECT_EQ(run.Findings(), std::vector<std::string>());
        EXPECT_EQ(run.Read(name), Join({Join(first), Join(second)}));
    }
}

TEST(CFFAnalyzerDemux, EncryptedTrackWithoutItsKeyIsNotWritten)
{
    struct Case {
        const char* name;
        KeyMap keys;
    } const cases[] = {
        {"no key at all", KeyMap()},
        {"a key for another KID", KeysFor({{KID_B, KEY_A}})},
    };
    const EncryptedCase layout = {"", false, 8, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilePlan plan;
        plan.tracks = {EncryptedTrack(false, 2)};
        plan.fragments = {EncryptedFragment(layout, 2, Samples(1, {50, 60}), 1)};
        DemuxRun run(BuildFile(plan), FILE_KIND_UVU, c.keys);
        EXPECT_EQ(run.Findings(),
                  std::vector<std::string>{"CRYP.2: Aborting demux: Track ID 2, KID: " + test::KeyText(KID_A)});
        EXPECT_FALSE(run.Exists("track-2-enca.dat"));
    }
}

TEST(CFFAnalyzerDemux, TrackEncryptionBoxTooShortForItsKeyIdIsNoKeyToDecryptWith)
{
    // The cut box holds no KID; a key configured for the all-zero KID must not
    // be taken for it.
    FilePlan plan;
    plan.tracks = {EncryptedTrack(false, 2)};
    plan.tracks[0].tenc.kidBytes = 4;
    plan.fragments = {EncryptedFragment({"", false, 8, false}, 2, Samples(1, {50, 60}), 1)};
    KeyMap keys;
    keys[std::string(32, '0')] = KeyOf(KEY_A);
    DemuxRun run(BuildFile(plan), FILE_KIND_UVU, keys);
    const std::vector<std::string> codes = run.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), "CRYP.1"), codes.end());
    EXPECT_EQ(std::find(codes.begin(), codes.end(), "CRYP.2"), codes.end());
    EXPECT_FALSE(run.Exists("track-2-enca.dat"));
}

TEST(CFFAnalyzerDemux, KeyOfTheWrongLengthIsRefusedOnTheCommandLine)
{
    test::TempDir dir;
    const std::string input = dir.Write("sample.uvu", test::BuildSampleContainer());
    for (const std::string& value : {std::string("00112233445566778899AABBCCDDEE"),
                                     std::string("00112233445566778899AABBCCDDEEFF00")}) {
        SCOPED_TRACE(value);
        const test::ProcessResult run =
            test::RunVerifier({"-n", "-x", "-o", dir.Path(), "-k", test::KeyText(KID_A) + ":" + value, input});
        EXPECT_EQ(run.status, 255);
        // On standard error, ahead of the usage text.
        EXPECT_EQ(run.err.find("Decryption key VALUE must be 32 characters long\n"), 0u) << run.err;
        EXPECT_NE(run.err.find("Usage: "), std::string::npos);
        EXPECT_EQ(run.out.find("Decryption key"), std::string::npos) << run.out;
    }
}

TEST(CFFAnalyzerDemux, FragmentWhoseGroupsAreAllClearIsCopiedUnchanged)
{
    FilePlan plan;
    plan.tracks = {EncryptedTrack(true, 1)};
    const std::vector<Bytes> encryptedClear = Samples(2, {80, 90});
    const std::vector<Bytes> stored = Samples(20, {70, 75, 31});
    const EncryptedCase layout = {"", true, 8, true};
    FragmentPlan clearFragment;
    clearFragment.samples = stored;
    clearFragment.more = [](test::ByteWriter& w) {
        test::Sgpd({test::ClearSeig()})(w);
        test::Sbgp({{3, 0x10001}})(w);
    };
    plan.fragments = {EncryptedFragment(layout, 1, encryptedClear, 1), clearFragment};
    DemuxRun run(BuildFile(plan), FILE_KIND_UVU, KeysFor({{KID_A, KEY_A}}));
    EXPECT_EQ(run.Findings(), std::vector<std::string>());
    EXPECT_EQ(run.Read("track-1-encv.dat"), Join({Join(encryptedClear), Join(stored)}));
}

TEST(CFFAnalyzerDemux, RotatedKeyDecryptsTheSamplesOfItsGroup)
{
    const EncryptedCase layout = {"", true, 8, true};
    const std::vector<Bytes> first = Samples(4, {100, 120});
    const std::vector<Bytes> second = Samples(40, {110, 130, 140});
    FilePlan plan;
    plan.tracks = {EncryptedTrack(true, 1)};
    FragmentPlan rotated = EncryptedFragment(layout, 1, second, 10, KEY_B);
    const auto senc = rotated.more;
    rotated.more = [senc](test::ByteWriter& w) {
        test::Sgpd({test::Seig(1, 8, test::Kid(KID_B))})(w);
        test::Sbgp({{3, 0x10001}})(w);
        senc(w);
    };
    plan.fragments = {EncryptedFragment(layout, 1, first, 1), rotated};
    const Bytes bytes = BuildFile(plan);
    const KeyMap both = KeysFor({{KID_A, KEY_A}, {KID_B, KEY_B}});

    {
        SCOPED_TRACE("both keys configured");
        DemuxRun run(bytes, FILE_KIND_UVU, both);
        EXPECT_EQ(run.Findings(), std::vector<std::string>());
        EXPECT_EQ(run.Read("track-1-encv.dat"), Join({Join(first), Join(second)}));
    }
    {
        // The group's KID is not configured: the parse already marks the
        // track, so nothing of it is written.
        SCOPED_TRACE("only the track's key");
        DemuxRun run(bytes, FILE_KIND_UVU, KeysFor({{KID_A, KEY_A}}));
        EXPECT_EQ(run.Findings(), std::vector<std::string>{"CRYP.3: Aborting demux: Track ID: 1"});
        EXPECT_FALSE(run.Exists("track-1-encv.dat"));
    }
    {
        // Had the parse let it through, the fragment is refused, never
        // decrypted with the track's key.
        SCOPED_TRACE("the group's key missing at demultiplexing");
        DemuxRun run(bytes, FILE_KIND_UVU, both, false, KeysFor({{KID_A, KEY_A}}));
        ASSERT_EQ(run.Codes(), std::vector<std::string>{"CRYP.2"});
        EXPECT_NE(run.Findings()[0].find("KID: " + test::KeyText(KID_B)), std::string::npos);
        EXPECT_EQ(run.Read("track-1-encv.dat"), Join(first));
    }
}

TEST(CFFAnalyzerDemux, SubtitleTrackIsWrittenButNotWalked)
{
    FilePlan plan;
    plan.tracks = {Video(1), Subtitle(3)};
    const std::vector<Bytes> video = Samples(1, {20});
    const std::vector<Bytes> subtitle = Samples(7, {150});
    plan.fragments = {{1, video}, {3, subtitle}};
    DemuxRun run(BuildFile(plan));
    EXPECT_EQ(run.Findings(), std::vector<std::string>());
    EXPECT_EQ(run.Read("track-3-stpp.dat"), Join(subtitle));
    EXPECT_NE(run.Stdout().find("Parsing elementary stream for track 1..."), std::string::npos);
    EXPECT_EQ(run.Stdout().find("Parsing elementary stream for track 3"), std::string::npos);
}

TEST(CFFAnalyzerDemux, TracksAgainstTheKindOfFile)
{
    struct Case {
        const char* name;
        uint32_t kind;
        std::vector<std::string> findings;
    } const cases[] = {
        {"uvu holds any tracks", FILE_KIND_UVU, {}},
        {"uvv with video and audio", FILE_KIND_UVV, {"FILE.68", "FILE.66"}},
        {"uva with video and audio", FILE_KIND_UVA, {"FILE.65", "FILE.68"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilePlan plan;
        plan.tracks = {Video(1), Sound(2)};
        plan.fragments = {{1, Samples(1, {20})}, {2, Samples(2, {30})}};
        DemuxRun run(BuildFile(plan), c.kind);
        EXPECT_EQ(run.Codes(), c.findings);
        EXPECT_TRUE(run.Exists("track-1-avc1.dat"));
        EXPECT_TRUE(run.Exists("track-2-mp4a.dat"));
    }
}

TEST(CFFAnalyzerDemux, KeyIsRedactedUnlessKeysArePrinted)
{
    const EncryptedCase layout = {"", false, 8, false};
    for (const bool printKeys : {false, true}) {
        SCOPED_TRACE(printKeys);
        FilePlan plan;
        plan.tracks = {EncryptedTrack(false, 2)};
        plan.fragments = {EncryptedFragment(layout, 2, Samples(1, {50}), 1)};
        DemuxRun run(BuildFile(plan), FILE_KIND_UVU, KeysFor({{KID_A, KEY_A}}), printKeys);
        const std::string keyText = KeyOf(KEY_A).ToString();
        const std::string line = "Using key " + (printKeys ? keyText : std::string("**redacted**")) +
                                 " (KID: " + test::KeyText(KID_A) + ") to decrypt track 2 to:\n  " +
                                 run.PathOf("track-2-enca.dat") + "\n";
        EXPECT_NE(run.Stdout().find(line), std::string::npos) << run.Stdout();
        EXPECT_EQ(run.Stdout().find(keyText) != std::string::npos, printKeys);
    }
}

// Two fragments of one track whose samples lie together in one 'mdat' after
// both: one run of bytes in the file over the boundary of the fragments.
Bytes TwoFragmentsOverOneMediaData(const FilePlan& header, uint32_t trackId, const std::vector<Bytes>& first,
                                   const std::vector<Bytes>& second)
{
    std::vector<test::FragmentFields> fragments(2);
    for (size_t f = 0; f < 2; ++f) {
        fragments[f].sequenceNumber = uint32_t(f + 1);
        fragments[f].trackId = trackId;
        fragments[f].writeMdat = false;
        for (const Bytes& sample : f == 0 ? first : second) {
            test::RunSample s;
            s.size = uint32_t(sample.size());
            fragments[f].run.samples.push_back(s);
        }
        fragments[f].run.dataOffset = 0;
    }
    // The sizes of the 'moof' boxes do not depend on the offsets in them.
    size_t moofSize[2];
    for (size_t f = 0; f < 2; ++f) {
        test::ByteWriter scratch;
        test::WriteFragment(scratch, fragments[f]);
        moofSize[f] = scratch.Size();
    }
    fragments[0].run.dataOffset = int32_t(moofSize[0] + moofSize[1] + 8);
    fragments[1].run.dataOffset = int32_t(moofSize[1] + 8 + Join(first).size());
    test::ByteWriter w;
    w.Bytes(BuildFile(header));
    for (const test::FragmentFields& f : fragments)
        test::WriteFragment(w, f);
    w.Box("mdat", [&] { w.Bytes(Join({Join(first), Join(second)})); });
    return w.Vector();
}

// Track files of an input mapped from disk (whose samples are copied from
// the file, not from its mapping) and of the same bytes in memory: both
// hold the samples of their track, and the findings are the same.
TEST(CFFAnalyzerDemux, TrackFilesOfAFileOnDiskHoldTheSamples)
{
    const std::vector<Bytes> v1 = Samples(1, {40, 7000, 300});
    const std::vector<Bytes> a1 = Samples(20, {64, 65});
    const std::vector<Bytes> v2 = Samples(40, {1, 90000});
    const std::vector<Bytes> a2 = Samples(60, {500, 501, 502});
    FilePlan twoTracks;
    twoTracks.tracks = {Video(1), Sound(2)};
    twoTracks.fragments = {{1, v1}, {2, a1}, {1, v2}, {2, a2}};
    FilePlan header;
    header.tracks = {Video(1)};

    const struct {
        const char* name;
        Bytes file;
        std::map<std::string, Bytes> tracks;
    } cases[] = {
        {"two tracks in turns", BuildFile(twoTracks),
         {{"track-1-avc1.dat", Join({Join(v1), Join(v2)})}, {"track-2-mp4a.dat", Join({Join(a1), Join(a2)})}}},
        {"last fragment cut in its second sample", CutInLastFragment(twoTracks, 1),
         {{"track-1-avc1.dat", Join({Join(v1), Join(v2)})}, {"track-2-mp4a.dat", Join({Join(a1), a2[0]})}}},
        {"last fragment cut in its first sample", CutInLastFragment(twoTracks, 0),
         {{"track-1-avc1.dat", Join({Join(v1), Join(v2)})}, {"track-2-mp4a.dat", Join(a1)}}},
        {"samples of two fragments in one run", TwoFragmentsOverOneMediaData(header, 1, v1, v2),
         {{"track-1-avc1.dat", Join({Join(v1), Join(v2)})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemuxRun inMemory(c.file);
        DemuxRun onDisk(DemuxRun::OnDisk(), c.file);
        EXPECT_EQ(onDisk.Findings(), inMemory.Findings());
        // The console output, each run's own scratch directory aside.
        const auto console = [](const DemuxRun& run) {
            std::string text = run.Stdout();
            const std::string dir = run.PathOf("");
            for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at))
                text.replace(at, dir.size(), "<dir>/");
            return text;
        };
        EXPECT_EQ(console(onDisk), console(inMemory));
        for (const auto& track : c.tracks) {
            SCOPED_TRACE(track.first);
            EXPECT_TRUE(onDisk.Read(track.first) == track.second);
            EXPECT_TRUE(inMemory.Read(track.first) == track.second);
        }
    }
}

// The samples of a large input are not brought into the process to be
// copied: the mapping of the input stays as small as the box pass left it.
TEST(CFFAnalyzerDemux, SamplesAreCopiedWithoutReadingThemThroughTheMapping)
{
    FilePlan plan;
    plan.tracks = {Video(1)};
    const std::vector<Bytes> big = Samples(5, {1 << 20, 1 << 19});
    plan.fragments = {{1, big}, {1, Samples(9, {100})}};
    test::ByteWriter w;
    w.Bytes(BuildFile(plan));
    // Something after the last sample, so that the pass does not give back
    // what it read on reaching the end of the file.
    w.Box("free", [&] { w.Zeros(64); });
    std::optional<uint64_t> afterParse;
    DemuxRun run(DemuxRun::OnDisk(), w.Vector(), [&](test::ParsedFile& file) {
        afterParse = test::ResidentBytesOfMapping(file.Reader().GetBuffer(0, 1));
    });
    EXPECT_EQ(run.Read("track-1-avc1.dat"), Join({Join(big), Join(Samples(9, {100}))}));
    if (!afterParse)
        GTEST_SKIP() << "the system does not tell what of a mapping is resident";
    const std::optional<uint64_t> afterDemux = test::ResidentBytesOfMapping(run.File().Reader().GetBuffer(0, 1));
    ASSERT_TRUE(afterDemux);
    EXPECT_LE(*afterDemux, *afterParse);
}

TEST(CFFAnalyzerDemux, TruncatedLastFragmentIsAFindingNotARead)
{
    struct Case {
        const char* name;
        bool encrypted;
        std::string finding;
    } const cases[] = {
        {"clear", false, "DMUX.7"},
        {"encrypted", true, "CRYP.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncryptedCase layout = {"", false, 8, false};
        const std::vector<Bytes> first = Samples(1, {64, 64});
        const std::vector<Bytes> last = Samples(9, {64, 500});
        FilePlan plan;
        if (c.encrypted) {
            plan.tracks = {EncryptedTrack(false, 2)};
            plan.fragments = {EncryptedFragment(layout, 2, first, 1), EncryptedFragment(layout, 2, last, 3)};
        } else {
            plan.tracks = {Sound(2)};
            plan.fragments = {{2, first}, {2, last}};
        }
        Bytes bytes = BuildFile(plan);
        bytes.resize(bytes.size() - 100);  // the last sample loses its end
        DemuxRun run(bytes, FILE_KIND_UVU, KeysFor({{KID_A, KEY_A}}));
        // The parse reports the 'mdat' that runs past the end; demultiplexing
        // adds its own finding.
        ASSERT_EQ(run.Codes(), (std::vector<std::string>{"BOX .4", c.finding}));
        const std::string finding = run.Findings()[1];
        EXPECT_NE(finding.find("sample 1: 500 bytes at offset"), std::string::npos) << finding;
        EXPECT_NE(finding.find("lie past the end of the file"), std::string::npos);
        // The samples before it are written; nothing of the cut one.
        EXPECT_EQ(run.Read(c.encrypted ? "track-2-enca.dat" : "track-2-mp4a.dat"), Join({Join(first), last[0]}));
    }
}

// A file that ends inside the media data of its last fragment, sample
// `cutSample` of that fragment losing its second half.
struct CutCase {
    const char* name;
    TrackPlan track;
    std::vector<std::vector<Bytes>> fragments;
    size_t cutSample;
    std::string cutFinding;
    // A finding of a sample written whole (none when no sample is).
    std::string streamFinding;
};

// The case's file with only the first `lastSamples` samples of its last
// fragment (a fragment left without samples is not written).
FilePlan CutPlan(const CutCase& c, size_t lastSamples)
{
    const uint32_t trackId = c.track.track.tkhd.trackId;
    const bool encrypted = c.track.entry == "enca";
    FilePlan plan;
    plan.tracks = {c.track};
    for (size_t f = 0; f < c.fragments.size(); ++f) {
        std::vector<Bytes> samples = c.fragments[f];
        if (f + 1 == c.fragments.size())
            samples.resize(std::min(samples.size(), lastSamples));
        if (samples.empty())
            continue;
        plan.fragments.push_back(encrypted ? EncryptedFragment({"", false, 8, false}, trackId, samples, 1 + 100 * f)
                                           : FragmentPlan(trackId, samples));
    }
    return plan;
}

// The AC-3 frame in the byte order of 16-bit little-endian words.
Bytes Swapped(Bytes frame)
{
    for (size_t i = 0; i + 1 < frame.size(); i += 2)
        std::swap(frame[i], frame[i + 1]);
    return frame;
}

TEST(CFFAnalyzerDemux, SamplesWrittenWholeBeforeACutAreWalkedLikeAFileThatEndsAfterThem)
{
    const Bytes ac3 = test::WriteAc3Frame(test::Ac3Frame(), 256);
    const Bytes oversized = test::WriteAc3Frame(test::Ac3Frame(), 258);  // AC3E.1 wherever it is parsed
    const Bytes idr = AvcPicture(true, 0);
    const Bytes noDelimiter = AvcPicture(false, 1, false);  // AVCE.22
    const CutCase cases[] = {
        {"AC-3, cut in the last fragment", Ac3Sound(2), {{ac3, oversized, ac3}, {ac3, oversized, ac3, ac3}}, 2,
         "DMUX.7", "AC3E.1"},
        {"AC-3, cut in the first sample of the last fragment", Ac3Sound(2), {{ac3, oversized}, {ac3, ac3}}, 0,
         "DMUX.7", "AC3E.1"},
        // Swapped to stream order on the track file as a whole file is.
        {"AC-3 in little-endian words, cut in the last fragment", Ac3Sound(2),
         {{Swapped(ac3), Swapped(oversized)}, {Swapped(ac3), Swapped(ac3), Swapped(ac3)}}, 2, "DMUX.7", "AC3E.1"},
        {"AC-3 decrypted, cut in the last fragment", Ac3Sound(2, true), {{ac3, oversized, ac3}, {ac3, oversized, ac3}},
         2, "CRYP.5", "AC3E.1"},
        {"AC-3, cut in the first fragment", Ac3Sound(2), {{ac3, oversized, ac3, ac3}}, 3, "DMUX.7", "AC3E.1"},
        {"AC-3, cut in the first sample", Ac3Sound(2), {{oversized, ac3}}, 0, "DMUX.7", ""},
        // The fragment of the cut starts afresh: its first picture is no IDR.
        {"AVC, cut in the last fragment", AvcVideo(1),
         {{idr, noDelimiter, AvcPicture(false, 2)}, {AvcPicture(false, 3), AvcPicture(false, 4), AvcPicture(false, 5)}},
         2, "DMUX.7", "AVCE.1"},
        {"AVC, cut in the first fragment", AvcVideo(1),
         {{idr, noDelimiter, AvcPicture(false, 2), AvcPicture(false, 3)}}, 3, "DMUX.7", "AVCE.22"},
    };
    const KeyMap keys = KeysFor({{KID_A, KEY_A}});
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::DemuxRun cut(CutInLastFragment(CutPlan(c, c.fragments.back().size()), c.cutSample), FILE_KIND_UVU, keys);
        test::DemuxRun whole(BuildFile(CutPlan(c, c.cutSample)), FILE_KIND_UVU, keys);

        // The cut is reported as ever: the 'mdat' that runs past the end, and
        // the sample that does.
        std::vector<std::string> findings = cut.Findings();
        for (const std::string& code : {std::string("BOX .4: "), c.cutFinding + ": "}) {
            const auto at = std::find_if(findings.begin(), findings.end(),
                                         [&](const std::string& f) { return f.compare(0, code.size(), code) == 0; });
            ASSERT_NE(at, findings.end()) << code;
            if (code != "BOX .4: ")
                EXPECT_NE(at->find("sample " + std::to_string(c.cutSample) + ": "), std::string::npos) << *at;
            findings.erase(at);
        }
        // Every other finding is the stream's, as in the file that ends after
        // the last sample written whole.
        EXPECT_EQ(findings, whole.Findings());
        const std::vector<std::string> codes = whole.Codes();
        if (c.streamFinding.empty())
            EXPECT_EQ(codes, std::vector<std::string>());
        else
            EXPECT_NE(std::find(codes.begin(), codes.end(), c.streamFinding), codes.end());
        const std::string trackFile =
            "track-" + std::to_string(c.track.track.tkhd.trackId) + "-" + c.track.entry + ".dat";
        EXPECT_EQ(cut.Read(trackFile), whole.Read(trackFile));
    }
}

// The file of `plan`'s one fragment (its samples in the 'mdat' after it)
// followed by `fragments` - 1 more of the same track, each of whose runs
// names those same bytes again by a negative data_offset, with the first
// fragment's other children ('senc'). `dataStart` receives where the
// samples' bytes start.
Bytes OneMediaDataNamedByEveryFragment(const FilePlan& plan, size_t fragments, uint64_t& dataStart)
{
    const FragmentPlan& first = plan.fragments.front();
    test::ByteWriter w;
    w.Bytes(BuildFile(plan));
    dataStart = w.Size() - Join(first.samples).size();
    for (size_t f = 1; f < fragments; ++f) {
        test::FragmentFields fields;
        fields.sequenceNumber = uint32_t(f + 1);
        fields.trackId = first.trackId;
        fields.decodeTime = uint64_t(f) * first.samples.size() * first.duration;
        for (const Bytes& sample : first.samples) {
            test::RunSample s;
            s.size = uint32_t(sample.size());
            s.duration = first.duration;
            fields.run.samples.push_back(s);
        }
        fields.run.dataOffset = int32_t(int64_t(dataStart) - int64_t(w.Size()));
        fields.more = first.more;
        fields.writeMdat = false;
        test::WriteFragment(w, fields);
    }
    return w.Vector();
}

// Fragments whose runs all name the bytes of one 'mdat' copied them into the
// track file once for each (72 naming 32 MiB of a 33.6 MB input wrote 2,304
// MiB). The track files of a run take no more bytes than the files whose
// tracks they are: the copy stops before the first sample past that, with
// an info that says so, and the stream is parsed on the samples written
// only (an oversized AC-3 frame gets its AC3E.1 each time it is written).
TEST(CFFAnalyzerDemux, TrackFilesTakeNoMoreBytesThanTheInput)
{
    const Bytes ac3 = test::WriteAc3Frame(test::Ac3Frame(), 256);
    const Bytes oversized = test::WriteAc3Frame(test::Ac3Frame(), 258);
    const EncryptedCase layout = {"", false, 8, false};
    const std::vector<Bytes> frames = {ac3, oversized, ac3};
    const struct {
        const char* name;
        TrackPlan track;
        FragmentPlan fragment;
        std::vector<Bytes> clear;
    } cases[] = {
        {"one sample of 64 KiB", Video(1), FragmentPlan(1, Samples(1, {64 * 1024})), Samples(1, {64 * 1024})},
        {"AC-3 frames", Ac3Sound(2), FragmentPlan(2, frames), frames},
        {"AC-3 frames decrypted", Ac3Sound(2, true), EncryptedFragment(layout, 2, frames, 1), frames},
    };
    const size_t fragments = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t trackId = c.track.track.tkhd.trackId;
        FilePlan plan;
        plan.tracks = {c.track};
        plan.fragments = {c.fragment};
        uint64_t dataStart = 0;
        const Bytes file = OneMediaDataNamedByEveryFragment(plan, fragments, dataStart);

        // The samples that as many bytes as the input's hold, fragment after
        // fragment, and the first that they do not.
        std::string expected;
        size_t fragment = 0;
        size_t sample = 0;
        uint64_t sampleOffset = dataStart;
        size_t oversizedWritten = 0;
        while (expected.size() + c.clear[sample].size() <= file.size()) {
            expected.append(c.clear[sample].begin(), c.clear[sample].end());
            oversizedWritten += c.clear[sample] == oversized;
            sampleOffset += c.clear[sample].size();
            if (++sample == c.clear.size()) {
                sample = 0;
                sampleOffset = dataStart;
                ++fragment;
            }
        }
        ASSERT_LT(fragment, fragments - 1);
        if (c.clear.size() > 1)
            ASSERT_GT(sample, 0u) << "the copy stops inside a fragment";

        test::TempDir dir;
        const std::string input = dir.Write("tracks.uvu", file);
        std::vector<std::string> options = {"-x"};
        if (c.track.entry == "enca")
            options.insert(options.end(), {"-k", test::KeyText(KID_A) + ":" + KeyOf(KEY_A).ToString()});
        const test::VerifierOutput out = test::RunVerifierOn(input, dir.File("out"), options);
        ASSERT_EQ(out.run.status, 0) << out.run.out << out.run.err;
        const std::string written =
            test::TempDir::Read(out.dataDirectory + "/track-" + std::to_string(trackId) + "-" + c.track.entry + ".dat");
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);

        std::vector<std::string> stopped;
        std::vector<std::string> streamCodes;
        for (const test::ReportFinding& finding : out.findings) {
            if (finding.code == "DMUX.8")
                stopped.push_back(finding.detail);
            else if (finding.code.compare(0, 5, "AC3E.") == 0)
                streamCodes.push_back(finding.code);
        }
        EXPECT_EQ(stopped, std::vector<std::string>{
                               "Track ID: " + std::to_string(trackId) + ", sample " + std::to_string(sample) + ": " +
                               std::to_string(c.clear[sample].size()) + " bytes at offset " +
                               std::to_string(sampleOffset) +
                               " and the samples after them are not written: the track files written take " +
                               std::to_string(expected.size()) + " bytes, of the " + std::to_string(file.size()) +
                               " that those of this run may take (the size of the files whose tracks they are); the "
                               "stream is parsed on the samples written"});
        if (c.track.entry != "avc1")
            EXPECT_EQ(streamCodes, std::vector<std::string>(oversizedWritten, "AC3E.1"));
    }
}

TEST(CFFAnalyzerDemux, SampleEncryptionBoxNotReadWholeIsNeverUsed)
{
    // Three samples in the run, records for two: the box is short.
    FilePlan plan;
    plan.tracks = {EncryptedTrack(false, 2)};
    const EncryptedCase layout = {"", false, 8, false};
    FragmentPlan f = EncryptedFragment(layout, 2, Samples(1, {40, 40, 40}), 1);
    f.more = [](test::ByteWriter& w) {
        test::WriteSenc(w, 0, {test::SencSample{test::Iv8(1), {}}, test::SencSample{test::Iv8(2), {}}}, 3);
    };
    plan.fragments = {f};
    DemuxRun run(BuildFile(plan), FILE_KIND_UVU, KeysFor({{KID_A, KEY_A}}));
    EXPECT_EQ(run.Findings(), std::vector<std::string>{"CRYP.3: Aborting demux: Track ID: 2"});
    EXPECT_FALSE(run.Exists("track-2-enca.dat"));
}

TEST(CFFAnalyzerDemux, EncryptionBoxesOnlyInTheSampleTableLeaveNothingToDecrypt)
{
    // The layout of a common encoder's fragmented output: empty 'senc',
    // 'saio' and 'saiz' in the sample table and none in the fragments.
    FilePlan plan;
    plan.tracks = {EncryptedTrack(true, 1)};
    plan.moreInSampleTable = [](test::ByteWriter& w) {
        w.FullBox("senc", 0, 2, [&] { w.U32(0); });
        w.FullBox("saio", 0, 0, [&] { w.U32(0); });
        w.FullBox("saiz", 0, 0, [&] { w.U8(0).U32(0); });
    };
    plan.fragments = {{1, Samples(1, {100, 100})}};
    DemuxRun run(BuildFile(plan), FILE_KIND_UVV, KeysFor({{KID_A, KEY_A}}));
    EXPECT_EQ(run.Codes(), std::vector<std::string>{"CRYP.4"});
    EXPECT_EQ(run.Read("track-1-encv.dat"), Bytes());
}

TEST(CFFAnalyzerDemux, TrackInALaterTrackFragmentOfAMovieFragmentIsAFinding)
{
    FilePlan plan;
    plan.tracks = {Video(1), Sound(2)};
    const std::vector<Bytes> video = Samples(1, {20, 30});
    const std::vector<Bytes> audio = Samples(5, {11, 12});
    // One 'moof' with a track fragment per track, the way common muxers write
    // them; the sound samples follow the video ones in one 'mdat'.
    test::ByteWriter w;
    {
        FilePlan movie;
        movie.tracks = plan.tracks;
        w.Bytes(BuildFile(movie));
        const uint64_t moofStart = w.Size();
        size_t videoOffset = 0, audioOffset = 0;
        w.Box("moof", [&] {
            w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
            for (uint32_t track : {1u, 2u}) {
                test::FragmentFields f;
                f.trackId = track;
                f.run.samples.clear();
                for (const Bytes& s : track == 1 ? video : audio) {
                    test::RunSample sample;
                    sample.size = uint32_t(s.size());
                    f.run.samples.push_back(sample);
                }
                w.Box("traf", [&] {
                    test::WriteFragmentHeader(w, f);
                    w.FullBox("tfdt", 1, 0, [&] { w.U64(0); });
                    test::WriteRun(w, f.run, track == 1 ? &videoOffset : &audioOffset);
                });
            }
        });
        const uint64_t dataStart = w.Size() - moofStart + 8;
        w.Patch(videoOffset, dataStart, 4);
        w.Patch(audioOffset, dataStart + Join(video).size(), 4);
        w.Box("mdat", [&] { w.Bytes(Join(video)).Bytes(Join(audio)); });
    }
    DemuxRun run(w.Vector());
    EXPECT_EQ(run.Read("track-1-avc1.dat"), Join(video));
    ASSERT_EQ(run.Codes(), std::vector<std::string>{"DMUX.4"});
    EXPECT_NE(run.Findings()[0].find("Track ID 2"), std::string::npos);
    EXPECT_EQ(run.Read("track-2-mp4a.dat"), Bytes());
    // The fragment itself says it holds more than one track fragment.
    bool moofFinding = false;
    for (const std::string& code : run.File().Findings())
        moofFinding = moofFinding || code == "moof.1";
    EXPECT_TRUE(moofFinding);
}

TEST(CFFAnalyzerDemux, ManyTracksAndFragmentsCostTheirSumNotTheirProduct)
{
    // A hundred tracks, each written to a track file, before the one whose
    // fragments hold samples: each sample's look-up of its track does not
    // step over the tracks before it, and the fragments' records are read
    // about once each, not once per track (counted with the records kept
    // away from their trees, which the copy then lacks).
    const uint32_t tracks = 100;
    const uint32_t fragments = 200;
    FilePlan plan;
    for (uint32_t id = 2; id < 2 + tracks; ++id)
        plan.tracks.push_back(Sound(id));
    plan.tracks.push_back(Sound(1));
    for (uint32_t i = 0; i < fragments; ++i)
        plan.fragments.push_back({1, Samples(i, {5, 6})});
    std::vector<Bytes> samples;
    for (const FragmentPlan& f : plan.fragments)
        samples.insert(samples.end(), f.samples.begin(), f.samples.end());
    {
        uint64_t examined = 0;
        DemuxRun run(BuildFile(plan), FILE_KIND_UVU, KeyMap(), false, std::nullopt,
                     [&] { examined = TrackIndex::EntriesExamined(); });
        EXPECT_EQ(run.Read("track-1-mp4a.dat"), Join(samples));
        EXPECT_TRUE(run.Exists("track-2-mp4a.dat"));
        EXPECT_LT(TrackIndex::EntriesExamined() - examined, 2 * (tracks + 1));
    }
    test::CountingRecordStore store;
    DemuxRun run(BuildFile(plan), FILE_KIND_UVU, KeyMap(), false, std::nullopt, [&] { store.TakeFromRegistry(); });
    EXPECT_TRUE(run.Exists("track-101-mp4a.dat"));
    EXPECT_LT(store.Reads(), 4 * fragments);
}

namespace {

// A fragment of the track `trackId`'s `samples`, whose 'moof' holds after
// its track fragment one of the track `laterTrack`, without samples.
void WriteFragmentWithALaterTrackFragment(test::ByteWriter& w, uint32_t sequence, uint32_t trackId,
                                          const std::vector<Bytes>& samples, uint32_t laterTrack)
{
    test::FragmentFields f;
    f.sequenceNumber = sequence;
    f.trackId = trackId;
    f.run.samples.clear();
    for (const Bytes& s : samples) {
        test::RunSample sample;
        sample.size = uint32_t(s.size());
        f.run.samples.push_back(sample);
    }
    test::FragmentFields later;
    later.trackId = laterTrack;
    const uint64_t moofStart = w.Size();
    size_t dataOffset = 0;
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(sequence); });
        w.Box("traf", [&] {
            test::WriteFragmentHeader(w, f);
            w.FullBox("tfdt", 1, 0, [&] { w.U64(0); });
            test::WriteRun(w, f.run, &dataOffset);
        });
        w.Box("traf", [&] { test::WriteFragmentHeader(w, later); });
    });
    w.Patch(dataOffset, w.Size() - moofStart + 8, 4);
    w.Box("mdat", [&] { w.Bytes(Join(samples)); });
}

// The fragment trees the demultiplexing of a whole analysis with -x took,
// and the findings of its report as "code@offset: detail", with the trees
// of the fragments in memory or left to the spool from the first box.
struct WholeDemux {
    uint64_t treesTaken = 0;
    std::vector<std::string> findings;
};

WholeDemux DemuxedWhole(const Bytes& bytes, size_t spoolAfter)
{
    const test::SpoolOpening opening(spoolAfter);
    test::TempDir dir;
    FileProperties::GlobalFileProperties().Reset();
    ConfigOptions options;
    const std::string input = dir.Write("tracks.uvu", bytes);
    options.SetFilename(input.c_str());
    options.m_OutputDirectory = dir.Path();
    options.m_Demux = true;
    WholeDemux out;
    if (!options.CreateActiveBitReader(false)) {
        ADD_FAILURE() << "cannot map " << input;
        return out;
    }
    {
        CFFAnalyzer analyzer(options, false, std::string());
        testing::internal::CaptureStdout();
        EXPECT_EQ(analyzer.Analyze(), 0);
        testing::internal::GetCapturedStdout();
        out.treesTaken = analyzer.FragmentTreesTaken();
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (!entry.is_directory())
            continue;
        const std::string report = test::TempDir::Read(entry.path().string() + "/VerifierReport_tracks.xml");
        for (const test::ReportFinding& f : test::ReportFindings(report))
            out.findings.push_back(f.code + "@" + std::to_string(f.offset) + ": " + f.detail);
    }
    return out;
}

}  // namespace

TEST(CFFAnalyzerDemux, AFragmentWithALaterTrackFragmentIsReadOnceForAllTracks)
{
    // Two thousand tracks and four thousand fragments each of whose 'moof'
    // holds a second track fragment took 85 CPU s: every track read every
    // such fragment again from the input (its tree had left memory) to see
    // whether it held the track. Each is now read once for all the tracks,
    // however many there are and in whatever order they come, and the
    // track that a later track fragment holds still stops there.
    const uint32_t tracks = 50;
    const uint32_t fragments = 100;
    const uint32_t stopped = 30;
    const uint32_t stoppedAt = 60;
    FilePlan movie;
    for (uint32_t id = 2; id < 2 + tracks; ++id)
        movie.tracks.push_back(Sound(id));
    movie.tracks.push_back(Sound(1));
    test::ByteWriter w;
    w.Bytes(BuildFile(movie));
    uint64_t stoppedOffset = 0;
    for (uint32_t i = 0; i < fragments; ++i) {
        if (i == stoppedAt)
            stoppedOffset = w.Size();
        // The later track fragment of a track no 'trak' has, but once.
        WriteFragmentWithALaterTrackFragment(w, i + 1, 1, Samples(i, {5, 6}), i == stoppedAt ? stopped : 1000);
    }
    const std::string stop = "DMUX.4@" + std::to_string(stoppedOffset) + ": Track ID " + std::to_string(stopped) +
                             ": its [traf] is not the first of the [moof]; one [traf] per [moof] is read, so the "
                             "track is not demultiplexed from here on";
    for (const size_t spoolAfter : {test::SpoolOpening::NEVER, test::SpoolOpening::AT_THE_FIRST_BOX}) {
        SCOPED_TRACE(spoolAfter == test::SpoolOpening::NEVER ? "in memory" : "spooled");
        const WholeDemux run = DemuxedWhole(w.Vector(), spoolAfter);
        // Each fragment once to find the later track fragments, and twice
        // for the track whose samples it holds: their copy and their walk.
        EXPECT_EQ(run.treesTaken, 3 * fragments);
        std::vector<std::string> stops;
        for (const std::string& f : run.findings)
            if (f.rfind("DMUX.4@", 0) == 0)
                stops.push_back(f);
        EXPECT_EQ(stops, std::vector<std::string>{stop});
    }
}

TEST(CFFAnalyzerDemux, ATrackStopsAtTheFirstMovieFragmentThatHoldsItInALaterTrackFragment)
{
    // Tracks whose fragments come before, with and after one whose later
    // track fragment holds them, in either order in the movie: each is
    // copied up to there, whichever track's walk read that fragment first.
    struct Case {
        const char* name;
        std::vector<uint32_t> movieOrder;
        // Per fragment: the track of its first track fragment and that of
        // its second (0: none).
        std::vector<std::pair<uint32_t, uint32_t>> fragments;
        // Per track: the fragments whose samples its track file holds, and
        // the fragment where it stops (-1: none).
        std::map<uint32_t, std::pair<std::vector<size_t>, int>> expected;
    };
    const Case cases[] = {
        {"a track held by a later track fragment between two of its own",
         {1, 2},
         {{2, 0}, {1, 2}, {2, 0}},
         {{1, {{1}, -1}}, {2, {{0}, 1}}}},
        {"the same, the other track first in the movie",
         {2, 1},
         {{2, 0}, {1, 2}, {2, 0}},
         {{1, {{1}, -1}}, {2, {{0}, 1}}}},
        {"a fragment that holds its track first and again later",
         {1, 2},
         {{1, 0}, {2, 2}, {2, 0}},
         {{1, {{0}, -1}}, {2, {{}, 1}}}},
        {"a track only ever in later track fragments, the first of them the stop",
         {2, 1, 3},
         {{1, 3}, {1, 2}, {1, 2}, {3, 0}},
         {{1, {{0, 1, 2}, -1}}, {2, {{}, 1}}, {3, {{}, 0}}}},
        {"later track fragments of tracks the movie does not have",
         {1, 2},
         {{1, 7}, {2, 8}, {1, 9}},
         {{1, {{0, 2}, -1}}, {2, {{1}, -1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilePlan movie;
        for (const uint32_t id : c.movieOrder)
            movie.tracks.push_back(Sound(id));
        test::ByteWriter w;
        w.Bytes(BuildFile(movie));
        std::vector<uint64_t> offsets;
        std::map<uint32_t, Bytes> written;
        for (size_t i = 0; i < c.fragments.size(); ++i) {
            offsets.push_back(w.Size());
            const uint32_t track = c.fragments[i].first;
            const std::vector<Bytes> samples = Samples(uint32_t(10 * i + track), {7, 9});
            if (c.fragments[i].second)
                WriteFragmentWithALaterTrackFragment(w, uint32_t(i + 1), track, samples, c.fragments[i].second);
            else
                WriteFragmentOf(w, uint32_t(i + 1), FragmentPlan(track, samples));
        }
        DemuxRun run(w.Vector());
        std::vector<std::string> stops;
        std::vector<std::string> expectedStops;
        for (const Error& e : run.File().Analyzer().Errors())
            if (e.SourceToStr() == "DMUX" && e.Id() == 4)
                stops.push_back(std::to_string(e.FileOffset()) + ": " +
                                e.AdditionalInfo().substr(0, e.AdditionalInfo().find(':') + 1));
        for (const uint32_t id : c.movieOrder) {
            const auto& [copied, stop] = c.expected.at(id);
            Bytes bytes;
            for (const size_t f : copied) {
                const Bytes samples = Join(Samples(uint32_t(10 * f + id), {7, 9}));
                bytes.insert(bytes.end(), samples.begin(), samples.end());
            }
            EXPECT_EQ(run.Read("track-" + std::to_string(id) + "-mp4a.dat"), bytes) << "track " << id;
            if (stop >= 0)
                expectedStops.push_back(std::to_string(offsets[size_t(stop)]) + ": Track ID " + std::to_string(id) +
                                        ":");
        }
        EXPECT_EQ(stops, expectedStops);
    }
}

TEST(CFFAnalyzerDemux, NoMovieBoxIsAWarning)
{
    test::ByteWriter w;
    w.Box("free", [&] { w.Zeros(8); });
    DemuxRun run(w.Vector());
    EXPECT_EQ(run.Findings(), std::vector<std::string>{"DMUX.1: "});
}

TEST(CFFAnalyzerDemux, TrackFileThatCannotBeCreatedEndsTheRun)
{
    test::TempDir dir;
    const std::string input = dir.Write("sample.uvu", test::BuildSampleContainer());
    const std::string out = dir.File("out");
    std::filesystem::create_directories(out + "/track-1-avc1.dat/occupied");
    dir.Write("nivora.config", "skip_subdirectory=1\n");
    const test::ProcessResult run =
        test::RunVerifier({"-c", dir.File("nivora.config"), "-x", "-o", out, input}, dir.Path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "Failure to create output file " + out + "/track-1-avc1.dat: Is a directory\n");
}

// A track file whose stream cannot be parsed because it cannot be mapped
// (a 2 GB track file under ulimit -v, here a mapping that the preload
// library of the tests refuses): the run said "Failed to open output file
// ... for parsing" on standard output and went on to a signed report, status
// 0, that held none of the stream's findings. It ends with 255 and the
// failure to read the track file, as an output that can no longer be had,
// and leaves no report and no track file. The track that fails is the
// second: the first was parsed and written whole.
TEST(CFFAnalyzerDemux, TrackFileThatCannotBeMappedForItsParserEndsTheRun)
{
    test::TempDir dir;
    FilePlan plan;
    plan.tracks = {Video(1), Sound(2)};
    plan.fragments = {{1, Samples(1, {4096, 4096})}, {2, Samples(2, {512, 512})}};
    const std::string input = dir.Write("sample.uvu", BuildFile(plan));
    dir.Write("nivora.config", "skip_subdirectory=1\n");
    const std::string out = dir.File("out");
    std::filesystem::create_directories(out);
    const test::ProcessResult run = test::RunVerifierWithFaults(
        {"NIVORA_FAULT_MAP=track-2-mp4a.dat"}, {"-c", dir.File("nivora.config"), "-x", "-o", out, input}, dir.Path());
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_EQ(run.err, "Failure to read output file " + out + "/track-2-mp4a.dat: Cannot allocate memory\n");
    EXPECT_EQ(run.out.find("track-2-mp4a.dat\" for parsing"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos) << run.out;
    const std::vector<std::string> names = test::NamesBelow(out);
    EXPECT_FALSE(test::AnyStartsWith(names, "VerifierReport"));
    EXPECT_FALSE(test::AnyStartsWith(names, "track-"));
    EXPECT_FALSE(test::AnyStartsWith(names, ".nivora-"));
}

// A track file that cannot be written whole (the file-size limit stops it
// halfway): the run ends with the failure status, as for every output, and
// the track file cut short is not left behind.
TEST(CFFAnalyzerDemux, TrackFileCutShortIsNotLeftBehind)
{
    test::TempDir dir;
    FilePlan plan;
    plan.tracks = {Video(1)};
    plan.fragments = {{1, Samples(1, {64 * 1024})}};
    const std::string input = dir.Write("sample.uvv", BuildFile(plan));
    dir.Write("nivora.config", "skip_subdirectory=1\n");
    const std::string out = dir.File("out");
    std::filesystem::create_directories(out);
    // 32 KiB: the console output and the box maps fit, the track file does not.
    const test::ProcessResult run = test::RunVerifierWithFileSizeLimit(
        64, {"-c", dir.File("nivora.config"), "-x", "-o", out, input}, dir.Path());
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Demultiplexing track 1 to " + out + "/track-1-avc1.dat"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(out + "/track-1-avc1.dat"));
    EXPECT_EQ(run.out.find("Analysis complete."), std::string::npos);
}

TEST(CFFAnalyzerDemux, WholeRunWritesTheTrackFile)
{
    test::TempDir dir;
    const Bytes bytes = test::BuildSampleContainer();
    const std::string input = dir.Write("sample.uvu", bytes);
    dir.Write("nivora.config", "skip_subdirectory=1\n");
    std::filesystem::create_directories(dir.File("out"));
    const test::ProcessResult run =
        test::RunVerifier({"-c", dir.File("nivora.config"), "-x", "-o", dir.File("out"), input}, dir.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string track = test::TempDir::Read(dir.File("out/track-1-avc1.dat"));
    // Two fragments of three samples: a length field and 40, 48 and 56 bytes.
    EXPECT_EQ(track.size(), 2u * (44 + 52 + 60));
    const Bytes first = test::SampleData(0, 40);
    EXPECT_EQ(track.substr(0, first.size()), std::string(first.begin(), first.end()));
}

}  // namespace
