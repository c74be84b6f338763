// Writes the seed corpus of the demultiplexing fuzzer: files with clear and
// encrypted tracks (whole samples and subsamples, 8- and 16-byte IVs, a
// rotated key, samples sizes from the run, the fragment header and the track
// defaults), and some of them cut short, AC-3 and AVC streams among them, and
// an AAC track whose descriptors' sizes take more bytes than allowed. The
// encrypted tracks use the key the fuzzer configures.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/AacTrackFile.h"
#include "support/AudioFrameWriter.h"
#include "support/BadContainers.h"
#include "support/DemuxPlan.h"
#include "support/SampleContainer.h"

namespace {

using namespace test::demux;

using fuzz::Seed;

std::vector<Seed> Corpus()
{
    std::vector<Seed> seeds;
    seeds.push_back({"sample", test::BuildSampleContainer()});

    FilePlan clear;
    clear.tracks = {Video(1), Sound(2)};
    clear.trexSizes[2] = 33;
    clear.fragments = {{1, Samples(1, {40, 7, 300})}, {2, Samples(5, {33, 33}), Sizes::TREX},
                       {1, Samples(9, {64, 64}), Sizes::TFHD}};
    seeds.push_back({"clear-video-and-sound", BuildFile(clear)});

    const EncryptedCase cases[] = {
        {"sound-whole-8", false, 8, false},
        {"sound-whole-16", false, 16, false},
        {"video-subsamples-8", true, 8, true},
        {"video-subsamples-16", true, 16, true},
    };
    for (const EncryptedCase& c : cases) {
        const uint32_t trackId = c.video ? 1 : 2;
        FilePlan plan;
        plan.tracks = {EncryptedTrack(c.video, trackId, c.ivSize)};
        plan.fragments = {EncryptedFragment(c, trackId, Samples(5, {100, 37, 261}), 1),
                          EncryptedFragment(c, trackId, Samples(50, {48, 1000}), 4)};
        const Bytes bytes = BuildFile(plan);
        seeds.push_back({c.name, bytes});
        seeds.push_back({std::string(c.name) + "-cut", Bytes(bytes.begin(), bytes.end() - 100)});
    }

    // A second fragment under a rotated key, whose samples stay as stored.
    FilePlan rotated;
    rotated.tracks = {EncryptedTrack(true, 1)};
    const EncryptedCase layout = {"rotated", true, 8, true};
    rotated.fragments = {EncryptedFragment(layout, 1, Samples(3, {80, 90}), 1),
                         EncryptedFragment(layout, 1, Samples(4, {70}), 10, KEY_B)};
    seeds.push_back({"rotated-key", BuildFile(rotated)});

    // Boxes that used to end the analysis before any track was demultiplexed:
    // 'uuid' boxes in the movie box and the track fragments, a child of size 0
    // (last in the sample table, and in a track fragment after its run), and
    // containers with 64-bit sizes whose last child is an empty 'free'.
    seeds.push_back({"uuid-in-movie-and-fragments", test::bad::UuidInMovieAndFragments()});
    FilePlan zeroSize = clear;
    zeroSize.moreInSampleTable = [](test::ByteWriter& w) { w.U32(0).FourCC("sgpd").Zeros(8); };
    zeroSize.fragments[0].more = [](test::ByteWriter& w) { w.U32(0).FourCC("sdtp").Zeros(4); };
    seeds.push_back({"size0-children", BuildFile(zeroSize)});
    test::SampleLayout large;
    large.largeSizes = true;
    large.movieEnd = [](test::ByteWriter& w) { w.Box("free"); };
    large.trackFragmentEnd = [](test::ByteWriter& w) { test::bad::WriteUuid(w, test::bad::TFXD_UUID, 20); };
    seeds.push_back({"size1-movie-and-fragments", test::BuildSampleContainer(large)});

    // Streams cut short in their last fragment: the samples written whole go
    // through the stream parsers.
    FilePlan ac3;
    ac3.tracks = {Ac3Sound(2)};
    const Bytes frame = test::WriteAc3Frame(test::Ac3Frame(), 256);
    ac3.fragments = {{2, {frame, frame}}, {2, {frame, frame, frame}}};
    seeds.push_back({"ac3-cut", CutInLastFragment(ac3, 2)});
    FilePlan avc;
    avc.tracks = {AvcVideo(1)};
    const std::vector<Bytes> pictures = {AvcPicture(true, 0), AvcPicture(false, 1), AvcPicture(false, 2)};
    avc.fragments = {{1, pictures}, {1, pictures}};
    seeds.push_back({"avc-cut", CutInLastFragment(avc, 1)});

    // An AAC track whose 'esds' descriptors carry size fields of ten bytes:
    // the stream goes to the AAC checks only when the object type is read
    // after the whole field.
    seeds.push_back({"aac-esds-size-fields-10-bytes",
                     test::BuildAacTrackFile(test::LcConfig(2), 2, test::StereoLcUnits(6), 48000, 48000, 4, 10)});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
