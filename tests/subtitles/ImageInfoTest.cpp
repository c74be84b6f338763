#include "subtitles/ImageInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "subtitles/ImageFileWriter.h"
#include "subtitles/SampleFile.h"
#include "support/Ffmpeg.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> Findings(const std::vector<Error>& errors)
{
    std::vector<std::string> texts;
    for (const Error& error : errors)
        texts.push_back(error.SourceToStr() + " " + std::to_string(error.Id()) + ": " + error.AdditionalInfo());
    return texts;
}

TEST(ImageInfoTest, TypeCodesPickTheReader)
{
    EXPECT_EQ(ImageInfo::PNG_TYPE, 0x00706E67u);
    EXPECT_EQ(ImageInfo::JPEG_TYPE, 0x6A706567u);
    for (uint32_t type : {ImageInfo::PNG_TYPE, ImageInfo::JPEG_TYPE}) {
        std::unique_ptr<ImageInfo> image(ImageInfo::Create(type));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetImageType(), type);
        EXPECT_EQ(image->m_FileSize, 0u);
        EXPECT_EQ(image->m_Width, 0u);
        EXPECT_EQ(image->m_Height, 0u);
        EXPECT_FALSE(image->m_Loaded);
    }

    test::TempDir dir;
    const std::string path = dir.Write("a.gif", test::PngFile(8, 8));
    const std::vector<uint8_t> bytes = test::PngFile(8, 8);
    BitReader reader(bytes.data(), bytes.size());
    std::vector<Error> errors;
    for (uint32_t type : {0u, 0x67696600u, 0x00706E68u, 0x6A706700u}) {
        EXPECT_EQ(ImageInfo::Create(type), nullptr);
        EXPECT_EQ(ImageInfo::Create(type, path, errors), nullptr);
        EXPECT_EQ(ImageInfo::Create(type, &reader, 0, errors), nullptr);
    }
    EXPECT_TRUE(errors.empty());
}

TEST(ImageInfoTest, LoadsFilesAndKeepsTheResult)
{
    test::TempDir dir;
    const std::string png = dir.Write("a.png", test::PngFile(1280, 720));
    const std::string jpeg = dir.Write("b.jpg", test::JpegFile(1920, 1080));
    const std::string empty = dir.Write("empty.png", std::string());
    std::vector<Error> errors;

    std::unique_ptr<ImageInfo> image(ImageInfo::Create(ImageInfo::PNG_TYPE, png, errors));
    EXPECT_TRUE(image->m_Loaded);
    EXPECT_EQ(image->m_FileSize, test::PngFile(1280, 720).size());
    EXPECT_EQ(image->m_Width, 1280u);
    EXPECT_EQ(image->m_Height, 720u);

    image.reset(ImageInfo::Create(ImageInfo::JPEG_TYPE, jpeg, errors));
    EXPECT_TRUE(image->m_Loaded);
    EXPECT_EQ(image->m_Width, 1920u);
    EXPECT_EQ(image->m_Height, 1080u);
    EXPECT_TRUE(errors.empty());

    // A JPEG under a PNG's name is read as what the caller says it is.
    image.reset(ImageInfo::Create(ImageInfo::PNG_TYPE, jpeg, errors));
    EXPECT_FALSE(image->m_Loaded);
    EXPECT_EQ(Findings(errors),
              std::vector<std::string>{"FILE 60: File: " + jpeg +
                                       "\n  expected 0x89504e470d0a1a0a, found 0xffd8ffe000104a46"});

    for (const std::string& path : {dir.File("missing.png"), empty, dir.Path()}) {
        errors.clear();
        image.reset(ImageInfo::Create(ImageInfo::PNG_TYPE, path, errors));
        ASSERT_TRUE(image) << path;
        EXPECT_FALSE(image->m_Loaded);
        EXPECT_EQ(image->m_FileSize, 0u);
        EXPECT_EQ(Findings(errors), (std::vector<std::string>{"SUBT 29: unable to open image file: " + path,
                                                               "FILE 59: unable to open image file: " + path}))
            << path;
    }
}

