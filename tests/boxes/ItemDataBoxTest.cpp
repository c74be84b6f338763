#include "boxes/ItemDataBox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boxes/ItemLocationBox.h"
#include "core/InputMappings.h"
#include "core/RunFailure.h"
#include "support/BoxFindings.h"
#include "support/MetadataWriter.h"
#include "support/ParsedFile.h"
#include "support/TempDir.h"

namespace {

const std::vector<uint8_t> PNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4};
const std::vector<uint8_t> JPEG = {0xFF, 0xD8, 0xFF, 0xE0, 9, 9};
const std::vector<uint8_t> GIF = {'G', 'I', 'F', '8', '9', 'a', 0, 0};

using Extents = std::vector<std::pair<uint32_t, uint32_t>>;

// A top-level 'meta' with an 'iloc' that locates items 1, 2, ... by the
// given extents and an 'idat' holding `data`, followed by a 'free' box whose
// bytes must never reach an image.
test::ByteWriter MetaWithItems(const std::vector<Extents>& items, const std::vector<uint8_t>& data)
{
    test::ByteWriter w;
    w.FullBox("meta", 0, 0, [&] {
        test::WriteMetadataHandler(w, "Optional Metadata");
        test::WriteXmlBox(w, std::string("<MetadataTail/>", 16));
        w.FullBox("iloc", 1, 0, [&] {
            w.Bits(4, 4).Bits(4, 4).Bits(0, 4).Bits(0, 4).Align();
            w.U16(items.size());
            uint16_t id = 1;
            for (const Extents& extents : items) {
                w.U16(id++).U16(1).U16(0).U16(extents.size());
                for (const auto& extent : extents)
                    w.U32(extent.first).U32(extent.second);
            }
        });
        w.Box("idat", [&] { w.Bytes(data); });
    });
    w.Box("free", [&] { w.Str("FOLLOWING BOX"); });
    return w;
}

// One extent per item.
test::ByteWriter MetaWithItems(const Extents& extents, const std::vector<uint8_t>& data)
{
    std::vector<Extents> items;
    for (const auto& extent : extents)
        items.push_back({extent});
    return MetaWithItems(items, data);
}

ItemDataBox* IdatOf(const test::ParsedFile& file)
{
    return dynamic_cast<ItemDataBox*>(file.Path("meta.idat"));
}

// The JPEG's bytes and then the PNG's: 18 bytes of data.
std::vector<uint8_t> JpegThenPng()
{
    std::vector<uint8_t> data = JPEG;
    data.insert(data.end(), PNG.begin(), PNG.end());
    return data;
}

// A 'meta' of MetaWithItems parsed, with its 'idat' and 'iloc'.
struct ParsedItems {
    explicit ParsedItems(const test::ByteWriter& meta) : file(meta, FILE_KIND_UVU, false) {}

    test::ParsedFile file;
    ItemDataBox* idat = IdatOf(file);
    const ItemLocationBox* iloc = dynamic_cast<const ItemLocationBox*>(file.Path("meta.iloc"));
};

TEST(ItemDataBox, DataLengthAgainstTheExtents)
{
    std::vector<uint8_t> data(1000, 0);
    test::ParsedFile file(MetaWithItems({{0, 900}}, data), FILE_KIND_UVU, false);
    ItemDataBox* idat = IdatOf(file);
    ASSERT_NE(idat, nullptr);
    EXPECT_EQ(test::OwnFindings(idat), (std::vector<std::string>{
                                           "idat.1@" + std::to_string(idat->ByteOffset()) +
                                           ":[idat] data length:1000, sum of [iloc] extent lengths:900"}));
    EXPECT_EQ(idat->m_DataLength, 1000u);
    EXPECT_EQ(idat->m_DataOffset, idat->ByteOffset() + 8);
    EXPECT_EQ(idat->Find("bytes_of_images_and_binary_data").StringValue(), "1000");
}

TEST(ItemDataBox, ImageFormats)
{
    std::vector<uint8_t> data = PNG;
    data.insert(data.end(), JPEG.begin(), JPEG.end());
    data.insert(data.end(), GIF.begin(), GIF.end());
    data.push_back(0xFF);  // one byte: not even a JPEG marker fits
    test::ParsedFile file(MetaWithItems({{0, 12}, {12, 6}, {18, 8}, {26, 1}}, data), FILE_KIND_UVU, false);
    ItemDataBox* idat = IdatOf(file);
    ASSERT_NE(idat, nullptr);
    EXPECT_EQ(idat->ImageFormatAtOffset(0), "png");
    EXPECT_EQ(idat->ImageFormatAtOffset(12), "jpg");
    EXPECT_EQ(idat->ImageFormatAtOffset(18), "gif");
    EXPECT_EQ(idat->ImageFormatAtOffset(1), "unknown");
    EXPECT_EQ(idat->ImageFormatAtOffset(26), "unknown");
    EXPECT_EQ(test::OwnFindings(idat), std::vector<std::string>());
    EXPECT_EQ(idat->ImageFormatAtOffset(27), "unknown");
    EXPECT_EQ(test::OwnFindings(idat), (std::vector<std::string>{
                                           "idat.3@" + std::to_string(idat->ByteOffset()) +
                                           ":[iloc].extent_offset:0x1b, bytes of data in [idat]:0x1b"}));
}

