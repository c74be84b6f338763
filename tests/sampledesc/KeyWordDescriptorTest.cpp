/*
 * Feeds hand-built keyword descriptors to the parser and compares the findings, the recorded
 * properties and the reader's final position. The cases cover 8-bit and 16-bit keywords and a
 * count that promises more keywords than the data holds.
 */
#include "sampledesc/KeyWordDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(KeyWordDescriptor, Keywords)
{
    test::DebugFindings debug;
    {
        test::ByteWriter w;
        // The payload is 16 bytes: 3 for the language, 1 for the flag and its padding, 1 for the
        // count, then 6 and 5 for the keywords with their length bytes.
        test::Descriptor(w, 0x41, [&] {
            w.Str("eng").Bits(1, 1).Align().U8(2);
            w.U8(5).Str("drama").U8(4).Str("noir");
        });
        test::ParsedDescriptor d(w);
        EXPECT_EQ(d.Findings(), Strings{"DBG!.3@0:OCIDescriptor"});
        EXPECT_EQ(d.Properties(),
                  "KeyWordDescrTag=[offset=0,descriptor_tag=65,expandable_size=16,language=eng,is_UTF8_string=1,"
                  "count=2,keywords=[keyword[0]=[keyword=drama],keyword[1]=[keyword=noir]]]");
        EXPECT_EQ(d.ReaderEnd(), w.Size());
    }
    {
        // 16-bit characters: a keyword of length 200 takes 400 bytes; its
        // text ends at the first NUL byte.
        test::ByteWriter w;
        test::Descriptor(
            w, 0x41,
            [&] {
                w.Str("xx!").Bits(0, 1).Align().U8(1).U8(200);
                // Each 'a' goes out as the bytes 00 61, so the text ends before its first
                // character and the keyword is recorded empty.
                for (int i = 0; i < 200; ++i)
                    w.U16('a');
            },
            2);
        test::ParsedDescriptor d(w);
        EXPECT_EQ(d.Findings(), (Strings{"DBG!.3@0:OCIDescriptor", "kwds.1@-:"}));
        EXPECT_NE(d.Properties().find("is_UTF8_string=0,count=1,keywords=[keyword[0]=[keyword=]]]"), std::string::npos)
            << d.Properties();
        EXPECT_EQ(d.ReaderEnd(), w.Size());
    }
}

TEST(KeyWordDescriptor, KeywordsPastTheEndAreNotRead)
{
    // 255 keywords announced, none there.
    test::ByteWriter w;
    // Header and payload take 2 and 6 bytes, so the reader is at byte 8 when the first keyword's 9
    // characters are missing. One finding instead of 255 shows that reading stops there.
    test::Descriptor(w, 0x41, [&] { w.Str("eng").U8(0x80).U8(255).U8(9); });
    test::ParsedDescriptor d(w);
    EXPECT_EQ(d.Findings(), Strings{"BOX .4@8:[XXXX] box ends before the keyWord field of KeyWordDescrTag"});
    EXPECT_EQ(d.ReaderEnd(), w.Size());
}

}  // namespace