// An image stored inside the input is bounded by its own extent: a JPEG's
// walk finds its size there, and a PNG's chunk walk stops at its end
// instead of walking the bytes of whatever follows it.
TEST(ImageInfoTest, ImageInsideAReaderEndsWithItsExtent)
{
    test::ByteWriter w;
    w.Str("mdat-like bytes before the images");
    const uint64_t jpegOffset = w.Size();
    const std::vector<uint8_t> jpeg = test::JpegFile(1920, 1080);
    w.Bytes(jpeg);
    const uint64_t pngOffset = w.Size();
    const std::vector<uint8_t> png = test::PngFile(400, 300, {test::PngIdat()});
    w.Bytes(png);
    test::WritePngChunk(w, test::PngIend());  // after the image's extent
    BitReader reader(w.Data(), w.Size());
    std::vector<Error> errors;

    std::unique_ptr<ImageInfo> image(ImageInfo::Create(ImageInfo::JPEG_TYPE, &reader, jpegOffset, errors, jpeg.size()));
    EXPECT_EQ(image->m_FileSize, jpeg.size());
    EXPECT_EQ(image->m_Width, 1920u);
    EXPECT_EQ(image->m_Height, 1080u);
    EXPECT_FALSE(image->m_Loaded);  // the reader factory does not keep the result
    EXPECT_TRUE(errors.empty());

    image.reset(ImageInfo::Create(ImageInfo::PNG_TYPE, &reader, pngOffset, errors, png.size()));
    EXPECT_EQ(image->m_Width, 400u);
    EXPECT_EQ(Findings(errors), std::vector<std::string>{"FILE 64: File: \n  missing IEND chunk"});

    // Without an extent the image runs to the reader's end.
    errors.clear();
    image.reset(ImageInfo::Create(ImageInfo::PNG_TYPE, &reader, pngOffset, errors));
    EXPECT_EQ(image->m_FileSize, w.Size() - pngOffset);
    EXPECT_TRUE(errors.empty());

    // An extent cut short of the frame header, and one past the reader.
    image.reset(ImageInfo::Create(ImageInfo::JPEG_TYPE, &reader, jpegOffset, errors, 30));
    EXPECT_EQ(image->m_Width, 0u);
    image.reset(ImageInfo::Create(ImageInfo::JPEG_TYPE, &reader, w.Size() + 1, errors, 100));
    EXPECT_EQ(image->m_FileSize, 0u);
    EXPECT_EQ(Findings(errors), (std::vector<std::string>{"FILE 58: File: \n  could not find size in JPEG file.",
                                                           "FILE 58: File: \n  No SOI header found in JPEG file."}));

    errors.clear();
    image.reset(ImageInfo::Create(ImageInfo::PNG_TYPE, nullptr, 0, errors));
    EXPECT_EQ(Findings(errors), std::vector<std::string>{"FILE 59: unable to open image file: "});
}

// A subtitle sample's image is read from its bytes in the input, named by
// the file it is extracted to: it reads as that file does, the same result,
// size and findings, and no further than its own bytes in the sample.
TEST(ImageInfoTest, ImageHeldInASampleReadsAsItsFile)
{
    const std::vector<uint8_t> png = test::PngFile(640, 480);
    const std::vector<uint8_t> jpeg = test::JpegFile(320, 240);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t type;
    } cases[] = {
        {"a PNG", png, ImageInfo::PNG_TYPE},
        {"a PNG cut short in its header", std::vector<uint8_t>(png.begin(), png.begin() + 20), ImageInfo::PNG_TYPE},
        {"a JPEG read as a PNG", jpeg, ImageInfo::PNG_TYPE},
        {"a JPEG", jpeg, ImageInfo::JPEG_TYPE},
        {"no bytes", {}, ImageInfo::PNG_TYPE},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("image.png", std::string(c.bytes.begin(), c.bytes.end()));
        std::vector<Error> fromFile;
        std::unique_ptr<ImageInfo> file(ImageInfo::Create(c.type, path, fromFile));
        // The sample goes on after the image with bytes of another.
        std::vector<uint8_t> sample = c.bytes;
        sample.insert(sample.end(), png.begin(), png.end());
        std::vector<Error> fromSample;
        const SampleFile image{path, sample.data(), c.bytes.size()};
        std::unique_ptr<ImageInfo> held(ImageInfo::Create(c.type, image, fromSample));
        EXPECT_EQ(held->m_Loaded, file->m_Loaded);
        EXPECT_EQ(held->m_FileSize, file->m_FileSize);
        EXPECT_EQ(held->m_Width, file->m_Width);
        EXPECT_EQ(held->m_Height, file->m_Height);
        EXPECT_EQ(Findings(fromSample), Findings(fromFile));
    }
}

// Images from a common encoder: a PNG and a baseline JFIF JPEG.
TEST(ImageInfoTest, RealImagesPass)
{
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string png = dir.File("img001.png");
    const std::string jpeg = dir.File("img001.jpg");
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180", "-frames:v", "1"}, png));
    ASSERT_TRUE(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180", "-frames:v", "1", "-c:v", "mjpeg"}, jpeg));
    std::vector<Error> errors;
    for (const auto& [type, path] : {std::make_pair(ImageInfo::PNG_TYPE, png), std::make_pair(ImageInfo::JPEG_TYPE, jpeg)}) {
        std::unique_ptr<ImageInfo> image(ImageInfo::Create(type, path, errors));
        EXPECT_TRUE(image->m_Loaded) << path;
        EXPECT_EQ(image->m_Width, 320u) << path;
        EXPECT_EQ(image->m_Height, 180u) << path;
    }
    EXPECT_TRUE(errors.empty()) << errors.size();
}

}  // namespace
