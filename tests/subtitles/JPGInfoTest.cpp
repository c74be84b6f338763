/*
 * Checks which JPEG bytes yield a size and which yield a FILE 58 finding instead. A table pairs
 * byte sequences, whole, patched or cut at a computed position, with the expected result, and
 * ExpectImageCases reads each one with a fresh JPGInfo. A rejected image is expected to report 0x0
 * and exactly one finding.
 */
#include "subtitles/JPGInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subtitles/ImageFileWriter.h"
#include "subtitles/ImageHeaderCases.h"

namespace {

using test::JpegComment;
using test::JpegFile;
using test::ImageCase;
using test::JpegFrame;
using test::Truncated;

// The detail of a FILE 58 finding.
std::vector<std::string> Invalid(const std::string& what)
{
    // The name after "File: " is blank because the bytes come from memory, not from a path.
    return {"FILE 58@0: File: \n  " + what};
}

TEST(JPGInfoTest, MarkersAndFrameHeaderDecideTheResult)
{
    const std::vector<std::string> noSize = Invalid("could not find size in JPEG file.");
    std::vector<uint8_t> notJfif = JpegFile(16, 16);
    // The identifier starts at byte 6, after SOI and APP0's marker and length, so JFIF becomes
    // JFXF.
    notJfif[8] = 'X';
    // SOI, APP0 (18 bytes), comment (4 + 15): the frame marker's prefix.
    std::vector<uint8_t> noPrefix = JpegFile(16, 16);
    noPrefix[2 + 18 + 19] = 0x00;
    std::vector<uint8_t> longSegment = JpegFile(16, 16);
    // The high byte of the comment's length: 17 (0x0011) becomes 0xF011, or 61457 bytes.
    longSegment[2 + 18 + 2] = 0xF0;
    // SOI and APP0 take 20 bytes. Eight more end inside the frame's width field; three more leave
    // one byte of the comment's length.
    const std::vector<ImageCase> cases = {
        {"baseline", JpegFile(1920, 1080), {true, 1920, 1080, {}}},
        {"largest", JpegFile(65535, 65535), {true, 65535, 65535, {}}},
        {"frame right after APP0", JpegFile({JpegFrame(33, 17)}), {true, 33, 17, {}}},
        {"Exif instead of JFIF", JpegFile({JpegFrame(16, 16)}, 0xE1), {false, 0, 0, Invalid("No SOI header found in JPEG file.")}},
        {"not JFIF", notJfif, {false, 0, 0, Invalid("JPEG file not valid.")}},
        {"progressive", JpegFile({JpegComment("x"), JpegFrame(16, 16, 0xC2)}), {false, 0, 0, noSize}},
        {"no frame", JpegFile({JpegComment("x")}), {false, 0, 0, noSize}},
        {"no marker prefix", noPrefix, {false, 0, 0, noSize}},
        {"segment past the end", longSegment, {false, 0, 0, noSize}},
        {"frame header cut short", Truncated(JpegFile({JpegFrame(16, 16)}), 2 + 18 + 8), {false, 0, 0, noSize}},
        {"segment length cut short", Truncated(JpegFile({JpegComment("x")}), 2 + 18 + 3), {false, 0, 0, noSize}},
        {"three bytes", {0xFF, 0xD8, 0xFF}, {false, 0, 0, Invalid("No SOI header found in JPEG file.")}},
        {"APP0 cut short", Truncated(JpegFile(16, 16), 9), {false, 0, 0, Invalid("JPEG file not valid.")}},
    };
    test::ExpectImageCases<JPGInfo>(cases);
}

}  // namespace
