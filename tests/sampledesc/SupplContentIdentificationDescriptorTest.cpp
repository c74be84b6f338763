/*
 * Checks that a descriptor with tag 8 is parsed into its language, title and value, that a
 * malformed language code is reported, and that the reader ends at the last byte written.
 */
#include "sampledesc/SupplContentIdentificationDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(SupplContentIdentificationDescriptor, Rules)
{
    test::DebugFindings debug;
    const struct {
        const char* name;
        const char* language;
        Strings expected;
    } cases[] = {
        {"listed language", "eng", {"DBG!.3@0:IPIdentificationDataSet"}},
        {"upper case", "FRA", {"DBG!.3@0:IPIdentificationDataSet"}},
        {"not a language", "e1g", {"DBG!.3@0:IPIdentificationDataSet", "scds.1@-:"}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::Descriptor(w, 0x08, [&] { w.Str(c.language).U8(5).Str("Title").U8(3).Str("abc"); });
        test::ParsedDescriptor d(w);
        ASSERT_NE(d.As<SupplContentIdentificationDescriptor>(), nullptr) << c.name;
        EXPECT_EQ(d.Findings(), c.expected) << c.name;
        // The size 13 counts 3 bytes of language, a length byte and 5 bytes of title, then a
        // length byte and 3 bytes of value: 3 + 1 + 5 + 1 + 3.
        EXPECT_EQ(d.Properties(),
                  "SupplContentIdentDescrTag=[offset=0,descriptor_tag=8,expandable_size=13,language=" +
                      std::string(c.language) + ",title_length=5,title=Title,value_length=3,value=abc]")
            << c.name;
        EXPECT_EQ(d.ReaderEnd(), w.Size()) << c.name;
    }
}

}  // namespace
