/*
 * Checks what a 'traf' box makes of its children: it judges their counts by the type of the track
 * that its 'tfhd' names, holds the number of 'avcn' boxes to that of earlier video fragments, and
 * adds the duration of its run to the total of the track. The tests write or encode a file, parse
 * it and compare findings, properties and registry entries with the expected ones. Totals,
 * fragment counts and the 'avcn' count pass from one fragment to the next through the global
 * registry, so the order of the fragments in a file matters.
 */
#include "boxes/TrackFragmentBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boxes/MediaHeaderBox.h"
#include "boxes/TrackFragmentHeaderBox.h"
#include "boxes/TrackFragmentRunBox.h"
#include "core/FileProperties.h"
#include "support/Ffmpeg.h"
#include "support/FragmentWriter.h"
#include "support/TempDir.h"
#include "support/TrackFixture.h"
#include "support/TrackWriter.h"

namespace {

using Writer = std::function<void(test::ByteWriter&)>;

// The track ID is the whole payload, so such a header gives no default duration. The ID is
// captured by value, since the writer runs after this function has returned.
Writer Tfhd(uint32_t trackId)
{
    return [trackId](test::ByteWriter& w) { w.FullBox("tfhd", 0, 0x020000, [&] { w.U32(trackId); }); };
}

Writer Tfdt()
{
    return [](test::ByteWriter& w) { w.FullBox("tfdt", 1, 0, [&] { w.U64(0); }); };
}

Writer Trun(uint32_t samples)
{
    return [samples](test::ByteWriter& w) { test::WriteRun(w, test::RunOf(samples, 1001)); };
}

// One zero byte stands for each sample: a box written with 2 is reported with a sample count of 2.
Writer Trik(uint32_t samples)
{
    return [samples](test::ByteWriter& w) { w.FullBox("trik", 0, 0, [&] { w.Zeros(samples); }); };
}

// Four zero bytes serve as content for children of which the tests look at the number alone.
Writer Plain(const char* type)
{
    return [type](test::ByteWriter& w) { w.Box(type, [&] { w.U32(0); }); };
}

// Holds one entry, with a sample delta of 1 and no sub-samples.
Writer Subs()
{
    return [](test::ByteWriter& w) { w.FullBox("subs", 0, 0, [&] { w.U32(1).U32(1).U16(0); }); };
}

// A movie with video track 1, sound track 2 and track 3 without a handler,
// then one fragment whose track fragment holds the given children.
std::vector<uint8_t> FileWithFragment(const std::vector<Writer>& children)
{
    test::ByteWriter w;
    test::WriteMovie(w, {test::VideoTrack(1), test::SoundTrack(2)}, [&] {
        // Track 3 gets a track header and nothing else, so a fragment that names it finds the
        // track but no handler type.
        w.Box("trak", [&] { test::WriteTrackHeader(w, test::VideoTrack(3).tkhd); });
        test::WriteMovieExtends(w, {test::Trex(1), test::Trex(2), test::Trex(3)});
    });
    w.Box("moof", [&] {
        w.FullBox("mfhd", 0, 0, [&] { w.U32(1); });
        w.Box("traf", [&] {
            // The children are written in the order given, which the case with two headers relies
            // on.
            for (const Writer& child : children)
                child(w);
        });
    });
    return w.Vector();
}

TEST(TrackFragmentBox, ChildrenAgainstTheTrack)
{
    // Track 9 does not exist and gives traf.6, track 3 has no handler and gives traf.7; in both
    // cases the 'avcn' box draws no finding of its own. Of two headers the last one counts: 9
    // gives way to 2, so the sound track is used and no traf.6 appears. The 5 samples in 'trik'
    // match neither of the two runs, 3 and 2, yet no traf.5 is expected, because with two runs no
    // comparison is made.
    const struct {
        const char* name;
        std::vector<Writer> children;
        std::vector<std::string> expected;  // marked details at the box's offset
        const char* trackId;                // "found_track_id", null when not recorded
        const char* handler;                // "found_hdlr_type"
    } cases[] = {
        {"a complete video fragment", {Tfhd(1), Tfdt(), Trun(3), Trik(3)}, {}, "1", "vide"},
        {"no header", {Tfdt(), Trun(3)}, {"E traf.1: found 0 [tfhd] boxes, expected exactly 1"}, nullptr, nullptr},
        {"two headers: the last one counts", {Tfhd(9), Tfhd(2), Tfdt(), Trun(3)},
         {"E traf.1: found 2 [tfhd] boxes, expected exactly 1"}, "2", "soun"},
        {"no decode time", {Tfhd(1), Trun(3)}, {"E traf.1: found 0 [tfdt] boxes, expected 1"}, "1", "vide"},
        {"two decode times", {Tfhd(1), Tfdt(), Tfdt(), Trun(3)}, {"E traf.1: found 2 [tfdt] boxes, expected 1"}, "1",
         "vide"},
        {"no run", {Tfhd(1), Tfdt(), Trik(3)}, {"E traf.1: found 0 [trun] boxes, expected exactly 1"}, "1", "vide"},
        {"two runs: their counts are not compared", {Tfhd(1), Tfdt(), Trun(3), Trun(2), Trik(5)},
         {"E traf.1: found 2 [trun] boxes, expected exactly 1"}, "1", "vide"},
        {"trick play of another count", {Tfhd(1), Tfdt(), Trun(3), Trik(2)},
         {"E traf.5: [trun] sample count: 3  [trik] sample count: 2"}, "1", "vide"},
        {"two sub-sample boxes", {Tfhd(1), Tfdt(), Trun(3), Subs(), Subs()},
         {"E traf.1: found 2 [subs] boxes, expected 0 or 1"}, "1", "vide"},
        {"one sample dependency box", {Tfhd(1), Tfdt(), Trun(3), Plain("sdtp")},
         {"W traf.11: found 1 [sdtp] boxes in [traf] box"}, "1", "vide"},
        {"two sample dependency boxes", {Tfhd(1), Tfdt(), Trun(3), Plain("sdtp"), Plain("sdtp")},
         {"E traf.1: found 2 [sdtp] boxes, 0 expected in CFF file, 1 allowed per ISO 14496-12 spec"}, "1", "vide"},
        {"no such track", {Tfhd(9), Tfdt(), Trun(3), Plain("avcn")}, {"E traf.6: [tfhd] indicates track ID is 9\n"},
         nullptr, nullptr},
        {"track without handler", {Tfhd(3), Tfdt(), Trun(3), Plain("avcn")}, {"E traf.7: "}, "3", nullptr},
        {"video with two avcn", {Tfhd(1), Tfdt(), Trun(3), Plain("avcn"), Plain("avcn")},
         {"E traf.8: track type is video, found 2 avcn boxes\n"}, "1", "vide"},
        {"video with two trick play boxes", {Tfhd(1), Tfdt(), Trun(3), Trik(3), Trik(3)},
         {"E traf.1: track type is video, expected exactly 1 [trik] sub box, found 2 \n"}, "1", "vide"},
        {"sound with trick play", {Tfhd(2), Tfdt(), Trun(3), Trik(3)},
         {"E traf.1: track type is 'soun'; expected 0 [trik] boxes, found 1 \n"}, "2", "soun"},
        {"sound with avcn", {Tfhd(2), Tfdt(), Trun(3), Plain("avcn")},
         {"E traf.8: track type is [soun], expected 0 [avcn] boxes, found 1 \n"}, "2", "soun"},
        {"clear track with sample encryption", {Tfhd(1), Tfdt(), Trun(3), Plain("senc")},
         {"E traf.1: unencrypted track, expected no encryption boxes but found 0 [saio], 0 [saiz], and 1 [senc] "
          "boxes"},
         "1", "vide"},
        {"clear track with sample groups", {Tfhd(2), Tfdt(), Trun(3), Plain("sbgp"), Plain("sgpd")},
         {"E traf.1: unencrypted track, expected no encryption boxes but found 1 [sbgp] and 1 [sgpd] boxes"}, "2",
         "soun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ParsedFile file(FileWithFragment(c.children));
        ASSERT_TRUE(file.Pass2());
        auto* traf = dynamic_cast<TrackFragmentBox*>(file.Path("moof.traf"));
        ASSERT_NE(traf, nullptr);
        std::vector<std::string> expected;
        // Each expected text begins with a mark, 'E' or 'W', and a space. The text after them is
        // compared here, the mark by itself further down.
        for (const std::string& e : c.expected)
            expected.push_back(test::At(traf->ByteOffset(), e.substr(2)));
        EXPECT_EQ(test::OwnFindings(traf), expected);
        // Fatal, so that the loop below can index both lists up to the same size.
        ASSERT_EQ(test::MarkedFindings(*traf).size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(test::MarkedFindings(*traf)[i][0], c.expected[i][0]);
        // Both properties depend on the lookup of the track, not just on the header: with track 9
        // neither is recorded, and with track 3 the ID is there without a handler type.
        if (c.trackId)
            EXPECT_EQ(traf->Find("found_track_id").StringValue(), c.trackId);
        else
            EXPECT_EQ(traf->Find("found_track_id").Type(), Property::BAD);
        if (c.handler)
            EXPECT_EQ(traf->Find("found_hdlr_type").StringValue(), c.handler);
        else
            EXPECT_EQ(traf->Find("found_hdlr_type").Type(), Property::BAD);
        // The expectation hangs on the name of the case, so a renamed 'no header' row would ask
        // for 1 where the registry holds 0.
        const bool hasHeader = std::string(c.name) != "no header";
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_AllTrafsHaveTfhd, hasHeader ? 1u : 0u);
    }
}

TEST(TrackFragmentBox, TheFirstVideoFragmentDecidesOnAvcn)
{
    // The first video fragment with 0 or 1 'avcn' sets the stored count, and later ones are
    // compared with it; a mismatch is reported without changing it. In {0, 1, 0} the 1 is reported
    // and the last 0 agrees again. In {2, 1, 0} the 2 is passed over, so the 1 is stored and the 0
    // after it is reported.
    const struct {
        std::vector<int> avcnCounts;  // per video fragment
        std::vector<std::string> expected;
        uint32_t stored;
    } cases[] = {
        {{0, 0, 0}, {}, 0},
        {{1, 1}, {}, 1},
        {{0, 1, 0}, {"traf.9: expected 0, found 1\n"}, 0},
        {{1, 0}, {"traf.9: expected 1, found 0\n"}, 1},
        // Two in one fragment are reported on their own and fix nothing.
        {{2, 1, 0}, {"traf.8: track type is video, found 2 avcn boxes\n", "traf.9: expected 1, found 0\n"}, 1},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::WriteMovie(w, {test::VideoTrack(1)}, [&] { test::WriteMovieExtends(w, {test::Trex(1)}); });
        uint32_t number = 1;
        for (int avcn : c.avcnCounts) {
            test::FragmentFields f;
            f.sequenceNumber = number++;
            f.run = test::RunOf(24, 1001);
            // The number was already raised above, so the first fragment starts at 24024 * (2 - 2)
            // = 0 and the second at 24024 * (3 - 2), the length of 24 samples of 1001.
            f.decodeTime = 24024 * (number - 2);
            f.more = [avcn](test::ByteWriter& w) {
                for (int i = 0; i < avcn; ++i)
                    w.Box("avcn");
            };
            test::WriteFragment(w, f);
        }
        test::ParsedFile file(w);
        std::vector<std::string> found;
        for (Box* box : file.Boxes()) {
            if (box->IsBoxOfType(fourCC('m', 'o', 'o', 'f'))) {
                // The texts are put together without an offset, since the findings of all
                // fragments go into one list.
                for (const Error& e : box->FirstChildOfType(fourCC('t', 'r', 'a', 'f'))->Errors())
                    found.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + ": " + e.AdditionalInfo());
            }
        }
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_VideoTrafAvcnCount, c.stored);
    }
}

