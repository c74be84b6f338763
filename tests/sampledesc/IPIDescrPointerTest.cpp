/*
 * Checks that the two content bytes of a tag 9 descriptor are read as one big-endian number.
 */
#include "sampledesc/IPIDescrPointer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

TEST(IPIDescrPointer, Fields)
{
    test::DebugFindings debug;
    test::ByteWriter w;
    test::Descriptor(w, 0x09, [&] { w.U16(0x0102); });
    test::ParsedDescriptor d(w);
    EXPECT_EQ(d.Findings(), std::vector<std::string>{"DBG!.3@0:IPIDescrPointer"});
    // The high byte comes first: 0x0102 is 1 * 256 + 2 = 258.
    EXPECT_EQ(d.Properties(), "IPIDescrPointerTag=[offset=0,descriptor_tag=9,expandable_size=2,IPI_ES_Id=258]");
}

}  // namespace
