#include "boxes/ItemLocationBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/MetadataWriter.h"
#include "support/ParsedFile.h"

namespace {

struct ExtentFields {
    uint64_t index = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct ItemFields {
    uint16_t id = 1;
    uint16_t method = 1;
    uint16_t dataReferenceIndex = 0;
    uint64_t baseOffset = 0;
    std::vector<ExtentFields> extents;
    int declaredExtents = -1;  // the extent_count written, when not the number of extents
};

struct IlocFields {
    unsigned version = 1;
    unsigned offsetSize = 4;
    unsigned lengthSize = 4;
    unsigned baseOffsetSize = 0;
    unsigned indexSize = 0;  // reserved in version 0
    std::vector<ItemFields> items;
    int declaredItems = -1;
};

void WriteSized(test::ByteWriter& w, uint64_t value, unsigned bytes)
{
    if (bytes == 4)
        w.U32(value);
    else if (bytes == 8)
        w.U64(value);
}

// moov (8) > meta (12) > the 'iloc' at offset 20; its fields start at 32 and
// the items at 36.
test::ByteWriter MovieWithIloc(const IlocFields& f)
{
    test::ByteWriter w;
    w.Box("moov", [&] {
        w.FullBox("meta", 0, 0, [&] {
            w.FullBox("iloc", f.version, 0, [&] {
                w.Bits(f.offsetSize, 4).Bits(f.lengthSize, 4).Bits(f.baseOffsetSize, 4).Bits(f.indexSize, 4);
                w.U16(f.declaredItems >= 0 ? unsigned(f.declaredItems) : f.items.size());
                for (const ItemFields& item : f.items) {
                    w.U16(item.id);
                    if (f.version == 1)
                        w.U16(item.method);
                    w.U16(item.dataReferenceIndex);
                    WriteSized(w, item.baseOffset, f.baseOffsetSize);
                    w.U16(item.declaredExtents >= 0 ? unsigned(item.declaredExtents) : item.extents.size());
                    for (const ExtentFields& extent : item.extents) {
                        if (f.version == 1)
                            WriteSized(w, extent.index, f.indexSize);
                        WriteSized(w, extent.offset, f.offsetSize);
                        WriteSized(w, extent.length, f.lengthSize);
                    }
                }
            });
        });
    });
    return w;
}

const ItemLocationBox* IlocOf(const test::ParsedFile& file)
{
    return dynamic_cast<const ItemLocationBox*>(file.Path("moov.meta.iloc"));
}

TEST(ItemLocationBox, ItemsAndTheirExtents)
{
    IlocFields f;
    f.indexSize = 4;
    f.baseOffsetSize = 8;
    f.items = {{7, 1, 0, 99, {{1, 100, 10}, {2, 40, 5}}}, {3, 1, 0, 0, {{0, 0, 60}}}, {7, 1, 0, 0, {{0, 500, 1}}}};
    test::ParsedFile file(MovieWithIloc(f), FILE_KIND_UVU, false);
    const ItemLocationBox* iloc = IlocOf(file);
    ASSERT_NE(iloc, nullptr);
    EXPECT_EQ(test::OwnFindings(iloc), std::vector<std::string>());
    EXPECT_EQ(iloc->m_ItemIds, (std::vector<uint16_t>{7, 3, 7}));
    // The first item of an ID is the one the accessors give.
    EXPECT_TRUE(iloc->HasItemId(7));
    EXPECT_FALSE(iloc->HasItemId(8));
    EXPECT_EQ(iloc->Get_ExtentOffsetForItem(7), 40u);
    EXPECT_EQ(iloc->Get_ExtentLengthForItem(7), 15u);
    EXPECT_EQ(iloc->Get_ExtentOffsetForItem(3), 0u);
    EXPECT_EQ(iloc->Get_ExtentLengthForItem(8), 0u);
    ASSERT_NE(iloc->Get_ExtentsforItem(7), nullptr);
    EXPECT_EQ(iloc->Get_ExtentsforItem(7)->size(), 2u);
    EXPECT_EQ(iloc->Get_ExtentsforItem(7)->at(0).m_Offset, 100u);
    EXPECT_EQ(iloc->Get_ExtentsforItem(8), nullptr);
    EXPECT_EQ(iloc->m_TotalExtentLength, 76u);
    const std::vector<std::string> properties = test::PropertyTexts(*iloc);
    EXPECT_EQ(properties[5], "offset_size=4");
    EXPECT_EQ(properties[8], "index_size=4");
    EXPECT_EQ(properties[9], "item_count=3");
    EXPECT_EQ(properties[10], "construction_method_0=1");
    EXPECT_EQ(properties.back().rfind("items=[item[0]=[item_id=7,data_reference_index=0,base_offset=99,extent_count=2,"
                                      "extents=[extent[0]=[extent_index=1,extent_offset=100,extent_length=10],",
                                      0),
              0u);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MovieItemLocationBox, iloc);
}

TEST(ItemLocationBox, Rules)
{
    const struct {
        const char* name;
        IlocFields fields;
        std::vector<std::string> findings;
        size_t itemsRead;
    } cases[] = {
        {"version 0 has no construction method",
         {0, 4, 4, 0, 0, {{1, 0, 0, 0, {{0, 0, 10}}}, {2, 0, 0, 0, {{0, 10, 10}}}}},
         {"iloc.2@38:required field 'construction_method' missing due to iloc box version not equal to 1",
          "iloc.2@52:required field 'construction_method' missing due to iloc box version not equal to 1"},
         2},
        {"construction method 0", {1, 4, 4, 0, 0, {{1, 0, 0, 0, {{0, 0, 10}}}}}, {"iloc.2@40:"}, 1},
        {"version 2 is read as version 0",
         {2, 4, 4, 0, 0, {{1, 0, 0, 0, {{0, 0, 10}}}}},
         {"BOX .5@20:[iloc] box version is 2, expected 0 or 1",
          "iloc.2@38:required field 'construction_method' missing due to iloc box version not equal to 1"},
         1},
        {"offset size outside {0,4,8}: no item is read", {1, 15, 4, 0, 0, {{1, 1, 0, 0, {{0, 0, 10}}}}},
         {"iloc.1@36:offset_size is 15"}, 0},
        {"length and base offset sizes", {1, 4, 2, 12, 0, {}}, {"iloc.1@36:length_size is 2", "iloc.1@36:base_offset_size is 12"}, 0},
        {"index size", {1, 4, 4, 0, 3, {{1, 1, 0, 0, {{0, 0, 10}}}}}, {"iloc.1@33:index_size is 3"}, 0},
        {"item count past the box", {1, 4, 4, 0, 0, {{1, 1, 0, 0, {}}}, 5000},
         {"BOX .4@34:[iloc] box, item_count 5000 needs 40000 bytes, only 8 left in the box"}, 0},
        {"extent count past the box", {1, 4, 4, 0, 0, {{1, 1, 0, 0, {{0, 0, 10}}, 65535}}},
         {"BOX .4@42:[iloc] box, extent_count 65535 needs 524280 bytes, only 8 left in the box"}, 1},
        {"two items at one offset", {1, 4, 4, 0, 0, {{1, 1, 0, 0, {{0, 16, 10}}}, {2, 1, 0, 0, {{0, 16, 4}}}}},
         {"iloc.3@67:multiple items in [iloc] have same extent_offset=0x10"}, 2},
        {"two items without extents", {1, 4, 4, 0, 0, {{1, 1, 0, 0, {}}, {2, 1, 0, 0, {}}}},
         {"iloc.3@51:multiple items in [iloc] have same extent_offset=0xffffffffffffffff"}, 2},
    };
    for (const auto& c : cases) {
        test::ParsedFile file(MovieWithIloc(c.fields), FILE_KIND_UVU, false);
        const ItemLocationBox* iloc = IlocOf(file);
        ASSERT_NE(iloc, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(iloc), c.findings) << c.name;
        EXPECT_EQ(iloc->m_ItemIds.size(), c.itemsRead) << c.name;
    }
}

TEST(ItemLocationBox, ExtentsOfNoBytesCostNothing)
{
    // 1000 items of 65535 extents that take no bytes: all (0, 0).
    IlocFields f;
    f.offsetSize = 0;
    f.lengthSize = 0;
    for (uint16_t id = 1; id <= 1000; ++id) {
        ItemFields item;
        item.id = id;
        item.declaredExtents = 65535;
        f.items.push_back(item);
    }
    test::ParsedFile file(MovieWithIloc(f), FILE_KIND_UVU, false);
    const ItemLocationBox* iloc = IlocOf(file);
    ASSERT_NE(iloc, nullptr);
    ASSERT_EQ(iloc->m_ItemIds.size(), 1000u);
    ASSERT_NE(iloc->Get_ExtentsforItem(500), nullptr);
    EXPECT_EQ(iloc->Get_ExtentsforItem(500)->size(), 1u);
    EXPECT_EQ(iloc->Get_ExtentOffsetForItem(500), 0u);
    EXPECT_EQ(iloc->Get_ExtentLengthForItem(500), 0u);
    // Every item after the first starts at the same offset, 0.
    EXPECT_EQ(test::OwnFindings(iloc).size(), 999u);
}

TEST(ItemLocationBox, TopLevelItemLocationsAreTheFiles)
{
    test::ByteWriter w;
    test::MetadataBoxFields meta = test::MetadataBoxFields::Optional("<MetadataTail/>");
    meta.withIloc = true;
    test::WriteMetadataBox(w, meta);
    test::ParsedFile file(w, FILE_KIND_UVU, false);
    EXPECT_EQ(static_cast<Box*>(FileProperties::GlobalFileProperties().m_FileItemLocationBox), file.Path("meta.iloc"));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_MovieItemLocationBox, nullptr);
}

}  // namespace
