/*
 * Checks that an extension descriptor is stepped over by its size and leaves a warning, for three
 * tags from 0x60 to 0xFE.
 */
#include "sampledesc/ExtensionDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(ExtensionDescriptor, PayloadIsSkipped)
{
    test::DebugFindings debug;
    for (const uint8_t tag : {uint8_t(0x60), uint8_t(0x9C), uint8_t(0xFE)}) {
        test::ByteWriter w;
        test::Descriptor(w, tag, [&] { w.Zeros(20); });
        test::ParsedDescriptor d(w);
        ASSERT_NE(d.As<ExtensionDescriptor>(), nullptr) << int(tag);
        // The byte count in the finding is hexadecimal: 14 stands for the 20 bytes written, which
        // with tag and size end at 22.
        EXPECT_EQ(d.Findings(), (Strings{"DBG!.3@0:ExtensionDescriptor", "exds.1@0:number of bytes: 14"})) << int(tag);
        EXPECT_EQ(d.Get()->Errors().back().GetSeverity(), SEVERITY_WARNING);
        EXPECT_EQ(d.ReaderEnd(), 22u) << int(tag);
    }
}

}  // namespace