TEST(ItemDataBox, WritesTheItemsBytes)
{
    const ParsedItems items(MetaWithItems({{6, 12}, {0, 6}}, JpegThenPng()));
    ItemDataBox* idat = items.idat;
    const ItemLocationBox* iloc = items.iloc;
    ASSERT_NE(idat, nullptr);
    ASSERT_NE(iloc, nullptr);
    test::TempDir dir;
    EXPECT_TRUE(idat->WriteImage(*iloc, 1, dir.File("image1.png")));
    EXPECT_TRUE(idat->WriteImage(*iloc, 2, dir.File("image2.jpg")));
    EXPECT_EQ(test::TempDir::Read(dir.File("image1.png")), std::string(PNG.begin(), PNG.end()));
    EXPECT_EQ(test::TempDir::Read(dir.File("image2.jpg")), std::string(JPEG.begin(), JPEG.end()));
    EXPECT_FALSE(idat->WriteImage(*iloc, 3, dir.File("image3.png")));
    EXPECT_EQ(test::OwnFindings(idat), std::vector<std::string>());
}

TEST(ItemDataBox, AnImageIsWrittenNoLargerThanTheData)
{
    // Extents that name the 18 bytes of data again and again write them
    // once: 1,000 of the whole data, and two of the PNG's 12 bytes, the
    // second written up to the 18th byte.
    const std::vector<uint8_t> data = JpegThenPng();
    const ParsedItems items(MetaWithItems({Extents(1000, {0, 18}), {{6, 12}, {6, 12}}}, data));
    ASSERT_NE(items.idat, nullptr);
    ASSERT_NE(items.iloc, nullptr);
    test::TempDir dir;
    EXPECT_TRUE(items.idat->WriteImage(*items.iloc, 1, dir.File("image1.jpg")));
    EXPECT_TRUE(items.idat->WriteImage(*items.iloc, 2, dir.File("image2.png")));
    const std::string image1 = test::TempDir::Read(dir.File("image1.jpg"));
    ASSERT_EQ(image1.size(), data.size());
    EXPECT_EQ(image1, std::string(data.begin(), data.end()));
    EXPECT_EQ(test::TempDir::Read(dir.File("image2.png")),
              std::string(PNG.begin(), PNG.end()) + std::string(PNG.begin(), PNG.begin() + 6));
}

TEST(ItemDataBox, ExtentsPastTheDataTakeNothingAfterIt)
{
    // The second item claims 100 bytes from offset 6: 12 are there, and the
    // 'free' box after the 'idat' must not be written out.
    const ParsedItems items(MetaWithItems({{0, 6}, {6, 100}, {18, 4}}, JpegThenPng()));
    ItemDataBox* idat = items.idat;
    const ItemLocationBox* iloc = items.iloc;
    ASSERT_NE(idat, nullptr);
    ASSERT_NE(iloc, nullptr);
    test::TempDir dir;
    EXPECT_FALSE(idat->WriteImage(*iloc, 2, dir.File("image2.png")));
    EXPECT_EQ(test::TempDir::Read(dir.File("image2.png")), std::string(PNG.begin(), PNG.end()));
    const std::string at = std::to_string(idat->ByteOffset());
    EXPECT_EQ(test::OwnFindings(idat),
              (std::vector<std::string>{"idat.1@" + at + ":[idat] data length:18, sum of [iloc] extent lengths:110",
                                        "idat.3@" + at +
                                            ":item 2: extent at [iloc].extent_offset:0x6 with extent_length:100 runs "
                                            "past the 0x12 bytes of data in [idat]"}));
    // An extent that starts past the data writes nothing.
    EXPECT_FALSE(idat->WriteImage(*iloc, 3, dir.File("image3.png")));
    EXPECT_EQ(test::TempDir::Read(dir.File("image3.png")), "");
}

// An image cut from an input that another process cuts short under the run
// is not committed: the run ends with the one message for an input that
// changed, and no file of the image's name is left. In a child process: the
// fault stays noted for the rest of the process.
TEST(ItemDataBoxDeathTest, AnImageReadAfterTheInputWasCutIsNotLeft)
{
    test::TempDir dir;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // One image in the second page of the data, small enough to pass
    // through the output's buffer.
    std::vector<uint8_t> data(3 * page, 0x55);
    std::copy(PNG.begin(), PNG.end(), data.begin() + long(2 * page));
    const std::string input = dir.Write("input.uvu", MetaWithItems({{uint32_t(2 * page), 1000}}, data).Vector());
    const std::string image = dir.File("image1.png");
    EXPECT_EXIT(
        {
            InputMappings::GuardReads();
            test::ParsedFile file(input, FILE_KIND_UVU, false);
            ItemDataBox* idat = IdatOf(file);
            const ItemLocationBox* iloc = dynamic_cast<const ItemLocationBox*>(file.Path("meta.iloc"));
            if (!idat || !iloc || ::truncate(input.c_str(), off_t(page)) != 0)
                std::_Exit(3);
            std::_Exit(StatusOfRun([&] {
                idat->WriteImage(*iloc, 1, image);
                return 4;
            }) & 0xFF);
        },
        testing::ExitedWithCode(255), "Input file changed during the analysis: " + input + "\n");
    EXPECT_EQ(::access(image.c_str(), F_OK), -1);
}

}  // namespace