TEST(TrackFragmentBox, EncryptedTrackFragmentsNeedTheirBoxes)
{
    using Counts = TrackFragmentBox::EncryptedBoxCountType;
    // The 'senc' count comes first here, while the messages name [saio] and [saiz] before [senc].
    auto counts = [](int senc, int saio, int saiz, int sbgp, int sgpd) {
        Counts n;
        n.m_Senc = senc;
        n.m_Saio = saio;
        n.m_Saiz = saiz;
        n.m_Sbgp = sbgp;
        n.m_Sgpd = sgpd;
        return n;
    };
    // In an encrypted track 'senc' must be there exactly once, while two 'saio' beside one 'saiz'
    // pass. 'sbgp' and 'sgpd' go together: 0 and 0 or 2 and 2 pass, 1 and 0 does not. In a clear
    // track the two sets are judged apart, so one box of each kind gives two findings.
    const struct {
        const char* name;
        Counts counts;
        bool encrypted;
        std::vector<std::string> expected;
    } cases[] = {
        {"complete", counts(1, 1, 1, 0, 0), true, {}},
        {"complete with paired groups", counts(1, 2, 1, 2, 2), true, {}},
        {"no sample encryption box", counts(0, 1, 1, 0, 0), true,
         {"traf.1: encrypted track fragment, expected exactly one each of encryption boxes but found 1 [saio], 1 "
          "[saiz], and 0 [senc] boxes"}},
        {"two sample encryption boxes", counts(2, 1, 1, 0, 0), true,
         {"traf.1: encrypted track fragment, expected exactly one each of encryption boxes but found 1 [saio], 1 "
          "[saiz], and 2 [senc] boxes"}},
        {"groups not paired", counts(1, 1, 1, 1, 0), true,
         {"traf.1: encrypted track fragment within an encrypted track. Both [sbgp] and [sgpd] boxes must be present "
          "or neither present.  Found 1 [sbgp] and 0 [sgpd] boxes"}},
        {"nothing", counts(0, 0, 0, 0, 0), true,
         {"traf.1: encrypted track fragment, expected exactly one each of encryption boxes but found 0 [saio], 0 "
          "[saiz], and 0 [senc] boxes"}},
        {"clear track, clear fragment", counts(0, 0, 0, 0, 0), false, {}},
        {"clear track with every box", counts(1, 1, 1, 1, 1), false,
         {"traf.1: unencrypted track, expected no encryption boxes but found 1 [saio], 1 [saiz], and 1 [senc] boxes",
          "traf.1: unencrypted track, expected no encryption boxes but found 1 [sbgp] and 1 [sgpd] boxes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file holds a complete fragment of a clear track. The counts are made up and handed
        // straight to the check, so no encrypted file has to be built.
        test::ParsedFile file(FileWithFragment({Tfhd(1), Tfdt(), Trun(3)}));
        auto* traf = dynamic_cast<TrackFragmentBox*>(file.Path("moof.traf"));
        ASSERT_NE(traf, nullptr);
        // The list must be empty at this point, so that the findings compared below come from the
        // direct call alone.
        ASSERT_EQ(test::OwnFindings(traf), std::vector<std::string>());
        // The result is true even when findings are added, so it does not tell whether the counts
        // were right.
        EXPECT_TRUE(traf->ValidateEncryptedBoxCount(&c.counts, c.encrypted));
        EXPECT_EQ(test::OwnFindings(traf), test::AtAll(traf->ByteOffset(), c.expected));
    }
}

// Two fragments of video track 1 whose runs, headers and 'trex' give the
// durations different ways.
TEST(TrackFragmentBox, DurationsAddUpPerTrackWithTheDefaultsResolved)
{
    // The run's own durations come first, then the default of the header, then that of the 'trex'.
    // The places to be ignored hold other values: in the first row 48 samples of 1001 give 48048,
    // where the header's 5 would give 240 and the 7 of the 'trex' 336. The rows differ in 0x000100
    // for durations in the run and in 0x000008 for a default in the header.
    const struct {
        const char* name;
        uint32_t runFlags;
        uint32_t tfhdFlags;
        uint32_t tfhdDuration;
        bool trex;  // a 'trex' for the track
        uint32_t trexDuration;
        uint64_t perFragment;  // the duration each fragment adds
    } cases[] = {
        {"the run's own durations", 0x000301, 0x020008, 5, true, 7, 48 * 1001},
        {"the header's default", 0x000201, 0x020008, 1001, true, 7, 48 * 1001},
        {"the track's default", 0x000201, 0x020000, 0, true, 1001, 48 * 1001},
        {"a default of 0 adds nothing", 0x000201, 0x020000, 0, true, 0, 0},
        {"no default adds nothing", 0x000201, 0x020000, 0, false, 0, 0},
        // 48 x 0x08000000 does not fit in 32 bits.
        {"a product beyond 32 bits", 0x000201, 0x020008, 0x08000000, true, 0, 48ull * 0x08000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        test::WriteMovie(w, {test::VideoTrack(1), test::VideoTrack(2)}, [&] {
            // Track 2 has a default of 3 in each case. Taken for track 1 by mistake, it would add
            // 144 in the row without a 'trex' for track 1, where nothing is expected.
            std::vector<test::TrexFields> trex = {test::Trex(2, 3)};
            if (c.trex)
                trex.push_back(test::Trex(1, c.trexDuration));
            test::WriteMovieExtends(w, trex);
        });
        for (uint32_t i = 0; i < 2; ++i) {
            test::FragmentFields f;
            // Sequence numbers 10 and 11 cannot be confused with the indexes 1 and 2 that the
            // fragments get within their track.
            f.sequenceNumber = 10 + i;
            f.tfhdFlags = c.tfhdFlags;
            f.defaultDuration = c.tfhdDuration;
            f.run = test::RunOf(48, 1001, 100, c.runFlags);
            // Each fragment starts where the one before it ended, so the 'tfdt' boxes must have no
            // findings below. Where nothing is added, both start at 0.
            f.decodeTime = i * c.perFragment;
            test::WriteFragment(w, f);
        }
        test::ParsedFile file(w);
        ASSERT_TRUE(file.Pass2());
        const FileProperties& registry = FileProperties::GlobalFileProperties();
        if (c.perFragment) {
            // The track's entry is the total after both fragments. A start time is the total
            // before its fragment was added, filed under the sequence number: 0 under 10 and, in
            // the first row, 48048 under 11. In the last row each fragment adds 6442450944, which
            // 32 bits would cut to 2147483648.
            EXPECT_EQ(registry.m_TrackDecodeTimes, (std::map<uint32_t, uint64_t>{{1, 2 * c.perFragment}}));
            EXPECT_EQ(registry.m_FragmentStartTimes, (std::map<uint32_t, uint64_t>{{10, 0}, {11, c.perFragment}}));
        } else {
            // A duration of 0 leaves no entry at all, rather than an entry with the value 0.
            EXPECT_TRUE(registry.m_TrackDecodeTimes.empty());
            EXPECT_TRUE(registry.m_FragmentStartTimes.empty());
        }
        // Fragments are counted even when they add no duration.
        EXPECT_EQ(registry.m_TrafCounts, (std::map<uint32_t, uint64_t>{{1, 2}}));
        std::vector<uint64_t> indexes;
        for (Box* box : file.Boxes()) {
            if (box->IsBoxOfType(fourCC('m', 'o', 'o', 'f'))) {
                indexes.push_back(dynamic_cast<TrackFragmentBox*>(box->FirstChildOfType(fourCC('t', 'r', 'a', 'f')))
                                      ->m_TrafIndex);
                EXPECT_EQ(test::OwnFindings(box->FirstBoxInPath("traf.tfdt")), std::vector<std::string>());
            }
        }
        EXPECT_EQ(indexes, (std::vector<uint64_t>{1, 2}));
    }
}

// A common encoder gives the durations of its fragments as defaults, not in
// the runs: they must add up all the same.
TEST(TrackFragmentBox, FragmentsOfACommonEncoderAddUpFromTheirDefaults)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string path = dir.File("fragmented.mp4");
    ASSERT_TRUE(test::EncodeFragmentedAvc(path, 6));
    const std::string data = test::TempDir::Read(path);
    test::ParsedFile file(std::vector<uint8_t>(data.begin(), data.end()), FILE_KIND_OTHER);
    ASSERT_TRUE(file.Pass2());
    const std::vector<std::string> findings = file.Findings();
    // No tfdt.1 means that the decode times written by the encoder agree with the sums of the
    // resolved defaults.
    EXPECT_EQ(std::count(findings.begin(), findings.end(), "tfdt.1"), 0);

    uint32_t trackId = 0;
    int fragments = 0;
    bool runDurations = false;
    for (Box* box : file.Boxes()) {
        if (!box->IsBoxOfType(fourCC('m', 'o', 'o', 'f')))
            continue;
        ++fragments;
        auto* tfhd = dynamic_cast<TrackFragmentHeaderBox*>(box->FirstBoxInPath("traf.tfhd"));
        auto* trun = dynamic_cast<TrackFragmentRunBox*>(box->FirstBoxInPath("traf.trun"));
        ASSERT_TRUE(tfhd && trun);
        trackId = tfhd->m_TrackId;
        runDurations = runDurations || (trun->Flags() & TrackFragmentRunBox::SAMPLE_DURATION_PRESENT);
    }
    EXPECT_EQ(fragments, 3);  // a fragment per two-second group of pictures
    // The premise of the test: if the runs carried durations, the total would say nothing about
    // the defaults.
    EXPECT_FALSE(runDurations);
    const auto* mdhd = dynamic_cast<MediaHeaderBox*>(file.Path("moov.trak.mdia.mdhd"));
    ASSERT_NE(mdhd, nullptr);
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    // Asserted first, because at() throws for a key that is not there.
    ASSERT_EQ(registry.m_TrackDecodeTimes.count(trackId), 1u);
    // Six seconds in ticks of the media's own time scale; at 24000 ticks a second that would be
    // 144000.
    EXPECT_EQ(registry.m_TrackDecodeTimes.at(trackId), 6ull * mdhd->m_Timescale);
}

TEST(TrackFragmentBox, NoHeaderNoIndexAndNothingAdded)
{
    // Without a track ID there is nothing to count or add under, although the run holds 3 samples
    // of 1001. An index of 0 means none was given, since the first fragment of a track gets 1.
    test::ParsedFile file(FileWithFragment({Tfdt(), Trun(3)}));
    auto* traf = dynamic_cast<TrackFragmentBox*>(file.Path("moof.traf"));
    ASSERT_NE(traf, nullptr);
    EXPECT_EQ(traf->m_TrafIndex, 0u);
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_TRUE(registry.m_TrafCounts.empty());
    EXPECT_TRUE(registry.m_TrackDecodeTimes.empty());
    EXPECT_EQ(registry.m_AllTrafsHaveTfhd, 0u);
}

TEST(TrackFragmentBox, ExpectsAMovieFragmentAsParent)
{
    test::ByteWriter w;
    w.Box("moov", [&] { w.Box("traf"); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* traf = file.Path("moov.traf");
    ASSERT_NE(traf, nullptr);
    // Only the first finding is compared, because the box is empty and reports on its missing
    // children may follow.
    EXPECT_EQ(test::OwnFindings(traf)[0],
              test::At(traf->ByteOffset(), "FILE.10: [traf] box expects [moof] as parent, found [moov]"));
}

}  // namespace
