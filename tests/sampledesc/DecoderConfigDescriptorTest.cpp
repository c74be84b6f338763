/*
 * Writes 'esds' boxes with a decoder configuration inside the ES descriptor, parses them and
 * checks the findings, the recorded tree and where the reader ends. The rules table varies the
 * fixed fields and the nested descriptors separately, and an SL configuration after them shows
 * whether reading resumed at the right byte. Two further tests cover the byte positions under
 * 4-byte sizes and the recorded values.
 */
#include "sampledesc/DecoderConfigDescriptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;
using Writer = std::function<void(test::ByteWriter&)>;

// Takes 4 bytes: tag, size and a 2-byte AAC configuration. A decoder configuration is expected to
// hold exactly one of these; 0 and 2 are both reported.
void SpecificInfo(test::ByteWriter& w)
{
    test::Descriptor(w, 0x05, [&] { test::AacConfig(w, 2, 3, 2); });
}

// The decoder configuration sits at byte 17 of the box, its fields from 19.
TEST(DecoderConfigDescriptor, Rules)
{
    const Writer audio = [](test::ByteWriter& w) { test::DecoderConfigFields(w); };
    const struct {
        const char* name;
        Writer fields;
        Writer nested;
        Strings expected;
    } cases[] = {
        {"valid", audio, SpecificInfo, {}},
        {"visual object type",
         [](test::ByteWriter& w) { test::DecoderConfigFields(w, 0x67); },
         SpecificInfo,
         {"dcds.1@19:"}},
        {"visual stream",
         [](test::ByteWriter& w) { test::DecoderConfigFields(w, 0x40, 4); },
         SpecificInfo,
         {"dcds.2@20:"}},
        {"upstream",
         [](test::ByteWriter& w) { test::DecoderConfigFields(w, 0x40, 5, 1); },
         SpecificInfo,
         {"dcds.3@20:"}},
        {"reserved bit",
         [](test::ByteWriter& w) { test::DecoderConfigFields(w, 0x40, 5, 0, 0); },
         SpecificInfo,
         {"dcds.4@20:"}},
        {"no specific information",
         audio,
         [](test::ByteWriter&) {},
         {"dcds.6@17:found 0 decoderSpecificInfoDescriptors"}},
        {"two specific informations",
         audio,
         [](test::ByteWriter& w) {
             SpecificInfo(w);
             SpecificInfo(w);
         },
         {"dcds.6@17:found 2 decoderSpecificInfoDescriptors"}},
        {"an SL configuration inside",
         audio,
         [](test::ByteWriter& w) {
             SpecificInfo(w);
             test::Descriptor(w, 0x06, [&] { w.U8(2); });
         },
         {"dcds.7@17:found 1 unknown descriptors"}},
        // A language descriptor of size 0 still reads its 3-byte code, past
        // the decoder configuration's end: the reader goes back there.
        {"nested fields past the end",
         audio,
         [](test::ByteWriter& w) {
             SpecificInfo(w);
             // The fixed fields fill bytes 19 to 31 and the specific information 32 to 35. This
             // empty descriptor ends at 38, but its 3-byte code is read up to 41, which gives 38 -
             // 41 = -3.
             test::Descriptor(w, 0x43, [] {});
         },
         {"dcds.7@17:found 1 unknown descriptors", "dcds.5@41:skipped -3 bytes", "lads.1@-:"}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        w.FullBox("esds", 0, 0, [&] {
            test::Descriptor(w, 0x03, [&] {
                test::EsFields(w);
                test::Descriptor(w, 0x04, [&] {
                    c.fields(w);
                    c.nested(w);
                });
                // Here the SL configuration follows the decoder configuration as a sibling, where
                // it belongs. The same descriptor nested one level deeper counts as unknown.
                test::Descriptor(w, 0x06, [&] { w.U8(2); });
            });
        });
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << c.name;
        // Whatever happened inside, the SL configuration is read.
        EXPECT_NE(esds.Tree().find("SLConfigDescrTag=[offset="), std::string::npos) << c.name;
    }
}

TEST(DecoderConfigDescriptor, FieldFindingsCarryTheFieldsByte)
{
    // With 4-byte sizes the fields start 3 bytes later than with 1-byte ones.
    test::ByteWriter w;
    w.FullBox("esds", 0, 0, [&] {
        test::Descriptor(
            w, 0x03,
            [&] {
                test::EsFields(w);
                test::Descriptor(
                    w, 0x04,
                    [&] {
                        test::DecoderConfigFields(w, 0x41, 4);
                        test::Descriptor(
                            w, 0x05, [&] { test::AacConfig(w, 2, 3, 2); }, 4);
                    },
                    4);
                test::Descriptor(
                    w, 0x06, [&] { w.U8(2); }, 4);
            },
            4);
    });
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    // Both enclosing descriptors, ES and decoder configuration, have a size field 3 bytes longer,
    // so the object type moves from 19 to 19 + 3 + 3 = 25 and the stream type to 26.
    EXPECT_EQ(esds.Findings(), (Strings{"dcds.1@25:", "dcds.2@26:"}));
}

TEST(DecoderConfigDescriptor, RecordsItsFields)
{
    test::ByteWriter w;
    test::WriteEsds(w, [&] { test::AacConfig(w, 2, 3, 2); });
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    const std::string tree = esds.Tree();
    const size_t at = tree.find("DecoderConfigDescrTag=");
    // The text is cut before the nested specific information, so only this descriptor's own fields
    // are compared. Its size of 17 is 13 bytes of fixed fields plus the 4 nested bytes.
    EXPECT_EQ(tree.substr(at, tree.find(",DecSpecificInfoTag") - at),
              "DecoderConfigDescrTag=[offset=25,descriptor_tag=4,expandable_size=17,object_type_indication=64,"
              "stream_type=5,upstream=0,reserved=1,buffer_size_db=6144,max_bitrate=128000,avg_bitrate=128000");
}

}  // namespace
