// Writes the seed corpus of the image header fuzzer: PNG and JPEG files of
// the header tests, each behind a first byte that picks the reader and the
// extent.

#include <string>
#include <vector>

#include "SeedCorpus.h"
#include "subtitles/ImageFileWriter.h"

namespace {

using fuzz::Seed;

// The setting goes in front because the entry point takes bit 0 of the first byte as the choice of
// PNG or JPEG and bit 1 as the choice of extent, with the image after it.
std::vector<uint8_t> Input(uint8_t setting, const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> bytes = {setting};
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

std::vector<Seed> Corpus()
{
    using namespace test;
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> pngs = {
        {"png", PngFile(1920, 1080)},
        {"png-indexed", PngFile(16, 9, {PngPlte(), PngPhys(2835, 2835), PngIdat(), PngIend()}, 3)},
        {"png-density", PngFile(16, 9, {PngPhys(2835, 3780), PngIdat(), PngIend()})},
        {"png-after-end", PngFile(16, 9, {PngIend(), PngIdat(), PngIend()})},
        {"png-header-only", PngFile(65536, 65536, {})},
    };
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> jpegs = {
        {"jpeg", JpegFile(1920, 1080)},
        {"jpeg-progressive", JpegFile({JpegComment("x"), JpegFrame(16, 16, 0xC2)})},
        {"jpeg-exif", JpegFile({JpegFrame(16, 16)}, 0xE1)},
        {"jpeg-no-frame", JpegFile({JpegComment("only a comment")})},
    };
    std::vector<Seed> seeds;
    for (const auto& [name, bytes] : pngs) {
        seeds.push_back({name, Input(0, bytes)});
        // Bit 1 halves the extent, rounding down: an image of 101 bytes is read as one of 50.
        seeds.push_back({name + "-extent", Input(2, bytes)});
    }
    for (const auto& [name, bytes] : jpegs) {
        // Settings 1 and 3 both have bit 0 set, so these images go to the JPEG reader, the second
        // with the halved extent.
        seeds.push_back({name, Input(1, bytes)});
        seeds.push_back({name + "-extent", Input(3, bytes)});
    }
    // With no setting byte at all, this input ends at the entry point's check for size 0.
    seeds.push_back({"empty", {}});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::WriteSeedCorpus(argc, argv, Corpus());
}
