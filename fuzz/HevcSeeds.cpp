// Writes the seed corpus of the HEVC fuzzer into a directory: clean streams
// with and without HRD parameters, in-band parameter sets and SEI, and the
// damaged records, parameter sets and samples of the bad-input tests, in the
// fuzzer's input layout (see HevcFuzzer.cpp). Everything is generated.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "VideoSeedInput.h"
#include "support/HevcWriter.h"

namespace {

using fuzz::Seed;
using Bytes = std::vector<uint8_t>;
namespace hevc = test::hevc;

// Settings bits as the fuzzer reads them.
enum : unsigned { HD = 3, SD = 2, PD = 1, TRACES = 4, FALLBACK = 8, CBR = 16, FORGET = 32, FRAGMENTS = 64 };

// The settings byte combines the enum bits above with bitwise or. `cutTrack` is passed on as
// given; "length-past-file" is the seed that sets it.
Bytes Input(unsigned settings, const Bytes& record, const std::vector<Bytes>& samples, size_t cutTrack = 0)
{
    return fuzz::VideoSeedInput(settings, record, samples, cutTrack);
}

// The record and the samples are built separately, so a seed can pair damaged parameter sets here
// with an intact stream.
Bytes Record(const hevc::SpsFields& sps, const hevc::PpsFields& pps = hevc::PpsFields(),
             const hevc::VpsFields& vps = hevc::VpsFields())
{
    return hevc::HvcCPayload(hevc::HvcCOf(sps, pps, vps));
}

// An IDR picture with a buffering period, then P pictures with picture
// timing (whose decoding units are those of `decodingUnits`), each access
// unit after its delimiter.
std::vector<Bytes> Stream(const hevc::SpsFields& sps, int pictures = 4, bool timing = true,
                          const hevc::PicTimingFields& decodingUnits = hevc::PicTimingFields())
{
    // With `timing` on, the SPS must carry HRD parameters, because both SEI payloads are written
    // from them; the seeds without HRD pass false.
    std::vector<Bytes> samples;
    for (int i = 0; i < pictures; ++i) {
        hevc::SliceFields slice;
        slice.nalUnitType = i == 0 ? hevc::IDR_W_RADL : hevc::TRAIL_R;
        slice.sliceType = i == 0 ? 2 : 1;
        slice.picOrderCntLsb = uint64_t(i);
        std::vector<test::NalBytes> units = {hevc::AudNalUnit(i == 0 ? 0 : 1)};
        if (timing) {
            hevc::PicTimingFields pt = decodingUnits;
            // Removal delays count from the buffering period of picture 0 and are stored less one:
            // pictures 1, 2 and 3 get 0, 1 and 2. Picture 0 is held at 0, as the subtraction would
            // go negative.
            pt.auCpbRemovalDelayMinus1 = uint64_t(i > 0 ? i - 1 : 0);
            pt.picDpbOutputDelay = 2;
            test::SeiMessages messages;
            if (i == 0)
                messages.push_back({0, hevc::BufferingPeriodPayload(hevc::BufferingPeriodFields(), sps.vui.hrd)});
            messages.push_back({1, hevc::PicTimingPayload(pt, sps.vui)});
            units.push_back(hevc::SeiNalUnit(messages));
        }
        // The slice header has to be written against the SPS it will be read with, since that SPS
        // decides which fields are present and how wide they are.
        units.push_back(hevc::SliceNalUnit(slice, sps));
        samples.push_back(test::Sample(units));
    }
    return samples;
}

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    const hevc::SpsFields hd;
    hevc::SpsFields noHrd;
    noHrd.vui.hrdPresent = false;
    hevc::SpsFields main10 = hd;
    main10.ptl.profileIdc = 2;
    // Bit depths are stored less eight, so 2 means 10 bits.
    main10.bitDepthLumaMinus8 = main10.bitDepthChromaMinus8 = 2;
    hevc::SpsFields twoCpbs = hd;
    twoCpbs.vui.hrd.vcl = true;
    // Stored less one: two CPB specifications.
    twoCpbs.vui.hrd.cpbCntMinus1 = 1;
    hevc::SpsFields subPic = hd;
    subPic.vui.hrd.subPic = true;
    subPic.vui.hrd.subPicCpbParamsInPicTiming = true;
    hevc::SpsFields scaling = hd;
    scaling.scalingListEnabled = true;
    scaling.scalingListDeltas = std::vector<int64_t>(16, 1);
    hevc::SpsFields lowLevel = hd;
    // Level numbers are stored times 30, so this is level 1.
    lowLevel.ptl.levelIdc = 30;

