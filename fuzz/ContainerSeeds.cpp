// Writes the seed corpus of the container fuzzer into a directory: the sample
// container, that file cut at several points, and the malformed files of the
// bad-input tests. Everything is generated, so the corpus is never stored.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "support/AacTrackFile.h"
#include "support/BadContainers.h"
#include "support/MetadataWriter.h"
#include "support/SampleContainer.h"

namespace {

using fuzz::Seed;

std::vector<Seed> Corpus()
{
    namespace bad = test::bad;
    std::vector<Seed> seeds;
    const std::vector<uint8_t> sample = test::BuildSampleContainer();
    seeds.push_back({"sample", sample});
    test::SampleLayout small;
    small.fragments = 1;
    small.samplesPerFragment = 1;
    seeds.push_back({"sample-one-fragment", test::BuildSampleContainer(small)});
    // Enough top-level boxes that the later fragments leave memory after
    // their first pass and are read again for their second.
    test::SampleLayout many;
    many.fragments = 150;
    many.samplesPerFragment = 1;
    seeds.push_back({"sample-many-fragments", test::BuildSampleContainer(many)});

    // Cuts inside the first header, after it, and through the movie box,
    // the fragments and the random access box at the end.
    const size_t size = sample.size();
    for (size_t keep : {size_t(1), size_t(7), size_t(8), size_t(15), size_t(40), size_t(100), size_t(300),
                        size / 2, size - 60, size - 30, size - 1}) {
        if (keep < size)
            seeds.push_back({"sample-cut-" + std::to_string(keep), bad::TruncatedSample(keep)});
    }

    seeds.push_back({"child-overruns-parent", bad::ChildOverrunsParent()});
    seeds.push_back({"container-overruns-file", bad::ContainerOverrunsFile()});
    seeds.push_back({"box-overruns-file", bad::BoxOverrunsFile()});
    seeds.push_back({"size0-top-level", bad::ZeroSizeTopLevel()});
    seeds.push_back({"size0-in-container", bad::ZeroSizeInContainer()});
    seeds.push_back({"size0-child", bad::ZeroSizeChild(false)});
    seeds.push_back({"size0-large-child", bad::ZeroSizeChild(true)});
    seeds.push_back({"size1-valid", bad::LargeSizes()});
    for (uint32_t last : {8u, 12u, 15u})
        seeds.push_back({"size1-parent-last-child-" + std::to_string(last), bad::LargeSizeParent(last)});
    seeds.push_back({"size1-truncated", bad::LargeSizeTruncated()});
    seeds.push_back({"truncated-header", bad::TruncatedHeader()});
    seeds.push_back({"size1-truncated-in-track", bad::LargeSizeTruncatedInTrack()});
    seeds.push_back({"utf16-metadata-little-endian", bad::Utf16MetadataDocument(false)});
    seeds.push_back({"utf16-metadata-big-endian", bad::Utf16MetadataDocument(true)});
    for (uint64_t s = 2; s < 8; ++s) {
        seeds.push_back({"small-free-" + std::to_string(s), bad::SmallerThanHeader("free", s, false)});
        seeds.push_back({"small-moov-" + std::to_string(s), bad::SmallerThanHeader("moov", s, false)});
    }
    for (uint64_t s = 0; s < 16; ++s)
        seeds.push_back({"small-large-moov-" + std::to_string(s), bad::SmallerThanHeader("moov", s, true)});
    seeds.push_back({"deep-nesting", bad::DeepNesting(70)});
    for (int levels : {2, 12, 20})
        seeds.push_back({"overlapping-sizes-" + std::to_string(levels), bad::OverlappingSizes(levels)});
    seeds.push_back({"trailing-bytes", bad::TrailingBytesInContainer()});
    seeds.push_back({"uuid-top-level", bad::UuidBox(false)});
    seeds.push_back({"uuid-nested", bad::UuidBox(true)});
    seeds.push_back({"uuid-in-movie-and-fragments", bad::UuidInMovieAndFragments()});
    // An AAC track whose 'esds' descriptors carry size fields of ten bytes,
    // one more than the format allows.
    seeds.push_back({"esds-size-fields-10-bytes",
                     test::BuildAacTrackFile(test::LcConfig(2), 2, test::StereoLcUnits(2), 48000, 48000, 8, 10)});
    // Metadata boxes: both documents with a stored image, and broken ones.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    test::SampleLayout withMetadata;
    withMetadata.movieMetadata = [&](test::ByteWriter& w) {
        test::MetadataBoxFields required = test::MetadataBoxFields::Required(
            "<?xml version=\"1.0\"?>\n<MetadataMovie><RequiredImages><TrackReference>"
            "urn:dece:container:metadataimageindex:1.png</TrackReference></RequiredImages><TrackMetadata><Track>"
            "<Video/><TrackReference>1</TrackReference></Track></TrackMetadata></MetadataMovie>\n");
        required.images = {{1, png}, {2, png}};
        test::WriteMetadataBox(w, required);
    };
    withMetadata.fileMetadata = [&](test::ByteWriter& w) {
        test::WriteMetadataBox(w, test::MetadataBoxFields::Optional("<MetadataTail><WorkType>Movie</WorkType></MetadataTail>"));
    };
    seeds.push_back({"metadata", test::BuildSampleContainer(withMetadata)});
    test::SampleLayout brokenMetadata;
    brokenMetadata.movieMetadata = [&](test::ByteWriter& w) {
        w.FullBox("meta", 0, 0, [&] {
            test::WriteMetadataHandler(w, "Required Metadata");
            test::WriteXmlBox(w, std::string("\xFF\xFE<\0/\0", 6));
        });
    };
    brokenMetadata.fileMetadata = [&](test::ByteWriter& w) {
        w.FullBox("meta", 0, 0, [&] {
            test::WriteXmlBox(w, "<MetadataTail/>");
            w.FullBox("iloc", 1, 0, [&] { w.U8(0xF5).U8(0x40).U16(2).U16(1).U16(1).U16(0).U16(1).U32(0).U32(99); });
            w.Box("idat", [&] { w.Bytes(png); });
        });
    };
    seeds.push_back({"metadata-broken", test::BuildSampleContainer(brokenMetadata)});

    seeds.push_back({"empty", {}});
    seeds.push_back({"zeros-64", bad::Zeros(64)});
    seeds.push_back({"random-64", bad::RandomBytes(1, 64)});
    seeds.push_back({"random-512", bad::RandomBytes(2, 512)});
    seeds.push_back({"random-4096", bad::RandomBytes(3, 4096)});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
