/*
 * Checks the fields recorded for a rating descriptor (tag 0x42), with and without the optional
 * text at its end.
 */
#include "sampledesc/RatingDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(RatingDescriptor, Fields)
{
    test::DebugFindings debug;
    {
        test::ByteWriter w;
        // Size 7: four bytes of entity, two of criteria and one of text, as the string is written
        // without a terminator.
        test::Descriptor(w, 0x42, [&] { w.U32(7).U16(3).Str("R"); });
        test::ParsedDescriptor d(w);
        EXPECT_EQ(d.Findings(), Strings{"DBG!.3@0:OCIDescriptor"});
        EXPECT_EQ(d.Properties(),
                  "RatingDescrTag=[offset=0,descriptor_tag=66,expandable_size=7,rating_entity=7,"
                  "rating_criteria=3,rating_info=R]");
    }
    {
        // Without rating information no property is recorded for it.
        test::ByteWriter w;
        // Size 6 leaves no byte for the text.
        test::Descriptor(w, 0x42, [&] { w.U32(7).U16(3); });
        test::ParsedDescriptor d(w);
        EXPECT_EQ(d.Properties(),
                  "RatingDescrTag=[offset=0,descriptor_tag=66,expandable_size=6,rating_entity=7,"
                  "rating_criteria=3]");
    }
}

}  // namespace
