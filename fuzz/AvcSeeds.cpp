// Writes the seed corpus of the AVC fuzzer into a directory: clean streams of
// each media profile with and without HRD parameters, in-band parameter sets
// and SEI, and the damaged records and samples of the bad-input tests, in
// the fuzzer's input layout (see AvcFuzzer.cpp). Everything is generated.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "VideoSeedInput.h"
#include "support/AvcWriter.h"

namespace {

using fuzz::Seed;

using Bytes = std::vector<uint8_t>;

// Settings bits as the fuzzer reads them.
enum : unsigned { HD = 3, SD = 2, PD = 1, AVC1 = 4, FALLBACK = 8, CBR = 16, FORGET = 32, FRAGMENTS = 64 };

Bytes Input(unsigned settings, const Bytes& record, const std::vector<Bytes>& samples, size_t cutTrack = 0)
{
    return fuzz::VideoSeedInput(settings, record, samples, cutTrack);
}

// The profile in the record is taken from the SPS, so the two agree. highProfileFields is on for
// 100 alone; profiles 66 and 244 leave it off.
Bytes Record(const test::SpsFields& sps, const test::PpsFields& pps = test::PpsFields())
{
    test::AvcCFields fields;
    fields.sps = {test::SpsNalUnit(sps)};
    fields.pps = {test::PpsNalUnit(pps)};
    fields.profile = sps.profileIdc;
    fields.highProfileFields = sps.profileIdc == 100;
    return test::AvcCPayload(fields);
}

std::vector<Bytes> Stream(const test::SpsFields& sps, int pictures = 4, bool bufferingPeriods = true)
{
    std::vector<Bytes> samples;
    for (int i = 0; i < pictures; ++i) {
        test::SliceFields slice;
        // The first picture is an IDR (type 5), the rest are type 1, and frameNum counts up from
        // the 0 an IDR slice must have.
        slice.nalUnitType = i == 0 ? 5 : 1;
        slice.frameNum = uint64_t(i);
        std::vector<test::NalBytes> units = {test::AudNalUnit()};
        // Only the IDR picture gets the message. Its delay of 90000 is one second of the 90 kHz
        // clock, and it goes between delimiter and slice, as the standard orders them.
        if (i == 0 && bufferingPeriods)
            units.push_back(test::SeiNalUnit({{0, test::BufferingPeriodPayload(sps.id, {{90000, 0}})}}));
        units.push_back(test::SliceNalUnit(slice, sps));
        samples.push_back(test::Sample(units));
    }
    return samples;
}

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    const test::SpsFields hd;
    test::SpsFields noHrd;
    noHrd.vui.nalHrdPresent = false;
    test::SpsFields sd;
    sd.profileIdc = 66;
    sd.constraintSet[0] = sd.constraintSet[1] = true;
    sd.levelIdc = 30;
    // The picture is (39 + 1) * 16 = 640 by (29 + 1) * 16 = 480. 480 is a whole number of
    // macroblocks, so nothing is cropped.
    sd.widthInMbsMinus1 = 39;
    sd.heightInMapUnitsMinus1 = 29;
    sd.cropBottom = 0;
    test::SpsFields interlaced;
    interlaced.frameMbsOnly = false;
    // With frameMbsOnly off a map unit is 32 lines high: (33 + 1) * 32 = 1088. At 4:2:0 a crop
    // unit is then 4 lines, so 2 of them leave 1080.
    interlaced.heightInMapUnitsMinus1 = 33;
    interlaced.cropBottom = 2;
    test::SpsFields twoCpbs;
    twoCpbs.vui.nalHrd.cpbCntMinus1 = 1;
    twoCpbs.vui.vclHrdPresent = true;
    test::SpsFields scaling;
    scaling.profileIdc = 244;
    scaling.chromaFormatIdc = 3;
    // 4:4:4 has 12 scaling lists, six of them 8x8; other chroma formats have 8.
    scaling.scalingLists.assign(12, true);
    test::SpsFields pocCycle;
    pocCycle.picOrderCntType = 1;
    pocCycle.numRefFramesInPicOrderCntCycle = 255;

    seeds.push_back({"hd-avc1", Input(HD | AVC1, Record(hd), Stream(hd))});
    seeds.push_back({"hd-fragments", Input(HD | AVC1 | FORGET | FRAGMENTS, Record(hd), Stream(hd))});
    // FALLBACK makes the fuzzer set the delay options to 90000 and 0, while the false argument
    // keeps buffering period messages out of the stream.
    seeds.push_back({"sd-fallback", Input(SD | FALLBACK, Record(sd), Stream(sd, 4, false))});
    seeds.push_back({"hd-default-model-cbr", Input(HD | FALLBACK | CBR, Record(noHrd), Stream(noHrd, 4, false))});
    seeds.push_back({"no-hrd-no-fallback", Input(PD, Record(noHrd), Stream(noHrd))});
    seeds.push_back({"interlaced", Input(HD, Record(interlaced), Stream(interlaced))});
    seeds.push_back({"nal-and-vcl-hrd", Input(0, Record(twoCpbs), Stream(twoCpbs))});
    seeds.push_back({"scaling-lists", Input(0, Record(scaling), Stream(scaling, 2))});
    seeds.push_back({"poc-cycle-255", Input(0, Record(pocCycle), Stream(pocCycle, 2))});

