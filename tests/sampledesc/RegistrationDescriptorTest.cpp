/*
 * Checks that a registration descriptor (tag 0x0D) records its identifier and just counts the
 * bytes after it.
 */
#include "sampledesc/RegistrationDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(RegistrationDescriptor, AdditionalInformationIsSkipped)
{
    test::DebugFindings debug;
    const struct {
        const char* name;
        unsigned additional;
        // Added to the size that is written, not to the bytes. With -2 the size is 2, less than
        // the 4-byte identifier, and the ignored size must be 0 instead of wrapping below zero.
        int64_t sizeAdjust;
        const char* ignored;
    } cases[] = {
        {"four more bytes", 4, 0, "4"},
        {"none", 0, 0, "0"},
        {"size below the identifier", 0, -2, "0"},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::Descriptor(
            w, 0x0D, [&] { w.FourCC("AC-3").Zeros(c.additional); }, 1, c.sizeAdjust);
        test::ParsedDescriptor d(w);
        EXPECT_EQ(d.Findings(), Strings{"DBG!.3@0:RegistrationDescriptor"}) << c.name;
        // 1094921523 is 0x41432D33, the four characters "AC-3" read as a big-endian number.
        EXPECT_NE(d.Properties().find(std::string("format_identifier=1094921523,additional_info_ignored_size=") +
                                      c.ignored + "]"),
                  std::string::npos)
            << c.name << ": " << d.Properties();
        EXPECT_EQ(d.ReaderEnd(), w.Size()) << c.name;
    }
}

}  // namespace