    seeds.push_back({"hd", Input(HD, Record(hd), Stream(hd))});
    seeds.push_back({"hd-traces", Input(HD | TRACES, Record(hd), Stream(hd))});
    // Each of the four samples becomes a fragment of its own, and each fragment forgets its first
    // picture.
    seeds.push_back({"hd-fragments", Input(HD | FORGET | FRAGMENTS, Record(hd), Stream(hd))});
    seeds.push_back({"no-hrd", Input(PD, Record(noHrd), Stream(noHrd, 3, false))});
    // The settings byte is 3 + 8 + 16 + 4 = 31. FALLBACK makes the fuzzer set an initial removal
    // delay of 90000 and an offset of 0, which stand in for the absent HRD.
    seeds.push_back({"default-model-cbr", Input(HD | FALLBACK | CBR | TRACES, Record(noHrd), Stream(noHrd, 3, false))});
    seeds.push_back({"main10", Input(HD, Record(main10), Stream(main10))});
    seeds.push_back({"nal-and-vcl-hrd", Input(0, Record(twoCpbs), Stream(twoCpbs))});
    seeds.push_back({"sub-picture-hrd", Input(0, Record(subPic), Stream(subPic))});
    hevc::PicTimingFields decodingUnits;
    // Six decoding units. The syntax has an increment for each unit but the last, which makes
    // five, while the list below gives three.
    decodingUnits.numDecodingUnitsMinus1 = 5;
    decodingUnits.incrementsMinus1 = {3, 0, 200};
    seeds.push_back(
        {"sub-picture-hrd-decoding-units", Input(0, Record(subPic), Stream(subPic, 4, true, decodingUnits))});
    // Changing the fields here leaves the previous seed alone, as its bytes are already written.
    decodingUnits.commonIncrementMinus1 = 2;
    seeds.push_back(
        {"sub-picture-hrd-common-increment", Input(0, Record(subPic), Stream(subPic, 4, true, decodingUnits))});
    seeds.push_back({"scaling-lists", Input(0, Record(scaling), Stream(scaling, 2))});
    seeds.push_back({"level-too-low", Input(HD, Record(lowLevel), Stream(lowLevel))});

    // In-band parameter sets, tiles, an unknown SEI and the end units.
    hevc::PpsFields tiles;
    // An id of its own keeps this PPS apart from one with id 0; the slice below selects it through
    // `ppsId`.
    tiles.id = 1;
    tiles.tiles = true;
    tiles.numTileColumnsMinus1 = 3;
    tiles.numTileRowsMinus1 = 2;
    // Without uniform spacing the sizes are explicit for all but the last column and row: three
    // widths for four columns, two heights for three rows.
    tiles.uniformSpacing = false;
    tiles.columnWidthMinus1 = {5, 5, 5};
    tiles.rowHeightMinus1 = {4, 4};
    hevc::SliceFields tiled;
    tiled.ppsId = 1;
    // Payload type and size are both 300, above what one byte holds, so each is coded as 0xFF and
    // then 45.
    seeds.push_back({"in-band-sets",
                     Input(0, Record(hd),
                           {test::Sample({hevc::AudNalUnit(), hevc::VpsNalUnit(hevc::VpsFields()), hevc::SpsNalUnit(hd),
                                          hevc::PpsNalUnit(tiles), hevc::SeiNalUnit({{300, Bytes(300, 1)}}),
                                          hevc::SliceNalUnit(tiled, hd, tiles), hevc::EndNalUnit(hevc::EOS)}),
                            test::Sample({hevc::AudNalUnit(), hevc::SliceNalUnit(hevc::SliceFields(), hd),
                                          hevc::EndNalUnit(hevc::EOB)})})});

    // Damaged records.
    const Bytes record = Record(hd);
    // The fixed part of the record takes 23 bytes, the last being the array count: 22 stops just
    // before the count, 23 just after it, and 30 inside the arrays.
    for (size_t keep : {size_t(0), size_t(10), size_t(22), size_t(23), size_t(30), record.size() - 1})
        seeds.push_back({"record-cut-" + std::to_string(keep),
                         Input(HD, Bytes(record.begin(), record.begin() + long(keep)), Stream(hd, 2))});
    hevc::HvcCFields overrun;
    overrun.arrays[1].numNalus = 40;
    overrun.arrays[2].type = 50;
    seeds.push_back({"record-arrays-overrun", Input(0, hevc::HvcCPayload(overrun), Stream(hd, 1))});