    // In-band parameter sets, slice groups and picture timing.
    test::PpsFields groups;
    groups.id = 1;
    groups.numSliceGroupsMinus1 = 3;
    groups.sliceGroupMapType = 6;
    // 40 + 1 = 41 map units, each with a group id of 2 bits, enough for 3 + 1 = 4 groups.
    groups.picSizeInMapUnitsMinus1 = 40;
    test::PpsFields tail;
    tail.id = 2;
    tail.transform8x8 = true;
    tail.scalingLists.assign(8, true);
    test::RbspWriter timing;
    // A pic_struct of 3 calls for two clock timestamps: the first flag is true and its fields
    // follow, the closing false leaves out the second.
    timing.U(2, 24).U(4, 24).U(3, 4).Flag(true).U(0, 8).Flag(false).U(0, 10).Flag(false).Flag(false);
    // Settings 0 selects 'avc3', where parameter sets may be in the samples. The SEI type 300 and
    // size 300 each take a 0xFF byte and then 45.
    seeds.push_back({"in-band-sets",
                     Input(0, Record(hd),
                           {test::Sample({test::AudNalUnit(), test::SpsNalUnit(hd), test::PpsNalUnit(groups),
                                          test::PpsNalUnit(tail),
                                          test::SeiNalUnit({{1, test::SeiPayload(timing)},
                                                            {0, test::BufferingPeriodPayload(0, {{90000, 0}})},
                                                            {300, Bytes(300, 1)}}),
                                          test::SliceNalUnit(test::SliceFields(), hd)})})});

    // Damaged records.
    const Bytes record = Record(hd);
    // 5 bytes end before the SPS count, 6 before the first SPS length and 7 in the middle of it.
    for (size_t keep : {size_t(0), size_t(5), size_t(6), size_t(7), size_t(20), record.size() - 4, record.size() - 1})
        seeds.push_back({"record-cut-" + std::to_string(keep),
                         Input(HD, Bytes(record.begin(), record.begin() + long(keep)), Stream(hd, 2))});
    // The low five bits of the second 0xFF announce 31 SPSs, and the first claims 0x1234 = 4660
    // bytes where the record has none left.
    seeds.push_back({"record-counts-overrun", Input(0, {1, 100, 0, 40, 0xFF, 0xFF, 0x12, 0x34}, Stream(hd, 1))});

    // Damaged samples.
    std::vector<Bytes> stream = Stream(hd);
    Bytes longLength = stream[1];
    // The delimiter takes bytes 0 to 5 (a 4-byte length and 2 bytes), so 9 is the low byte of the
    // slice's length and 10, used further down, its NAL header.
    longLength[9] = 0xFF;
    seeds.push_back({"length-past-sample", Input(0, record, {stream[0], longLength, stream[2]})});
    seeds.push_back({"length-past-file", Input(0, record, stream, 3)});
    seeds.push_back({"length-field-cut", Input(0, record, {stream[0], Bytes{0, 0, 0}})});
    seeds.push_back({"empty-sample", Input(0, record, {stream[0], Bytes{}})});
    seeds.push_back({"one-byte-units", Input(0, record, {test::Sample({{0x09}, {0x65}, {0x06}, {0x67}, {0x68}})})});
    Bytes forbidden = stream[1];
    forbidden[10] |= 0x80;
    seeds.push_back({"forbidden-bit", Input(0, record, {stream[0], forbidden})});
    test::RbspWriter longCode;
    longCode.UE(0).UE(7).LongCode(40);
    const test::NalBytes longCodeSlice = test::NalUnit(test::NalHeader(5), longCode.Trailing().Data());
    seeds.push_back({"long-exp-golomb", Input(0, record, {test::Sample({longCodeSlice})})});
    test::RbspWriter seiPastUnit;
    // Payload type 0 with a size of 200, far more than the bytes that follow.
    seiPastUnit.U(0, 8).U(200, 8).Bytes(test::BufferingPeriodPayload(0, {{1, 1}}));
    const test::NalBytes seiUnit = test::NalUnit(test::NalHeader(6), seiPastUnit.Trailing().Data());
    seeds.push_back({"sei-past-unit", Input(0, record, {test::Sample({seiUnit})})});
    test::SpsFields odd = hd;
    odd.id = 40;
    odd.log2MaxFrameNumMinus4 = 30;
    odd.vui.nalHrd.cpbCntMinus1 = 40;
    // Each crop fits in 32 bits, but their sum is 2^32, which 32-bit arithmetic turns into 0.
    odd.cropLeft = odd.cropRight = uint64_t(1) << 31;
    odd.vui.timeScale = 1;
    seeds.push_back({"sps-out-of-range", Input(HD, Record(odd), Stream(odd, 2))});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
