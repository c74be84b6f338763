// The AAC access unit walk on samples written from the syntax: the framing
// check, the element order of each channel configuration, the channel
// streams, the fill payloads and the checks that close a sample, with the
// finding, its offset in the track file and its detail.

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "audio/AACAudioParser.h"
#include "core/BitReader.h"
#include "core/FileProperties.h"
#include "sampledesc/AudioSampleEntryBox.h"
#include "sampledesc/ESDBox.h"
#include "support/AacRun.h"
#include "support/AacTrackFile.h"
#include "support/AacWriter.h"
#include "support/DemuxRun.h"

namespace {

namespace aac = test::aac;
using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

// A short long-window channel stream with three sections over eight bands:
// books 1, 5 and 11 (escapes included).
aac::ChannelStream Stream(unsigned firstSymbol = 0)
{
    aac::ChannelStream c;
    c.maxSfb = 8;
    // Each pair is a codebook and the number of bands it covers. The lengths of a group have to
    // add up to maxSfb, here 3 + 2 + 3 = 8, so a test that changes maxSfb or a length on its own
    // gets a stream that no longer fits itself, which is what the error tests use.
    c.groups = {{{1, 3}, {5, 2}, {11, 3}}};
    c.firstSymbol = firstSymbol;
    return c;
}

// Runs the body on a fresh writer and returns the bytes as one access unit. No END element is
// added here: a unit has one only if its body writes it, and the tests of samples that stop early
// rely on that.
Bytes Unit(const std::function<void(test::ByteWriter&)>& body)
{
    test::ByteWriter w;
    body(w);
    return w.Vector();
}

// The plain unit for a stereo track, one pair and END. Other tests put it after a broken sample to
// show that reading starts afresh there, or cut it or add bytes to it to get a sample size that
// does not match its elements.
Bytes StereoUnit()
{
    return Unit([](test::ByteWriter& w) {
        aac::Cpe(w, Stream(), Stream(100));
        aac::End(w);
    });
}

// Builds the order finding in its form without an offset. "AACE.4:" is seven characters, so a test
// that checks the offset too writes "AACE.4@offset:" itself and appends substr(7) of this text.
// The word changes with atEnd: "configuration" when an element broke the order, "config" when the
// sample ran out with no END read.
std::string Order(const std::string& found, const std::string& expected, unsigned configuration, bool atEnd = false)
{
    return "AACE.4:syntactical elements found: " + found + "; expected: " + expected + " when channel " +
           (atEnd ? "config" : "configuration") + " = " + std::to_string(configuration) +
           ".  Parsing of elementary stream for track 2 aborted.";
}

// Builds the size finding without an offset. The difference is the distance between the end of the
// walk and the end of the sample, whichever comes first; both branches subtract the smaller from
// the larger, because the values are unsigned and would wrap. Size 0x14 from offset 0 with the
// walk finished at 0x11 gives 0x3.
std::string Size(uint64_t size, uint64_t start, uint64_t finished)
{
    // The fixed text takes 133 characters and the four numbers at most 16 digits each, 197 in all,
    // so the longest finding and its terminating zero need 198 bytes and are not cut. A longer
    // message needs a larger buffer.
    char text[200];
    std::snprintf(text, sizeof text,
                  "AACE.3:sample size:0x%llx, sample start offset:0x%llx, finished parsing:0x%llx, difference=0x%llx;  "
                  "Parsing of elementary stream for track 2 aborted.",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(finished),
                  static_cast<unsigned long long>(finished > start + size ? finished - start - size
                                                                          : start + size - finished));
    return text;
}

TEST(AACAudioParser, WellFormedUnitsOfEachLayoutReadToTheirEnd)
{
    aac::ChannelStream shortWindows;
    // Sequence 2 is the one of eight short windows, which replaces the single band list by one
    // list per window group.
    shortWindows.windowSequence = 2;
    shortWindows.maxSfb = 12;
    // 0x26 is 0100110 in seven bits, one for each window after the first: a 1 joins the window to
    // the group before it, a 0 opens a new group. The groups below must match these bits in
    // number, and each one covers all 12 bands, for example 6 + 6 in the second.
    shortWindows.grouping = 0x26;  // groups of 1, 2, 1, 3, 1 windows
    shortWindows.groups = {{{2, 12}}, {{4, 6}, {6, 6}}, {{0, 12}}, {{8, 12}}, {{10, 4}, {3, 8}}};
    aac::ChannelStream noiseAndIntensity;
    noiseAndIntensity.maxSfb = 10;
    // Book 13 marks noise bands, 14 and 15 intensity bands; these have no spectral codewords, so
    // the reader has to pass over them without taking bits for coefficients. The lengths add up to
    // 2 + 3 + 2 + 1 + 2 = 10 bands.
    noiseAndIntensity.groups = {{{7, 2}, {13, 3}, {15, 2}, {14, 1}, {9, 2}}};
    aac::ChannelStream pulseAndTns = Stream(5);
    pulseAndTns.pulse = true;
    pulseAndTns.tns = true;
    aac::ChannelStream longSections;  // lengths written with escapes: 31 + 5, and 31 + 0
    longSections.maxSfb = 49;
    longSections.groups = {{{1, 36}, {11, 13}}};
    aac::ChannelStream past;  // max_sfb past the 49 bands of the table: the missing bands are empty
    past.maxSfb = 52;
    // One section over all 52 bands, so its length also needs an escape: 31 + 21.
    past.groups = {{{9, 52}}};

    const struct {
        const char* name;
        test::AacTrack track;
        Bytes unit;
    } cases[] = {
        {"stereo", test::AacTrack(), StereoUnit()},
        {"stereo with fill", test::AacTrack(), Unit([](test::ByteWriter& w) {
             aac::Cpe(w, Stream(), Stream(3));
             aac::Fil(w, aac::FillPayload(20));
             aac::End(w);
         })},
        {"common window and M/S", test::AacTrack(), Unit([](test::ByteWriter& w) {
             aac::Cpe(w, Stream(), Stream(9), true, 1);
             aac::End(w);
         })},
        {"short windows, common window", test::AacTrack(), Unit([&](test::ByteWriter& w) {
             aac::Cpe(w, shortWindows, shortWindows, true, 2);
             aac::End(w);
         })},
        {"short windows in one group", test::AacTrack(), Unit([&](test::ByteWriter& w) {
             aac::ChannelStream one = shortWindows;
             // All seven bits set: every window joins the one before it, so the eight windows
             // share a single section list.
             one.grouping = 0x7F;
             one.groups = {{{11, 12}}};
             aac::Cpe(w, one, one);
             aac::End(w);
         })},
        {"short windows in eight groups", test::AacTrack(), Unit([&](test::ByteWriter& w) {
             aac::ChannelStream eight = shortWindows;
             // No bit set: each window opens its own group, which takes eight section lists, one
             // per window.
             eight.grouping = 0;
             eight.groups.assign(8, {{5, 12}});
             aac::Cpe(w, eight, eight);
             aac::End(w);
         })},
        {"noise and intensity bands", test::AacTrack(), Unit([&](test::ByteWriter& w) {
             aac::Cpe(w, noiseAndIntensity, noiseAndIntensity);
             aac::End(w);
         })},
        {"pulse and TNS", test::AacTrack(), Unit([&](test::ByteWriter& w) {
             aac::Cpe(w, pulseAndTns, pulseAndTns);
             aac::End(w);
         })},
        {"escaped section lengths", test::AacTrack(), Unit([&](test::ByteWriter& w) {
             aac::Cpe(w, longSections, longSections);
             aac::End(w);
         })},
        {"max_sfb past the band table", test::AacTrack(), Unit([&](test::ByteWriter& w) {
             aac::Cpe(w, past, past);
             aac::End(w);
         })},
        {"mono with data stream and program config", [] {
             test::AacTrack t;
             t.channelCount = 1;
             t.channelConfiguration = 1;
             return t;
         }(), Unit([](test::ByteWriter& w) {
             aac::Sce(w, Stream());
             // 300 bytes are more than the 8-bit count can say, so an escape count follows it: 255
             // + 45. This element and the program config after it do not count against the order
             // expected for one channel.
             aac::Dse(w, Bytes(300, 0x33), true);
             aac::Pce(w);
             aac::Dse(w, Bytes(3, 0x44));
             aac::End(w);
         })},
        {"5.1 with dynamic range", [] {
             test::AacTrack t;
             t.channelCount = 6;
             t.channelConfiguration = 6;
             return t;
         }(), Unit([](test::ByteWriter& w) {
             aac::Sce(w, Stream());
             aac::Cpe(w, Stream(1), Stream(2));
             // A data stream element between the two pairs: the order check has to look past it
             // and still find the second pair in its place.
             aac::Dse(w, Bytes(4, 1));
             aac::Cpe(w, Stream(3), Stream(4));
             aac::Lfe(w, Stream(5));
             aac::Fil(w, aac::DynamicRangePayload(3, true, 2));
             aac::End(w);
         })},
        {"7.1 with dynamic range and ancillary data", [] {
             test::AacTrack t;
             t.channelCount = 8;
             t.channelConfiguration = 7;
             return t;
         }(), Unit([](test::ByteWriter& w) {
             aac::Sce(w, Stream());
             for (unsigned i = 0; i < 3; ++i)
                 aac::Cpe(w, Stream(i), Stream(i + 10));
             aac::Lfe(w, Stream(5));
             Bytes payloads = aac::DynamicRangePayload();
             // 260 bytes need a length in two parts, 255 + 5. The payload goes into the same fill
             // element as the dynamic range payload, so it is found only if that one is read to
             // its exact end.
             const Bytes anc = aac::DataElementPayload(Bytes(260, 7));
             payloads.insert(payloads.end(), anc.begin(), anc.end());
             aac::Fil(w, payloads);
             aac::End(w);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unit is given twice, so the second sample starts where the first ended. State left
        // over from the first one, or a walk that stops at the wrong place, would show as a
        // finding in either sample.
        const test::AacRun run(c.track, {c.unit, c.unit});
        EXPECT_EQ(run.AllSampleFindings(), Texts());
        EXPECT_TRUE(run.Examined(0));
    }
}

TEST(AACAudioParser, ElementsOutOfOrderEndTheSample)
{
    test::AacTrack fiveOne;
    fiveOne.channelCount = 6;
    fiveOne.channelConfiguration = 6;
    test::AacTrack three;
    three.channelConfiguration = 3;
    test::AacTrack mono;
    mono.channelConfiguration = 1;
    mono.channelCount = 1;

    // An order finding stops the walk at the element that raised it. What the unit holds after
    // that element stays unread and adds a size finding, which the loop checks by its code alone
    // and removes before it compares the rest.
    const struct {
        const char* name;
        test::AacTrack track;
        Bytes unit;
        Texts findings;  // without offsets
        bool bytesLeft = true;  // the walk stopped short of the sample's end
    } cases[] = {
        {"fill before the pair", test::AacTrack(), Unit([](test::ByteWriter& w) {
             aac::Fil(w, aac::FillPayload(3));
             aac::Cpe(w, Stream(), Stream());
             aac::End(w);
         }),
         {Order("<FIL>", "<CPE><FIL><TERM>", 2)}},
        {"a second pair", test::AacTrack(), Unit([](test::ByteWriter& w) {
             aac::Cpe(w, Stream(), Stream());
             aac::Cpe(w, Stream(), Stream());
             aac::End(w);
         }),
         {Order("<CPE><CPE>", "<CPE><FIL><TERM>", 2)}},
        {"coupling channel", mono, Unit([](test::ByteWriter& w) {
             aac::Sce(w, Stream());
             // Only the 3-bit id is written, without a body: the walk ends on the id, so nothing
             // after it is read as a coupling channel.
             w.Bits(aac::CCE, 3);
             aac::End(w);
         }),
         {Order("<SCE><CCE>", "<SCE><FIL><TERM>", 1)}},
        {"configuration without an order", three, Unit([](test::ByteWriter& w) {
             aac::Sce(w, Stream());
             aac::End(w);
         }),
         {Order("<SCE>", "", 3)}},
        {"5.1 without its LFE", fiveOne, Unit([](test::ByteWriter& w) {
             aac::Sce(w, Stream());
             aac::Cpe(w, Stream(), Stream());
             aac::Cpe(w, Stream(), Stream());
             // Here the offending element is END itself, the last thing in the unit. No bytes are
             // left over, so this case expects no size finding.
             aac::End(w);
         }),
         {Order("<SCE><CPE><CPE><TERM>", "<SCE><CPE><CPE><LFE><FIL><TERM>", 6)},
         false},
        {"only the first eight elements are shown", mono, Unit([](test::ByteWriter& w) {
             aac::Sce(w, Stream());
             // With eight data stream elements in between, the second SCE is the tenth element of
             // the unit. The finding lists the first SCE and seven data streams, so the element
             // that broke the order does not appear in it.
             for (int i = 0; i < 8; ++i)
                 aac::Dse(w, Bytes(1, 0));
             aac::Sce(w, Stream());
             aac::End(w);
         }),
         {Order("<SCE><DSE><DSE><DSE><DSE><DSE><DSE><DSE>", "<SCE><FIL><TERM>", 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::AacRun run(c.track, {c.unit});
        Texts found = test::WithoutOffsets(run.SampleFindings(0));
        if (c.bytesLeft) {
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(found.back().substr(0, 7), "AACE.3:");
            found.pop_back();
        }
        EXPECT_EQ(found, c.findings);
    }
}

TEST(AACAudioParser, ElementOrderFindingPointsPastTheOffendingId)
{
    const Bytes first = Unit([](test::ByteWriter& w) {
        aac::Cpe(w, Stream(), Stream());
        aac::End(w);
    });
    const Bytes second = Unit([](test::ByteWriter& w) {
        aac::Cpe(w, Stream(), Stream());
        w.Bits(aac::SCE, 3);
        // The 21 bits after the 3-bit id fill up whole bytes that the walk never reaches, which is
        // why the size finding follows the order finding.
        w.Bits(0, 21).Align();
    });
    const test::AacRun run(test::AacTrack(), {first, second});
    const uint64_t start = run.Start(1);
    // The second unit carries the same pair, so its SCE id stands where the first unit has its END
    // id. Both ids fit into the last byte the pair has begun, and the offset therefore counts the
    // pair's whole bytes only.
    const uint64_t cpeBytes = first.size() - 1;  // the pair ends inside the END byte
    const Texts found = run.SampleFindings(1);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "AACE.4@" + std::to_string(start + cpeBytes) + ":" +
                            Order("<CPE><SCE>", "<CPE><FIL><TERM>", 2).substr(7));
    EXPECT_EQ(found[1].substr(0, 7), "AACE.3@");
}

TEST(AACAudioParser, SampleThatStopsBeforeItsEnd)
{
    // Units that end without END: at the sample's end, or inside its last
    // element; and a sample of no bytes at all.
    // A data stream element aligned to the byte boundary ends the sample.
    const Bytes noEnd = Unit([](test::ByteWriter& w) {
        aac::Cpe(w, Stream(), Stream());
        // The empty data stream element asks for alignment, so the unit ends on a byte boundary
        // with no padding bits that could be taken for another element id.
        aac::Dse(w, Bytes(), true);
    });
    const Bytes whole = StereoUnit();
    const Bytes cut = Bytes(whole.begin(), whole.begin() + 20);
    // The last sample is 0x20, in bits 00100000; its first three bits, 001, are the id of a
    // channel pair. The four samples lie one after the other in the track file, so each has to be
    // found at its own start whatever happened in the one before.
    const test::AacRun run(test::AacTrack(), {noEnd, cut, Bytes(), Bytes(1, 0x20)});

    EXPECT_EQ(run.SampleFindings(0), (Texts{"AACE.4@" + std::to_string(noEnd.size()) + ":" +
                                            Order("<CPE><DSE>", "<CPE><FIL><TERM>", 2, true).substr(7)}));
    // Cut inside the second channel: one finding, the walk's end past the sample's.
    ASSERT_EQ(run.SampleFindings(1).size(), 1u);
    EXPECT_EQ(run.SampleFindings(1)[0].substr(0, 7), "AACE.3@");
    EXPECT_NE(run.SampleFindings(1)[0].find("sample size:0x14"), std::string::npos);
    // No bytes: no element, the second form of the order finding, nothing else.
    EXPECT_EQ(run.SampleFindings(2), (Texts{"AACE.4@" + std::to_string(run.Start(2)) + ":" +
                                            Order("", "<CPE><FIL><TERM>", 2, true).substr(7)}));
    // One byte: a pair id, whose channel runs past the sample.
    ASSERT_EQ(run.SampleFindings(3).size(), 1u);
    EXPECT_EQ(run.SampleFindings(3)[0].substr(0, 7), "AACE.3@");
}

TEST(AACAudioParser, EndBeforeTheSampleEndsLeavesBytesOver)
{
    Bytes unit = StereoUnit();
    // Three bytes after END: the walk finishes at size − 3, which is both the offset of the
    // finding and its third number, and the difference is 0x3.
    unit.insert(unit.end(), {0, 0, 0});
    const test::AacRun run(test::AacTrack(), {unit});
    const uint64_t size = unit.size();
    EXPECT_EQ(run.SampleFindings(0), (Texts{"AACE.3@" + std::to_string(size - 3) + ":" +
                                            Size(size, 0, size - 3).substr(7)}));
}

TEST(AACAudioParser, FramedSamplesAreRefusedAndStayOutOfTheBufferModel)
{
    // Samples far larger than the buffer: only framing findings, no context.
    Bytes adts(4000, 0);
    // The sync word is the first 12 bits, 0xFF and the upper half of 0xF1.
    adts[0] = 0xFF;
    adts[1] = 0xF1;
    Bytes adif(4000, 0);
    adif[0] = 'A', adif[1] = 'D', adif[2] = 'I', adif[3] = 'F';
    // The samples start at 0, 4000 and 8000. The ADIF finding points at the last byte of the
    // four-byte id, 4000 + 3, and the finding of the third sample at 7999, the byte before its
    // start.
    const test::AacRun run(test::AacTrack(), {adts, adif, adts});
    EXPECT_EQ(run.SampleFindings(0), (Texts{"AACE.1@0:ADTS syncword:0xFFF found"}));
    EXPECT_EQ(run.SampleFindings(1), (Texts{"AACE.2@4003:adif header id:'ADIF' found"}));
    EXPECT_EQ(run.SampleFindings(2), (Texts{"AACE.1@7999:ADTS syncword:0xFFF found"}));
    EXPECT_FALSE(run.Examined(0));
    // 4000 bytes are 32000 bits, more than the 12288 bits that two channels have as a buffer, so a
    // framed sample that entered the model would leave a track finding here.
    EXPECT_EQ(run.TrackFindings(), Texts());
}

TEST(AACAudioParser, ChannelStreamErrors)
{
    aac::ChannelStream gain = Stream();
    gain.gainControl = 1;
    aac::ChannelStream predictor = Stream();
    predictor.predictor = 1;
    aac::ChannelStream tooLong = Stream();
    // The length is written as 31 + 31 + 2 = 64. After the first 3 bands it would end at band 67,
    // far past the 8 bands of the stream.
    tooLong.groups = {{{1, 3}, {5, 64}}};  // 31 + 31 + 2
    aac::ChannelStream tooMany = Stream();
    tooMany.maxSfb = 3;
    // Four sections of no bands leave the walk at band 0, so a fifth one still follows although
    // maxSfb is 3. Its index, 4, is the first past the limit of 3. Without a bound on the index,
    // empty sections could go on without ever reaching maxSfb.
    tooMany.groups = {{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 3}}};
    aac::ChannelStream wrapped = Stream();
    wrapped.maxSfb = 4;
    // The second section has the length its reader should arrive at, 2, and the length that is
    // written, 258. With 258 taken as 2 the sections end at 2 + 2 = 4, the stream's maxSfb, and
    // the unit reads without a finding.
    wrapped.groups = {{{1, 2}, {1, 2, 256 + 2}}};  // 31 × 8 + 10 = 258, 2 modulo 256

    const struct {
        const char* name;
        aac::ChannelStream stream;
        Texts findings;  // without offsets, the size finding aside
    } cases[] = {
        {"gain control", gain, {"AACE.5:found 1"}},
        {"predictor data", predictor, {"AACE.6:found 1"}},
        {"section past max_sfb", tooLong, {"AACE.14:computed sect_len = 64, sfb_cb array index out of bounds"}},
        {"more sections than bands", tooMany,
         {"AACE.14:sectStart, sectEnd array index out of bounds, index = 4, expected <= 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes unit = Unit([&](test::ByteWriter& w) {
            // Only the first channel is faulty. Its finding ends the walk, so the second channel
            // and END stay unread and the size finding comes last.
            aac::Cpe(w, c.stream, Stream());
            aac::End(w);
        });
        const test::AacRun run(test::AacTrack(), {unit, StereoUnit()});
        Texts found = test::WithoutOffsets(run.SampleFindings(0));
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.back().substr(0, 7), "AACE.3:");
        found.pop_back();
        EXPECT_EQ(found, c.findings);
        // The next sample is read on its own.
        EXPECT_EQ(run.SampleFindings(1), Texts());
    }
    // A section length is taken modulo 256.
    const test::AacRun run(test::AacTrack(), {Unit([&](test::ByteWriter& w) {
                                aac::Cpe(w, wrapped, Stream());
                                aac::End(w);
                            })});
    EXPECT_EQ(run.SampleFindings(0), Texts());
}

TEST(AACAudioParser, GainControlAndPredictorFindingsPointTwoBytesBack)
{
    aac::ChannelStream gain = Stream();
    gain.gainControl = 1;
    const Bytes unit = Unit([&](test::ByteWriter& w) {
        aac::Sce(w, gain);
        aac::End(w);
    });
    // id 3, tag 4, gain 8, ics_info 11, sections 3 × 9, 8 scalefactors of 1
    // bit, pulse, tns and gain bits: 64 bits read, byte 8; 8 − 2 = 6.
    test::AacTrack mono;
    mono.channelConfiguration = 1;
    mono.channelCount = 1;
    // The stereo unit only moves the second sample away from offset 0, so that the expected offset
    // has to include the sample's start. As a pair in a mono stream it raises findings of its own,
    // which are not looked at here.
    const test::AacRun run(mono, {StereoUnit(), unit});
    const uint64_t start = run.Start(1);
    ASSERT_FALSE(run.SampleFindings(1).empty());
    EXPECT_EQ(run.SampleFindings(1)[0], "AACE.5@" + std::to_string(start + 6) + ":found 1");
}

TEST(AACAudioParser, ReservedCodebookRaisesOneFindingPerCodewordAndGoesOn)
{
    aac::ChannelStream reserved;
    reserved.maxSfb = 2;
    reserved.groups = {{{12, 1}, {1, 1}}};  // 4 lines of book 12: two pairs
    const Bytes unit = Unit([&](test::ByteWriter& w) {
        aac::Cpe(w, reserved, Stream());
        aac::End(w);
    });
    const test::AacRun run(test::AacTrack(), {unit});
    // The exact list also shows that the walk went on: had it stopped at the first bad codeword,
    // one finding and a size finding would stand here instead.
    EXPECT_EQ(test::WithoutOffsets(run.SampleFindings(0)), (Texts{"AACE.8:codebook id= 12 expected between 1 and 11",
                                                     "AACE.8:codebook id= 12 expected between 1 and 11"}));
}

TEST(AACAudioParser, EscapeSequencesOfAnyLengthAreReadToTheirEnd)
{
    // Book 11 values of 16 carry escapes; prefixes of 0, 8 and 40 one bits
    // (past any value the coefficient could hold) are read whole.
    for (unsigned prefix : {0u, 8u, 24u, 40u}) {
        SCOPED_TRACE(prefix);
        aac::ChannelStream escapes;
        escapes.maxSfb = 4;
        escapes.groups = {{{11, 4}}};
        // Book 11 has 17 values for each of y and z, so the index is 17 × y + z: 17 × 16 + 16 =
        // 288, the last symbol of the book.
        escapes.firstSymbol = 288;  // y = 16, z = 16: two escapes per codeword
        // An escape is the prefix of ones, a zero, and prefix + 4 bits of value. A prefix of 40
        // makes it 40 + 1 + 44 = 85 bits, more than a 64-bit read could take at once. Any bit too
        // few or too many would shift all that follows and raise a finding.
        escapes.escapePrefix = prefix;
        const Bytes unit = Unit([&](test::ByteWriter& w) {
            aac::Cpe(w, escapes, escapes);
            aac::End(w);
        });
        const test::AacRun run(test::AacTrack(), {unit});
        EXPECT_EQ(run.SampleFindings(0), Texts());
    }
}

TEST(AACAudioParser, FillPayloadsAreReadToTheirCounts)
{
    test::ByteWriter sac;
    // The first four bits are the payload type, 12 for SAC data. With the 2 + 1 + 1 bits after it
    // the header fills one byte, and the payload starts on a byte boundary.
    sac.Bits(12, 4).Bits(1, 2).Bits(1, 1).Bits(0, 1).Zeros(40);
    const struct {
        const char* name;
        Bytes payloads;
    } cases[] = {
        {"fill bytes", aac::FillPayload(14)},
        {"fill bytes, escaped count", aac::FillPayload(200)},
        {"fill data", Bytes{0x10, 0xA5, 0xA5, 0xA5}},
        {"ancillary data", aac::DataElementPayload(Bytes(5, 9))},
        {"other data element version", aac::DataElementPayload(Bytes(5, 9), 3)},
        {"dynamic range, one band", aac::DynamicRangePayload()},
        {"dynamic range, bands, level, exclusions", aac::DynamicRangePayload(5, true, 3)},
        {"SAC data", sac.Vector()},
        {"unknown type", Bytes{0x70, 1, 2, 3}},
        {"several", [] {
             // Payloads of four kinds of length in one fill element. Each type is read where the
             // payload before it ended, so a single miscounted byte would turn data into a type.
             Bytes all = aac::FillPayload(3);
             for (const Bytes& more : {aac::DynamicRangePayload(2), aac::DataElementPayload(Bytes(3, 1)),
                                       aac::FillPayload(1)})
                 all.insert(all.end(), more.begin(), more.end());
             return all;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes unit = Unit([&](test::ByteWriter& w) {
            aac::Cpe(w, Stream(), Stream());
            aac::Fil(w, c.payloads);
            aac::End(w);
        });
        const test::AacRun run(test::AacTrack(), {unit});
        // No finding means that END was found right after the fill element, and so that the
        // payload was read to exactly the element's count.
        EXPECT_EQ(run.SampleFindings(0), Texts());
    }
}

TEST(AACAudioParser, PayloadLengthsPastTheFillElementEndTheSample)
{
    // An ancillary data length past the fill element, and a fill count past
    // the sample.
    const Bytes anc = Unit([](test::ByteWriter& w) {
        aac::Cpe(w, Stream(), Stream());
        test::ByteWriter p;
        // Type 2 with version 0, then a length in parts: a part of 255 says that another follows,
        // so the length is 255 + 255 + 10 = 520 bytes in an element that holds four.
        p.Bits(2, 4).Bits(0, 4).U8(255).U8(255).U8(10);
        aac::Fil(w, p.Vector());
        aac::End(w);
    });
    const Bytes count = Unit([](test::ByteWriter& w) {
        aac::Cpe(w, Stream(), Stream());
        // The payload is the short one, but the count written for it is 200, more than the rest of
        // the unit.
        aac::Fil(w, aac::FillPayload(4), 200);
        aac::End(w);
    });
    const test::AacRun run(test::AacTrack(), {anc, count, StereoUnit()});
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // One finding and no more: a walk that has run past its limits ends with the size finding
        // alone, without an order finding for elements it could not read.
        ASSERT_EQ(run.SampleFindings(i).size(), 1u);
        EXPECT_EQ(run.SampleFindings(i)[0].substr(0, 7), "AACE.3@");
    }
    EXPECT_EQ(run.SampleFindings(2), Texts());
}

TEST(AACAudioParser, DynamicRangeAndAncillaryDataWhereTheChannelsAskForThem)
{
    auto fiveOne = [](bool drc) {
        return Unit([drc](test::ByteWriter& w) {
            aac::Sce(w, Stream());
            aac::Cpe(w, Stream(), Stream());
            aac::Cpe(w, Stream(), Stream());
            aac::Lfe(w, Stream());
            // Without the payload the unit has no fill element at all. That is no fault of order,
            // since only the dynamic range finding is expected for it.
            if (drc)
                aac::Fil(w, aac::DynamicRangePayload());
            aac::End(w);
        });
    };
    auto sevenOne = [](bool anc) {
        return Unit([anc](test::ByteWriter& w) {
            aac::Sce(w, Stream());
            for (int i = 0; i < 3; ++i)
                aac::Cpe(w, Stream(), Stream());
            aac::Lfe(w, Stream());
            Bytes payloads = aac::DynamicRangePayload();
            // The dynamic range payload stays in both variants, so the second sample lacks the
            // ancillary data alone and AACE.22 is the one finding expected.
            if (anc) {
                const Bytes data = aac::DataElementPayload(Bytes(2, 0));
                payloads.insert(payloads.end(), data.begin(), data.end());
            }
            aac::Fil(w, payloads);
            aac::End(w);
        });
    };
    test::AacTrack six;
    six.channelCount = 6;
    six.channelConfiguration = 6;
    test::AacTrack eight;
    eight.channelCount = 8;
    eight.channelConfiguration = 7;

    const test::AacRun a(six, {fiveOne(true), fiveOne(false)});
    EXPECT_EQ(a.SampleFindings(0), Texts());
    // The finding lies at the end of the sample: whether the payload is missing can be told only
    // after the last element has been read. The unit is built again just for its size.
    const std::string end = std::to_string(a.Start(1) + fiveOne(false).size());
    EXPECT_EQ(a.SampleFindings(1), (Texts{"AACE.21@" + end + ":Expected dynamic_range_info when channel config=6"}));

    const test::AacRun b(eight, {sevenOne(true), sevenOne(false)});
    EXPECT_EQ(b.SampleFindings(0), Texts());
    EXPECT_EQ(test::WithoutOffsets(b.SampleFindings(1)), (Texts{"AACE.22:channel config=7"}));
}

TEST(AACAudioParser, AbandonedSampleStillDrainsTheBufferModel)
{
    // 5.1 samples of 4000 bytes that break the element order at their first
    // element: no stream check for them (no dynamic range finding), but each
    // one's whole size leaves the buffer of five channels (30720 bits), more
    // than it holds.
    test::AacTrack six;
    six.channelCount = 6;
    six.channelConfiguration = 6;
    Bytes broken = Unit([](test::ByteWriter& w) {
        aac::Cpe(w, Stream(), Stream());
        aac::End(w);
    });
    // The pair is what breaks the order, because configuration 6 starts with an SCE. The zeros
    // bring the sample to 4000 bytes, 32000 bits against the 30720 of the buffer.
    broken.resize(4000);
    const test::AacRun run(six, {broken, broken});
    // Two findings per sample and no AACE.21 among them. The violations are counted over the track
    // and reported once, so both samples have to reach the model for the 2 below.
    EXPECT_EQ(test::FindingCodes(run.AllSampleFindings()), (Texts{"AACE.4", "AACE.3", "AACE.4", "AACE.3"}));
    EXPECT_EQ(run.TrackFindings(),
              (Texts{"AACE.17@-:Track id=2; 2 AAC buffer model violations using max bitrate of 2016000"}));
}

TEST(AACAudioParser, BufferModelHasTheChannelsOfTheStreamsOwnConfiguration)
{
    // Access units of the layout with dynamic range info, padded by data
    // stream elements of 500 bytes.
    auto unit = [](bool surround, unsigned padding) {
        return Unit([=](test::ByteWriter& w) {
            if (surround) {
                aac::Sce(w, Stream());
                aac::Cpe(w, Stream(1), Stream(2));
                aac::Cpe(w, Stream(3), Stream(4));
                aac::Lfe(w, Stream(5));
            } else {
                aac::Cpe(w, Stream(1), Stream(2));
            }
            aac::Fil(w, aac::DynamicRangePayload());
            // One data stream element holds at most 255 + 255 = 510 bytes, so larger units need
            // several of them.
            for (unsigned i = 0; i < padding; ++i)
                aac::Dse(w, Bytes(500, 0x5A));
            aac::End(w);
        });
    };
    const test::AudioConfigWriter programConfig = [](test::ByteWriter& w) {
        // Object type 2, frequency index 3, channel configuration 0 and three flag bits.
        // Configuration 0 leaves the layout to the program config element that follows, so the
        // channels have to be counted from there.
        w.Bits(2, 5).Bits(3, 4).Bits(0, 4).Bits(0, 3);
        test::ProgramConfig(w, test::ProgramConfigFields());
    };
    // Every entry says two channels, as muxers write it for any layout. The
    // 5.1 buffer holds 3840 bytes and refills at once; the stereo one runs
    // dry under access units of more than 512 bytes.
    const struct {
        const char* name;
        test::AudioConfigWriter config;
        Bytes unit;
        Texts expected;
    } cases[] = {
        {"5.1 of about 2000 bytes", test::LcConfig(6), unit(true, 4), {}},
        {"5.1 through its program config element", programConfig, unit(true, 4), {}},
        {"5.1 of about 4000 bytes", test::LcConfig(6), unit(true, 8),
         {"AACE.17: Track id=1; 8 AAC buffer model violations using max bitrate of 2016000"}},
        {"stereo of about 2000 bytes", test::LcConfig(2), unit(false, 4),
         {"AACE.17: Track id=1; 8 AAC buffer model violations using max bitrate of 192000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 1536 bytes are 12288 bits, the whole buffer of two channels. Above that size each unit
        // would break a stereo buffer, so the 5.1 cases without findings show that the two
        // channels of the sample entry were not used.
        ASSERT_GT(c.unit.size(), 1536u);
        test::DemuxRun run(test::BuildAacTrackFile(c.config, 2, std::vector<Bytes>(8, c.unit)));
        EXPECT_EQ(run.Findings(), c.expected);
    }
}

TEST(AACAudioParser, MissingBoxesAndListsExamineNothing)
{
    const Bytes unit = StereoUnit();
    BitReader reader(unit.data(), unit.size());
    std::list<Error> errors;
    // A missing box is reported before any of the sample is read. The finding has no offset, shown
    // as "-", since it belongs to no place in the file.
    EXPECT_FALSE(AACAudioParser(&reader).ParseAACAudioData(uint32_t(unit.size()), nullptr, 1, &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(test::FindingText(errors.front()), "AACE.13@-:Missing ESDBox [esds]");

    // The file properties are one global object shared by the tests, so contexts left by an
    // earlier test have to go before the check that none was made.
    FileProperties::GlobalFileProperties().Reset();
    // No parent is given, so the box has a channel configuration but no sample entry above it to
    // take the remaining values from.
    ESDBox orphan(nullptr, "esds", nullptr);
    orphan.m_ChannelConfiguration = 2;
    errors.clear();
    EXPECT_FALSE(AACAudioParser(&reader).ParseAACAudioData(uint32_t(unit.size()), &orphan, 1, &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(test::FindingText(errors.front()), "AACE.13@-:Missing AudioSampleEntryBox [mp4a] or [enca]");
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_ParserContexts.empty());

    // With no list there is nowhere to put a finding; the call has to return false without
    // touching the null pointer.
    EXPECT_FALSE(AACAudioParser(&reader).ParseAACAudioData(uint32_t(unit.size()), &orphan, 1, nullptr));
}

TEST(AACAudioParser, SampleThatTheTrackFileDoesNotHoldIsNotRead)
{
    FileProperties::GlobalFileProperties().Reset();
    AudioSampleEntryBox entry(nullptr, "mp4a", nullptr);
    entry.m_ChannelCount = 2;
    // The sample rate field is 16.16 fixed point, so the whole number of hertz goes into the upper
    // half.
    entry.m_SampleRate = 48000u << 16;
    ESDBox esds(nullptr, "esds", &entry);
    esds.m_ChannelConfiguration = 2;
    const Bytes file = StereoUnit();
    BitReader reader(file.data(), file.size());
    // The sample is as long as the file but starts at byte 1, so it ends one byte past the file.
    // The boxes above are complete, which leaves the size as the only reason to refuse it.
    reader.SetBitPosition(8);
    std::list<Error> errors;
    EXPECT_FALSE(AACAudioParser(&reader).ParseAACAudioData(uint32_t(file.size()), &esds, 7, &errors));
    ASSERT_EQ(errors.size(), 1u);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", file.size());
    EXPECT_EQ(test::FindingText(errors.front()),
              std::string("AACE.3@1:sample size:0x") + size +
                  ", sample start offset:0x1: the sample runs past the end of the track file (0x" + size +
                  " bytes);  Parsing of elementary stream for track 7 aborted.");
    // The refused sample has made no context for its track.
    EXPECT_TRUE(FileProperties::GlobalFileProperties().m_ParserContexts.empty());
}

TEST(AACAudioParser, RatesWithoutBandTablesGetOneFindingForTheTrack)
{
    // The index allowed depends on SBR: 3 or 4 without it, 6 or 7 with it. Index 3 is therefore
    // read in the first case and refused in the last.
    const struct {
        const char* name;
        bool sbr;
        uint8_t index;
        const char* finding;  // empty: the samples are read
    } cases[] = {
        {"48 kHz", false, 3, ""},
        {"44.1 kHz", false, 4, ""},
        {"32 kHz", false, 5, "AACE.23@0:samplingFrequencyIndex=5 (3 or 4 expected); the samples of track 2 are not parsed."},
        {"24 kHz without SBR", false, 6,
         "AACE.23@0:samplingFrequencyIndex=6 (3 or 4 expected); the samples of track 2 are not parsed."},
        {"explicit frequency", false, 15,
         "AACE.23@0:samplingFrequencyIndex=15 (3 or 4 expected); the samples of track 2 are not parsed."},
        {"SBR over 48 kHz", true, 3,
         "AACE.23@0:samplingFrequencyIndex=3 with SBR (6 or 7 expected); the samples of track 2 are not parsed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AacTrack track;
        track.sbr = c.sbr;
        track.frequencyIndex = c.index;
        // Large samples: each drains the buffer model by itself.
        Bytes big = StereoUnit();
        // 2000 bytes are 16000 bits, above the 12288 of the stereo buffer. The added zeros also
        // lie behind END, which gives each sample its size finding when the samples are read.
        big.resize(2000);
        const test::AacRun run(track, {big, big, big});
        if (*c.finding) {
            // Three samples but one finding: the rate is the same for the whole track and is
            // reported at the first sample only.
            EXPECT_EQ(run.AllSampleFindings(), Texts{c.finding});
            EXPECT_EQ(run.TrackFindings().size(), 1u);  // the buffer model still runs
        } else {
            EXPECT_EQ(run.AllSampleFindings().size(), 3u);  // each: bytes left over
        }
    }
}

}  // namespace
