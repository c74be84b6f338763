/*
 * Writes a classification descriptor with tag 0x40, parses it back and checks the findings, the
 * recorded text and where the reader stops, for data that is present, absent or left out by too
 * small a size.
 */
#include "sampledesc/ContentClassificationDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(ContentClassificationDescriptor, Fields)
{
    test::DebugFindings debug;
    const struct {
        const char* name;
        std::string data;
        int64_t sizeAdjust;
        const char* recorded;
    } cases[] = {
        {"with data", "PG-13", 0, "classification_entity=1297105232,classification_table=2,classification_data=PG-13]"},
        {"without data", "", 0, "classification_table=2,classification_data=]"},
        // A size below the fixed fields leaves no data to read.
        {"size below the fixed fields", "", -2, "classification_table=2,classification_data=]"},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        // The fixed fields take 4 + 2 = 6 bytes, so the adjustment of -2 declares 4. Both fields
        // are still read, and the reader ends after all 6.
        test::Descriptor(
            w, 0x40, [&] { w.FourCC("MPAP").U16(2).Str(c.data); }, 1, c.sizeAdjust);
        test::ParsedDescriptor d(w);
        EXPECT_EQ(d.Findings(), Strings{"DBG!.3@0:OCIDescriptor"}) << c.name;
        EXPECT_NE(d.Properties().find(c.recorded), std::string::npos) << c.name << ": " << d.Properties();
        EXPECT_EQ(d.ReaderEnd(), w.Size()) << c.name;
    }
}

}  // namespace
