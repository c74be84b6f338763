/*
 * Checks how a PNG's signature, header chunk and list of chunks decide the result, the size and
 * the findings. Files are built whole, then patched or cut at positions computed from the chunk
 * layout, and run as a table through ExpectImageCases. Faults up to the header chunk leave the
 * size at 0x0, while faults found in later chunks keep the size already read. A separate test
 * reads an image that starts at an offset in its reader.
 */
#include "subtitles/PNGInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subtitles/ImageFileWriter.h"
#include "subtitles/ImageHeaderCases.h"

namespace {

using test::ImageCase;
using test::PngChunk;
using test::PngFile;
using test::PngIdat;
using test::PngIend;
using test::PngPhys;
using test::PngPlte;
using test::Truncated;

// A file whose last chunk claims more bytes than the file holds.
std::vector<uint8_t> LastChunkTooLong(const std::vector<PngChunk>& chunks)
{
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the last one starts
    // 12 bytes plus its data before the end. Its length is big-endian: 0x7F in the first byte
    // claims over two billion bytes. The list must not be empty, since its last element is read.
    std::vector<uint8_t> bytes = PngFile(640, 480, chunks);
    const size_t lengthField = bytes.size() - 12 - chunks.back().m_Data.size();
    bytes[lengthField] = 0x7F;
    return bytes;
}

TEST(PNGInfoTest, HeaderAndChunkListDecideTheResult)
{
    std::vector<uint8_t> badSignature = PngFile(16, 16);
    badSignature[1] = 'p';
    // Bytes 8 to 11 hold the header chunk's length, lowest byte last, so 13 becomes 14.
    std::vector<uint8_t> longHeader = PngFile(16, 16);
    longHeader[11] = 14;
    // Byte 12 is the first letter of the chunk type. IHDR is 0x49484452, or 1229472850; iHDR is
    // 0x69484452, or 1766343762.
    std::vector<uint8_t> notHeader = PngFile(16, 16);
    notHeader[12] = 'i';
    // Signature and header chunk take 8 + 25 = 33 bytes; with the default data and end chunks the
    // file is 67. Thus 33 + 8 + 6 stops six bytes into the pHYs data, inside the second density,
    // while 67 + 8 + 8 holds both densities and lacks only the unit byte, which passes. A chunk
    // counts once its type is read, even if its length runs past the end. When both IDAT and IEND
    // are missing, only IDAT is reported.
    const std::vector<ImageCase> cases = {
        {"acceptable", PngFile(1920, 1080), {true, 1920, 1080, {}}},
        {"huge size is only numbers", PngFile(65536, 32768), {true, 65536, 32768, {}}},
        {"signature", badSignature,
         {false, 0, 0, {"FILE 60@0: File: \n  expected 0x89504e470d0a1a0a, found 0x89704e470d0a1a0a"}}},
        {"signature cut short", Truncated(PngFile(16, 16), 3),
         {false, 0, 0, {"FILE 60@0: File: \n  expected 0x89504e470d0a1a0a, found 0x89504e"}}},
        {"header length", longHeader, {false, 0, 0, {"FILE 61@0: File: \n  expected 13, found 14"}}},
        {"first chunk not the header", notHeader,
         {false, 0, 0, {"FILE 62@0: File: \n  expected 1229472850, found 1766343762"}}},
        {"cut inside the header", Truncated(PngFile(16, 16), 20),
         {false, 0, 0, {"FILE 61@0: File: \n  header chunk cut short after 12 bytes"}}},
        {"header only", PngFile(16, 9, {}), {false, 16, 9, {"FILE 64@-1: File: \n  missing IDAT chunk"}}},
        {"end without data", PngFile(16, 9, {PngIend()}),
         {false, 16, 9, {"FILE 64@-1: File: \n  missing IDAT chunk"}}},
        {"data without end", PngFile(16, 9, {PngIdat()}),
         {false, 16, 9, {"FILE 64@-1: File: \n  missing IEND chunk"}}},
        {"indexed colour without palette", PngFile(16, 9, {PngIdat(), PngIend()}, 3),
         {false, 16, 9, {"FILE 64@-1: File: \n  missing PLTE chunk"}}},
        {"indexed colour with palette", PngFile(16, 9, {PngPlte(), PngIdat(), PngIend()}, 3), {true, 16, 9, {}}},
        {"square pixels", PngFile(16, 9, {PngPhys(2835, 2835), PngIdat(), PngIend()}), {true, 16, 9, {}}},
        {"pixels not square", PngFile(16, 9, {PngPhys(2835, 3780), PngIdat(), PngIend()}),
         {false, 16, 9, {"FILE 63@0: File: \n"}}},
        {"density cut short", Truncated(PngFile(16, 9, {PngPhys(2835, 2835)}), 33 + 8 + 6),
         {false, 16, 9, {"FILE 63@0: File: \n  pHYs chunk cut short"}}},
        {"density ends the file", Truncated(PngFile(16, 9, {PngIdat(), PngIend(), PngPhys(1, 1)}), 67 + 8 + 8),
         {true, 16, 9, {}}},
        {"bytes after the end are walked", PngFile(16, 9, {PngIend(), PngIdat()}), {true, 16, 9, {}}},
        {"chunk header cut short", Truncated(PngFile(16, 9, {PngIdat(), PngIend(), PngIend()}), 67 + 5),
         {true, 16, 9, {}}},
        {"long last chunk counts", LastChunkTooLong({PngIdat(), PngIend()}), {true, 640, 480, {}}},
        {"long data chunk ends the walk", LastChunkTooLong({PngIdat()}),
         {false, 640, 480, {"FILE 64@-1: File: \n  missing IEND chunk"}}},
        {"empty", {}, {false, 0, 0, {"FILE 59@0: unable to open image file: "}}},
    };
    test::ExpectImageCases<PNGInfo>(cases);
}

TEST(PNGInfoTest, ReadsAnImageAtAnOffset)
{
    // The filler is no PNG signature, so a reader that ignored the offset would fail here.
    std::vector<uint8_t> bytes(100, 0xAB);
    const std::vector<uint8_t> png = PngFile(720, 576);
    bytes.insert(bytes.end(), png.begin(), png.end());
    PNGInfo image;
    const test::LoadedImage loaded = test::LoadImage(image, bytes, 100);
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.width, 720u);
    EXPECT_EQ(loaded.height, 576u);
    EXPECT_TRUE(loaded.findings.empty());

    // A start beyond the end is a signature of no bytes, "found 0x0", and not the FILE 59 that an
    // empty reader gives.
    PNGInfo after;
    const test::LoadedImage past = test::LoadImage(after, bytes, bytes.size() + 5);
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.findings,
              std::vector<std::string>{"FILE 60@0: File: \n  expected 0x89504e470d0a1a0a, found 0x0"});
}

}  // namespace
