#include "sampledesc/DecoderSpecificInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/ESDBox.h"
#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

TEST(DecoderSpecificInfo, BytesAfterTheConfigurationAreSkipped)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> content;
        Strings expected;
    } cases[] = {
        // HE-AAC signalled implicitly: an AAC LC configuration at the SBR
        // core rate, followed by the backward-compatible SBR extension
        // (syncExtensionType 0x2B7, SBR, sbrPresentFlag, 48 kHz).
        {"backward-compatible SBR extension",
         [](test::ByteWriter& w) {
             test::AacConfig(w, 2, 6, 2);
             w.Bits(0x2B7, 11).Bits(5, 5).Bits(1, 1).Bits(3, 4).Align();
         },
         {"dsds.21@35:AudioSpecificConfig samplingFrequencyIndex=6", "dsds.20@36:skipped 3 bytes"}},
        {"four padding bytes",
         [](test::ByteWriter& w) {
             test::AacConfig(w, 2, 3, 2);
             w.U32(0);
         },
         {"dsds.20@36:skipped 4 bytes"}},
        {"nothing more", [](test::ByteWriter& w) { test::AacConfig(w, 2, 3, 2); }, {}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::WriteEsds(w, [&] { c.content(w); });
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        EXPECT_FALSE(esds.As<ESDBox>()->m_HasSbr) << c.name;
        // The SL configuration after it is read where it is.
        EXPECT_NE(esds.Tree().find(",SLConfigDescrTag=[offset="), std::string::npos) << c.name;
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << c.name;
    }
}

TEST(DecoderSpecificInfo, ConfigurationLongerThanItsDescriptor)
{
    // The descriptor holds only the first byte of 0x11 0x90: the
    // configuration is read on past its end, and the reader goes back. The
    // byte left over is taken for the next descriptor of the decoder
    // configuration (0x90, an extension descriptor), which the decoder
    // configuration's end cuts short; the SL configuration is read where it is.
    test::ByteWriter w;
    test::WriteEsds(
        w, [&] { w.Bits(2, 5).Bits(3, 4).Bits(2, 4).Bits(0, 3); }, -1);
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    EXPECT_EQ(
        esds.Findings(),
        (Strings{"dcds.7@17:found 1 unknown descriptors", "dcds.5@37:skipped -1 bytes", "dsds.20@36:skipped -1 bytes",
                 "DESC.2@35:[ExtensionDescrTag] size 6 runs 7 bytes past the end of [DecoderConfigDescrTag]",
                 "exds.1@35:number of bytes: 6"}));
    EXPECT_NE(esds.Tree().find(",SLConfigDescrTag=[offset=44,"), std::string::npos) << esds.Tree();
    EXPECT_EQ(esds.ReaderEnd(), w.Size());
}

}  // namespace
