// The walk of AVC samples: NAL units by their length fields, the access unit
// delimiter and slice checks, damaged units and samples, the first picture
// of each fragment and the 'trik' entries of IDR pictures.

#include "video/AVCParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boxes/TrackFragmentBox.h"
#include "support/AvcWriter.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"
#include "video/AvcFixture.h"

namespace {

using test::Texts;
using Bytes = std::vector<uint8_t>;
using Units = std::vector<test::NalBytes>;

// Builds AVC samples byte by byte, runs them through the parser as one in-memory track, and
// compares the findings and parser state with what each sample should give. Small helpers make
// single NAL units and whole samples from them, and a test damages or reorders those bytes to
// provoke one finding at a time. The stream fixture makes a new parser on each feed and resets it
// before each fragment, so anything set on the stream has to be set before feeding. The settings
// object is created ahead of the stream because the AVC code reads registry and settings while it
// parses. SPS is the default set that most slices are written against.
const test::SpsFields SPS;

// Payload type 0 with one delay entry for SPS 0. A stream whose first IDR access unit lacks this
// message gets an AVCE.30 finding, so samples meant to be clean need it.
test::NalBytes BufferingPeriod()
{
    return test::SeiNalUnit({{0, test::BufferingPeriodPayload(0, {{90000, 0}})}});
}

// The default slice fields already describe an IDR slice. The SPS is passed along because the
// width of fields such as frame_num depends on it.
test::NalBytes IdrSlice()
{
    return test::SliceNalUnit(test::SliceFields(), SPS);
}

// NAL unit type 1 is a non-IDR slice, and slice type 5 means P for all slices of the picture.
// Callers raise frameNum from one sample to the next to keep a sequence plausible.
test::NalBytes NonIdrSlice(uint64_t frameNum = 1)
{
    test::SliceFields f;
    f.nalUnitType = 1;
    f.sliceType = 5;
    f.frameNum = frameNum;
    return test::SliceNalUnit(f, SPS);
}

Bytes IdrSample()
{
    return test::Sample({test::AudNalUnit(), BufferingPeriod(), IdrSlice()});
}

// No buffering period is written here: a non-IDR sample that follows a clean IDR sample raises
// nothing without one.
Bytes NonIdrSample(uint64_t frameNum = 1)
{
    return test::Sample({test::AudNalUnit(), NonIdrSlice(frameNum)});
}

// The record each stream here starts from. It holds the SPS 0 and PPS 0 that default slices refer
// to, and its length fields take 4 bytes, which the byte offsets used below depend on.
const Bytes AVCC = test::AvcCPayload(test::AvcCFields());

TEST(AVCParser, CleanStreamRaisesNothing)
{
    // A real media profile is set here, while most other tests leave it unknown, so the stream has
    // to be clean under the profile's checks as well.
    test::AvcSettings settings(MediaProfiles::HD_MEDIA_PROFILE);
    test::AvcStream stream(AVCC);
    stream.FeedFragments({{IdrSample(), NonIdrSample(1), NonIdrSample(2)}, {IdrSample(), NonIdrSample(1)}});
    EXPECT_EQ(stream.Findings(), Texts{});
    // Three samples and then two give 5: the access unit count runs on through the reset between
    // the fragments.
    EXPECT_EQ(stream.Parser().m_AccessUnitIndex, 5u);
}

// One sample each, after a clean first access unit.
TEST(AVCParser, SampleWalkFindings)
{
    // Setting the top bit of the header byte turns on forbidden_zero_bit and leaves the type at 1.
    // The unit would count as a slice if it were dispatched, so the missing slice finding shows
    // that it was not.
    const test::NalBytes forbidden = [] {
        test::NalBytes unit = NonIdrSlice();
        unit[0] |= 0x80;
        return unit;
    }();
    struct Case {
        const char* name;
        Bytes sample;
        Texts findings;
    };
    // An empty list means the walk accepts the sample, so a delimiter behind the slice counts as
    // found: presence is checked, not order. In the case of 1-byte units the low five bits give
    // the types: 0x09 is 9, a delimiter, and 0x41 is 1, a slice. A bare header is therefore enough
    // for both checks, and the missing payloads raise nothing.
    const Case cases[] = {
        {"no delimiter", test::Sample({NonIdrSlice()}), {"AVCE.22: Access Unit Delimiter NAL not found."}},
        {"delimiter after the slice", test::Sample({NonIdrSlice(), test::AudNalUnit()}), {}},
        {"no slice", test::Sample({test::AudNalUnit()}), {"AVCE.22: Slice Data not found."}},
        {"empty sample", {},
         {"AVCE.22: Access Unit Delimiter NAL not found.", "AVCE.22: Slice Data not found."}},
        {"data partition counts as a slice",
         test::Sample({test::AudNalUnit(), test::NalUnit(test::NalHeader(2), {0x80})}), {}},
        {"forbidden zero bit: reported, not dispatched", test::Sample({test::AudNalUnit(), forbidden}),
         {"AVCE.38: Forbidden zero bit detected.", "AVCE.22: Slice Data not found."}},
        {"SVC prefix unit",
         test::Sample({test::AudNalUnit(), test::NalUnit(test::NalHeader(14), {0x80}), NonIdrSlice()}),
         {"AVCE.29: SVC or MVC is not supported"}},
        {"unit of 0 bytes", test::Sample({test::AudNalUnit(), {}, NonIdrSlice()}),
         {"AVCE.38: NAL unit of 0 bytes: no NAL unit header"}},
        {"units of 1 byte", test::Sample({{0x09}, {0x41}, {0x06}, {0x67}, {0x68}}), {}},
        {"length past the end of the sample",
         [&] {
             // The delimiter takes 4 + 2 bytes, so the slice's length field is bytes 6 to 9. With
             // 0x7F in byte 9 it claims 127 bytes, more than the slice has. The finding names both
             // the claim and the bytes left, and no missing slice is reported on top.
             Bytes s = test::Sample({test::AudNalUnit(), NonIdrSlice()});
             s[9] = 0x7F;  // the last byte of the slice's length field
             return s;
         }(),
         {"AVCE.29: NAL unit length 127 runs past the end of the sample (" +
          std::to_string(NonIdrSlice().size()) + " bytes left)"}},
        {"length field cut by the end of the sample",
         [&] {
             // The units themselves are whole. The two extra bytes are too few for another 4-byte
             // length field, and the finding gives them as the bytes left.
             Bytes s = test::Sample({test::AudNalUnit(), NonIdrSlice()});
             s.insert(s.end(), {0x00, 0x00});
             return s;
         }(),
         {"AVCE.29: NAL unit length field of 4 bytes runs past the end of the sample (2 bytes left)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings;
        test::AvcStream stream(AVCC);
        // The clean IDR sample goes first so that findings tied to the start of a stream cannot
        // mix with those of the case.
        stream.Feed({IdrSample(), c.sample});
        EXPECT_EQ(stream.Findings(), c.findings);
    }
}

TEST(AVCParser, SampleCutByTheEndOfTheTrackFileIsWalkedAsFarAsItGoes)
{
    test::AvcSettings settings;
    const Bytes last = test::Sample({test::AudNalUnit(), NonIdrSlice(), NonIdrSlice()});
    // The cuts fall at different places of the walk: nothing left, inside the first length field,
    // 1 byte into the second one (which starts at 6), 2 bytes into the first slice (which starts
    // at 10), and one byte short of the whole sample.
    for (size_t keep : {size_t(0), size_t(2), size_t(7), size_t(12), last.size() - 1}) {
        SCOPED_TRACE(keep);
        const Bytes first = IdrSample();
        Bytes track = first;
        track.insert(track.end(), last.begin(), last.begin() + long(keep));
        test::AvcStream stream(AVCC);
        // The parser is told the full size of the last sample while the track holds only `keep`
        // bytes of it. That is why FeedTrack gets the track and the samples separately; Feed would
        // join whole samples.
        stream.FeedTrack(track, {{first, last}});
        const Texts findings = stream.Findings();
        // The cut has to be the first finding. What follows depends on which units survived, so
        // the rest is only checked for wording that would blame a length field.
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(findings[0], "AVCE.29: The sample of " + std::to_string(last.size()) +
                                   " bytes is cut by the end of the file after " + std::to_string(keep) + " bytes");
        // Nothing else claims that a length runs past the sample.
        for (size_t i = 1; i < findings.size(); ++i)
            EXPECT_EQ(findings[i].find("runs past"), std::string::npos) << findings[i];
    }
}

TEST(AVCParser, EveryFragmentStartsWithAnIdrPicture)
{
    const Bytes partitionFirst = test::Sample({test::AudNalUnit(), test::NalUnit(test::NalHeader(2), {0x80})});
    struct Case {
        const char* name;
        std::vector<std::vector<Bytes>> fragments;
        bool forget;
        size_t nonIdrFirst;  // AVCE 1 findings
    };
    // With `forget` true the reset makes each fragment's first picture count again; with false
    // only the first of the track does. In the last case the type 2 unit and the non-IDR slice
    // after it give one finding between them, not one each.
    const Case cases[] = {
        {"IDR first", {{IdrSample(), NonIdrSample()}, {IdrSample(), NonIdrSample()}}, true, 0},
        {"second fragment starts non-IDR, once however many follow",
         {{IdrSample(), NonIdrSample()}, {NonIdrSample(2), NonIdrSample(3), NonIdrSample(4)}}, true, 1},
        {"cfd3: only the track's first picture counts",
         {{IdrSample(), NonIdrSample()}, {NonIdrSample(2), NonIdrSample(3)}}, false, 0},
        {"cfd3: non-IDR first in the track", {{NonIdrSample()}, {NonIdrSample(2)}}, false, 1},
        {"data partition first, then a non-IDR slice", {{partitionFirst, NonIdrSample()}}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings;
        test::AvcStream stream(AVCC);
        stream.FeedFragments(c.fragments, c.forget);
        // Counting one code keeps other findings of these streams out of the comparison.
        const Texts codes = stream.Codes();
        EXPECT_EQ(size_t(std::count(codes.begin(), codes.end(), "AVCE.1")), c.nonIdrFirst);
    }
}

TEST(AVCParser, WithoutRecordEverySampleIsSkipped)
{
    test::AvcSettings settings;
    test::AvcStream stream(AVCC);
    // Has to come before Feed, which is where the parser is made with or without the record.
    stream.WithoutRecord();
    stream.Feed({IdrSample(), NonIdrSample()});
    EXPECT_EQ(stream.Findings(), (Texts{"AVCE.28: AVCDecoderConfigurationRecord is missing",
                                        "AVCE.28: AVCDecoderConfigurationRecord is missing"}));
    // Samples lie end to end from offset 0, so the second finding sits at the size of the first
    // sample. The access unit count stays 0 because skipped samples are not counted.
    EXPECT_EQ(stream.Errors()[1].FileOffset(), IdrSample().size());
    EXPECT_EQ(stream.Parser().m_AccessUnitIndex, 0u);
}

TEST(AVCParser, SliceHeaderReadsThroughEmulationPrevention)
{
    test::AvcSettings settings;
    test::SliceFields f;
    // Exp-Golomb writes the value plus one, here 2^25 + 1, which has 26 bits and so gets 25 zeros
    // in front.
    f.idrPicId = uint64_t(1) << 25;  // 25 leading zero bits: two zero bytes, then 0x02
    const test::NalBytes slice = test::SliceNalUnit(f, SPS);
    const Bytes escape = {0, 0, 3};
    // Without this check the test could pass on a slice that holds no escape at all. The exact
    // idr_pic_id at the end then shows that the 0x03 byte was dropped while reading.
    ASSERT_NE(std::search(slice.begin(), slice.end(), escape.begin(), escape.end()), slice.end());
    test::AvcStream stream(AVCC);
    stream.Feed({test::Sample({test::AudNalUnit(), BufferingPeriod(), slice})});
    EXPECT_EQ(stream.Findings(), Texts{});
    EXPECT_EQ(stream.Parser().m_SliceHeader.idr_pic_id, f.idrPicId);
}

TEST(AVCParser, OverlongExpGolombCodeIsAWarningAndEndsTheSliceHeader)
{
    test::AvcSettings settings;
    test::RbspWriter w;
    // The first two codes stand for first_mb_in_slice and slice_type, so the code with 40 leading
    // zeros is met where the PPS id belongs. No 32-bit value needs that many.
    w.UE(0).UE(7).LongCode(40);
    const test::NalBytes slice = test::NalUnit(test::NalHeader(5), w.Trailing().Data());
    test::AvcStream stream(AVCC);
    stream.Feed({IdrSample(), test::Sample({test::AudNalUnit(), slice})});
    EXPECT_EQ(stream.Findings(), (Texts{"AVCE.29: Unable to read Exp-Golomb code. Found 40 leading zeroes.\n"}));
    EXPECT_EQ(stream.Errors()[0].GetSeverity(), SEVERITY_WARNING);

    // Zeros that run into the end of the unit fail quietly.
    test::AvcStream cut(AVCC);
    // The first bit of 0x80 reads as the value 0. The 39 zero bits after it reach the end of the
    // unit before a 1 closes the run, so there is no complete code to warn about.
    cut.Feed({IdrSample(), test::Sample({test::AudNalUnit(), test::NalUnit(test::NalHeader(5), {0x80, 0, 0, 0, 0})})});
    EXPECT_EQ(cut.Findings(), Texts{});
}

TEST(AVCParser, SetsSentInBandServeOnlyIdsTheRecordLacks)
{
    test::AvcSettings settings;
    test::SpsFields changed;
    changed.levelIdc = 41;
    test::SpsFields other = SPS;
    other.id = 5;
    test::PpsFields pps5;
    pps5.id = 3;
    pps5.spsId = 5;
    // PPS 3 and SPS 5 arrive only in the stream, in the same sample as the slice and ahead of it.
    // The slice is written against SPS 5 so that its fields have the widths the parser will use.
    test::SliceFields onPps3;
    onPps3.ppsId = 3;
    test::AvcStream stream(AVCC);
    stream.Feed({test::Sample({test::AudNalUnit(), test::SpsNalUnit(changed), BufferingPeriod(), IdrSlice()}),
                 test::Sample({test::AudNalUnit(), test::SpsNalUnit(other), test::PpsNalUnit(pps5),
                               test::SliceNalUnit(onPps3, other)})});
    // The changed SPS 0 is checked (AVCE 18) and stored, but the record's SPS 0
    // stays in force: its level is what the slices of PPS 0 use.
    EXPECT_EQ(stream.Findings(), (Texts{"AVCE.18: level_idc changed from 40 to 41"}));
    // The two lookups differ for id 0: FindSeqParamSet gives the set sent in the stream, level 41,
    // and GetSPS the one in force, level 40. The active ids come from the last slice, which could
    // only be read with the in-band sets.
    EXPECT_EQ(stream.Parser().FindSeqParamSet(0)->level_idc, 41u);
    EXPECT_EQ(stream.Parser().GetSPS(0)->level_idc, 40u);
    EXPECT_EQ(stream.Parser().m_ActiveSpsId, 5u);
    EXPECT_EQ(stream.Parser().m_ActivePpsId, 3u);
}

TEST(AVCParser, UnknownParameterSetsAreReportedByTheSliceHeader)
{
    test::AvcSettings settings;
    test::SliceFields onPps9;
    onPps9.nalUnitType = 1;
    onPps9.ppsId = 9;
    // This PPS is known by the time its slice comes, but it names SPS 7, which was never sent. The
    // lookup thus gets one step further than for PPS 9, which does not exist.
    test::PpsFields pps;
    pps.id = 2;
    pps.spsId = 7;
    test::SliceFields onPps2 = onPps9;
    onPps2.ppsId = 2;
    test::AvcStream stream(AVCC);
    stream.Feed({IdrSample(), test::Sample({test::AudNalUnit(), test::SliceNalUnit(onPps9, SPS)}),
                 test::Sample({test::AudNalUnit(), test::PpsNalUnit(pps), test::SliceNalUnit(onPps2, SPS)})});
    // Only the first text has a fixed place. The SPS finding is searched for, so other findings
    // may stand around it.
    const Texts findings = stream.Findings();
    ASSERT_GE(findings.size(), 2u);
    EXPECT_EQ(findings[0], "AVCE.37: Found unknown pic_parameter_set_id (9) reference.\n");
    const std::string unknownSps = "AVCE.37: Found unknown seq_parameter_set_id (7) reference.\n";
    EXPECT_NE(std::find(findings.begin(), findings.end(), unknownSps), findings.end());
}

// 'avc1' tracks mark their I pictures in the fragment's 'trik' box.
TEST(AVCParser, IdrPicturesOfAvc1TracksNeedTheirTrikEntry)
{
    // Cases that leave out idrSlices get one slice. A box without an entry for the sample raises
    // nothing, whereas a missing box is a finding. In the entries, 0x40 is accepted for the IDR
    // picture and 0x00 reads as picture type 0; the second entry belongs to the non-IDR sample.
    struct Case {
        const char* name;
        uint32_t entryType;
        std::vector<uint8_t> trik;  // entries of the fragment's 'trik'; none: no box
        bool hasTrik;
        Texts findings;
        size_t idrSlices = 1;  // of the first picture
    };
    // A picture of several slices is one access unit: its entry is checked
    // once, however many IDR slices it has.
    const Case cases[] = {
        {"I picture marked", fourCC('a', 'v', 'c', '1'), {0x40, 0x80}, true, {}},
        {"four slices, no trik box", fourCC('a', 'v', 'c', '1'), {}, false, {"trik.2: Unable to find [trik] box"}, 4},
        {"four slices, picture type 0", fourCC('a', 'v', 'c', '1'), {0x00, 0x80}, true,
         {"trik.2: Found bad pic_type: 0"}, 4},
        {"four slices marked", fourCC('a', 'v', 'c', '1'), {0x40, 0x80}, true, {}, 4},
        {"picture type 0", fourCC('a', 'v', 'c', '1'), {0x00, 0x80}, true, {"trik.2: Found bad pic_type: 0"}},
        {"no entry for the sample", fourCC('a', 'v', 'c', '1'), {}, true, {}},
        {"no trik box", fourCC('a', 'v', 'c', '1'), {}, false, {"trik.2: Unable to find [trik] box"}},
        {"avc3 needs none", fourCC('a', 'v', 'c', '3'), {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moof", [&] {
            w.Box("traf", [&] {
                if (c.hasTrik)
                    w.FullBox("trik", 0, 0, [&] { w.Bytes(c.trik); });
            });
        });
        // The file is declared before the stream, so it outlives the stream that is handed a
        // pointer to its track fragment.
        test::ParsedFile file(w, FILE_KIND_UVU, false);
        TrackFragmentBox* traf = dynamic_cast<TrackFragmentBox*>(file.Path("moof.traf"));
        ASSERT_NE(traf, nullptr);
        test::AvcSettings settings(MediaProfiles::UNK_MEDIA_PROFILE, c.entryType);
        test::AvcStream stream(AVCC);
        stream.SetTrackFragment(traf);
        std::vector<test::NalBytes> idr = {test::AudNalUnit(), BufferingPeriod()};
        // Inserts that many copies of one slice into a single sample, which keeps them one access
        // unit.
        idr.insert(idr.end(), c.idrSlices, IdrSlice());
        stream.Feed({test::Sample(idr), NonIdrSample()});
        EXPECT_EQ(stream.Findings(), c.findings);
        // These findings point at the track fragment box, not at the sample, which also works when
        // there is no 'trik' box to point at.
        for (const Error& e : stream.Errors())
            EXPECT_EQ(e.FileOffset(), traf->ByteOffset());
    }
}

}  // namespace
