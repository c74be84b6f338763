/*
 * Builds descriptors with tag 0x07 from a flags byte and the optional fields it announces, parses
 * them and compares the findings and the recorded text. Flags packs the first byte, each table row
 * writes the bytes after it, and one loop does the parsing and checking. A separate case declares
 * a size that ends before the identifier type.
 */
#include "sampledesc/ContentIdentficationDescriptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

// The first byte of the payload: compatibility (2 bits), contentTypeFlag,
// contentIdentifierFlag, protectedContent, reserved (3 bits).
uint8_t Flags(unsigned compatibility, unsigned typeFlag, unsigned idFlag, unsigned reserved = 7)
{
    // The protectedContent bit has no parameter and stays 0 as long as reserved is at most 7.
    // Flags(0, 1, 1) gives 32 + 16 + 7 = 55, which is 0x37.
    return uint8_t(compatibility << 6 | typeFlag << 5 | idFlag << 4 | reserved);
}

TEST(ContentIdentficationDescriptor, Rules)
{
    // With this object in place a parse also reports DBG!.3, which is why the loop puts that
    // finding first. The last test has no such object and expects an empty list.
    test::DebugFindings debug;
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> body;
        Strings expected;
        const char* recorded;  // after offset, tag and size
    } cases[] = {
        {"type 9 and a 5-byte identifier",
         [](test::ByteWriter& w) { w.U8(Flags(0, 1, 1)).U8(9).U8(2).Str("ABCDE"); },
         {"cids.3@-:"},
         "compatibility=0,content_type_flag=1,content_id_flag=1,protected_content=0,reserved=7,content_type=9,"
         "content_id_type=2,content_id_bytes=5,content_identifier=ABCDE]"},
        {"type 255 is not reserved",
         [](test::ByteWriter& w) { w.U8(Flags(0, 1, 0)).U8(255); },
         {},
         "reserved=7,content_type=255]"},
        {"identifier without type",
         [](test::ByteWriter& w) { w.U8(Flags(0, 0, 1)).U8(10).Str("ISAN"); },
         {},
         "reserved=7,content_id_type=10,content_id_bytes=4,content_identifier=ISAN]"},
        {"identifier type 11",
         [](test::ByteWriter& w) { w.U8(Flags(0, 0, 1)).U8(11); },
         {"cids.4@-:"},
         "content_id_type=11,content_id_bytes=0,content_identifier=]"},
        {"compatibility", [](test::ByteWriter& w) { w.U8(Flags(1, 0, 0)); }, {"cids.1@-:"}, "compatibility=1,"},
        {"reserved bits", [](test::ByteWriter& w) { w.U8(Flags(0, 0, 0, 0)); }, {"cids.2@-:"}, "reserved=0]"},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::Descriptor(w, 0x07, [&] { c.body(w); });
        test::ParsedDescriptor d(w);
        ASSERT_NE(d.As<ContentIdentficationDescriptor>(), nullptr) << c.name;
        Strings expected = {"DBG!.3@0:IPIdentificationDataSet"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(d.Findings(), expected) << c.name;
        EXPECT_NE(d.Properties().find(c.recorded), std::string::npos) << c.name << ": " << d.Properties();
        EXPECT_EQ(d.ReaderEnd(), w.Size()) << c.name;
    }
}

TEST(ContentIdentficationDescriptor, IdentifierLengthNeverWrapsBelowZero)
{
    // Size 2 holds the flags and the type only; the identifier type is read
    // from the byte after, and the identifier has no bytes.
    test::ByteWriter w;
    // Flags, type and identifier type take 3 bytes, and the identifier gets what is left of the
    // size: 8 - 3 = 5 for ABCDE in the table above. Here 2 - 3 would be negative, and the recorded
    // length has to be 0.
    test::Descriptor(w, 0x07, [&] { w.U8(Flags(0, 1, 1)).U8(1); });
    w.U8(3);
    test::ParsedDescriptor d(w);
    EXPECT_EQ(d.Findings(), Strings());
    EXPECT_NE(d.Properties().find("content_id_type=3,content_id_bytes=0,content_identifier=]"), std::string::npos)
        << d.Properties();
}

}  // namespace
