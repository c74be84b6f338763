/*
 * Parses language descriptors and checks the three-letter code, both when it is whole and when the
 * data ends inside it. A rejected code is still recorded as it was read.
 */
#include "sampledesc/LanguageDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(LanguageDescriptor, CodeMustBeAnIso639_2Code)
{
    // No untested-item warning: this descriptor is known from streams.
    test::DebugFindings debug;
    // "ger" and "deu" are the two ISO 639-2 codes for German, and both must pass.
    const struct {
        const char* code;
        Strings expected;
    } cases[] = {
        {"eng", {}}, {"ger", {}}, {"deu", {}}, {"xyz", {"lads.1@-:"}}, {"en ", {"lads.1@-:"}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::Descriptor(w, 0x43, [&] { w.Str(c.code); });
        test::ParsedDescriptor d(w);
        ASSERT_NE(d.As<LanguageDescriptor>(), nullptr) << c.code;
        EXPECT_EQ(d.Findings(), c.expected) << c.code;
        EXPECT_EQ(d.Properties(),
                  "LanguageDescrTag=[offset=0,descriptor_tag=67,expandable_size=3,language=" + std::string(c.code) +
                      "]");
    }
}

TEST(LanguageDescriptor, CodeCutOffByTheEnd)
{
    test::ByteWriter w;
    // Written byte by byte so that the size, 3, can disagree with the 2 bytes present. The read
    // fails at byte 4, the end of the data, and the check of the code still runs and adds lads.1.
    w.U8(0x43).U8(3).Str("en");
    test::ParsedDescriptor d(w);
    EXPECT_EQ(d.Findings(),
              (Strings{"DESC.2@0:[LanguageDescrTag] size 3 runs 1 bytes past the end of [XXXX]",
                       "BOX .4@4:[XXXX] box ends before the languageCode field of LanguageDescrTag", "lads.1@-:"}));
    EXPECT_EQ(d.ReaderEnd(), w.Size());
}

}  // namespace