    // Parameter sets with values out of range.
    hevc::VpsFields manyHrds;
    manyHrds.timing = true;
    // The count announces 1024 structures, but one is listed.
    manyHrds.numHrdParameters = 1024;
    manyHrds.hrds = {{true, hevc::HrdFields()}};
    seeds.push_back({"vps-1024-hrds", Input(0, Record(hd, hevc::PpsFields(), manyHrds), Stream(hd, 1))});
    hevc::SpsFields sevenSubLayers = hd;
    // The field has three bits, and 7 is the one value the standard does not allow.
    sevenSubLayers.maxSubLayersMinus1 = 7;
    seeds.push_back({"sps-seven-sub-layers", Input(0, Record(sevenSubLayers), Stream(hd, 1))});
    hevc::SpsFields manySets = hd;
    manySets.shortTermSets.assign(64, hevc::PreviousPicture());
    // Set 0 stays explicit, since it has no earlier set to be predicted from.
    for (size_t i = 1; i < manySets.shortTermSets.size(); ++i) {
        manySets.shortTermSets[i].inter = true;
        manySets.shortTermSets[i].usedByCurrPic = {true, false};
    }
    // The stream uses the same SPS because the number of sets fixes the width of the set index in
    // slice headers: 6 bits for 64 sets.
    seeds.push_back({"sps-64-inter-sets", Input(0, Record(manySets), Stream(manySets, 2))});
    hevc::SpsFields hugeCtb = hd;
    // The smallest block gets a log2 size of 40 + 3 = 43 and the CTB 43 + 40 = 83, more than a
    // 64-bit shift can take.
    hugeCtb.log2MinCbMinus3 = 40;
    hugeCtb.log2DiffMaxMinCb = 40;
    seeds.push_back({"sps-ctb-shift", Input(HD, Record(hugeCtb), Stream(hd, 1))});
    hevc::PpsFields tooManyTiles = tiles;
    // The copied fields carry id 1. The column count below then announces 5001 columns against
    // three listed widths.
    tooManyTiles.id = 0;
    tooManyTiles.numTileColumnsMinus1 = 5000;
    seeds.push_back({"pps-tiles-past-arrays", Input(0, Record(hd, tooManyTiles), Stream(hd, 1))});
    hevc::SliceFields entryPoints;
    entryPoints.numEntryPointOffsets = 5000;
    // Offsets of 32 bits each, so 5000 of them would fill 20000 bytes.
    entryPoints.offsetLenMinus1 = 31;
    seeds.push_back({"slice-entry-points", Input(0, Record(hd), {test::Sample({hevc::SliceNalUnit(entryPoints, hd)})})});
    hevc::SliceFields ownSet;
    // The slice must not be IDR, as IDR slice headers carry no reference picture set.
    ownSet.nalUnitType = hevc::TRAIL_R;
    ownSet.sliceType = 1;
    ownSet.shortTermSetFromSps = false;
    ownSet.ownSet.inter = true;
    // The set is predicted from the one 20 + 1 = 21 places before it, which lies below index 0
    // when the SPS has fewer than 21 sets.
    ownSet.ownSet.deltaIdxMinus1 = 20;
    ownSet.ownSet.usedByCurrPic = {true, true};
    seeds.push_back({"slice-ref-rps-below-0", Input(0, Record(hd), {test::Sample({hevc::SliceNalUnit(ownSet, hd)})})});

    // Damaged samples.
    std::vector<Bytes> stream = Stream(hd);
    Bytes longLength = stream[1];
    // This is the second byte of the first unit's length field, so the length grows far beyond the
    // sample.
    longLength[1] = 0xFF;
    seeds.push_back({"length-past-sample", Input(0, record, {stream[0], longLength, stream[2]})});
    seeds.push_back({"length-past-file", Input(0, record, stream, 3)});
    seeds.push_back({"length-field-cut", Input(0, record, {stream[0], Bytes{0, 0, 0}})});
    seeds.push_back({"empty-sample", Input(0, record, {stream[0], Bytes{}})});
    // An HEVC unit header takes two bytes, and these units hold only the first. The types are 35
    // (delimiter), 32 (VPS), 33 (SPS), 19 (IDR) and 39 (prefix SEI).
    seeds.push_back({"one-byte-units", Input(0, record, {test::Sample({{0x46}, {0x40}, {0x42}, {0x26}, {0x4E}})})});
    test::RbspWriter seiPastUnit;
    // The type is 255 + 2 = 257 and the size 255 + 200 = 455, with two payload bytes written after
    // them.
    seiPastUnit.U(0xFF, 8).U(2, 8).U(0xFF, 8).U(200, 8).U(0, 16);
    seeds.push_back({"sei-type-257-past-unit",
                     Input(0, record, {test::Sample({hevc::Unit(hevc::PREFIX_SEI, seiPastUnit)})})});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
