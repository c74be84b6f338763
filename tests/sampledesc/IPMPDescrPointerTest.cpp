/*
 * Checks the one-byte identifier of a tag 10 descriptor, and that its DBG! finding appears only
 * while a DebugFindings object is alive.
 */
#include "sampledesc/IPMPDescrPointer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

TEST(IPMPDescrPointer, Fields)
{
    test::DebugFindings debug;
    test::ByteWriter w;
    test::Descriptor(w, 0x0A, [&] { w.U8(0x2A); });
    test::ParsedDescriptor d(w);
    EXPECT_EQ(d.Findings(), std::vector<std::string>{"DBG!.3@0:IPMPDescrPointer"});
    EXPECT_EQ(d.Properties(),
              "IPMPDescrPointerTag=[offset=0,descriptor_tag=10,expandable_size=1,IPMP_Descriptor_ID=42]");
}

TEST(IPMPDescrPointer, UntestedItemWarningNeedsDebugOutput)
{
    test::ByteWriter w;
    test::Descriptor(w, 0x0A, [&] { w.U8(0x2A); });
    // The bytes are the same as in the test above, but without a DebugFindings object the list
    // stays empty.
    test::ParsedDescriptor d(w);
    EXPECT_EQ(d.Findings(), std::vector<std::string>());
}

}  // namespace
