/*
 * Checks that each of the three GASpecificInfo flags is recorded and gives its own finding, by
 * writing the configuration bit by bit inside an esds box.
 */
#include "sampledesc/GASpecificInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(GASpecificInfo, Flags)
{
    // The flags follow 13 bits of the AudioSpecificConfig at byte 34.
    const struct {
        const char* name;
        // The first flag is the highest bit: 4 sets frameLengthFlag alone, and 7 sets all three.
        unsigned flags;  // frameLengthFlag, dependsOnCoreCoder, extensionFlag
        Strings expected;
        const char* fields;
    } cases[] = {
        {"all 0", 0, {}, "GASpecificInfo=[offset=43,frame_length=0,depends_on_core=0,extension_flag=0]"},
        {"960-sample frames", 4, {"dsds.3@35:"}, "frame_length=1,depends_on_core=0,extension_flag=0]"},
        {"core coder", 2, {"dsds.4@35:"}, "frame_length=0,depends_on_core=1,extension_flag=0]"},
        {"extension", 1, {"dsds.5@36:"}, "frame_length=0,depends_on_core=0,extension_flag=1]"},
        {"all three", 7, {"dsds.3@35:", "dsds.4@35:", "dsds.5@36:"}, "frame_length=1,depends_on_core=1"},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        // The flags are bits 14 to 16 of the configuration. After the third one the reader stands
        // at byte 36, which is why dsds.5 has that offset and the others have 35.
        test::WriteEsds(w, [&] { w.Bits(2, 5).Bits(3, 4).Bits(2, 4).Bits(c.flags, 3); });
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        EXPECT_NE(esds.Tree().find(c.fields), std::string::npos) << c.name << ": " << esds.Tree();
    }
}

}  // namespace
