/*
 * Feeds QoS descriptors (tag 0x0C) to the parser and checks how their list of qualifiers is
 * walked: where each one starts, what is recorded for it, and what ends the list. The first test
 * runs a table of bodies on a standalone descriptor and compares findings and properties. The
 * second puts the descriptor inside an ES descriptor, to see that a qualifier with too large a
 * size does not pull in what follows.
 */
#include "sampledesc/QoSDescriptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/QoSQualifier.h"
#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

// A qualifier as ISO/IEC 14496-1 lays it out: tag, expandable size, value.
void Qualifier(test::ByteWriter& w, uint8_t tag, uint32_t value)
{
    // Six bytes in all, one each for tag and size and four for the value, so qualifiers written
    // this way follow each other at 3, 9, 15 and so on.
    test::Descriptor(w, tag, [&] { w.U32(value); });
}

TEST(QoSDescriptor, Qualifiers)
{
    // While this object lives, the "DBG!" findings show up in the results. They mark the offset at
    // which each descriptor or qualifier was read.
    test::DebugFindings debug;
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> body;
        Strings expected;
        // Searched for as a part of the properties. The closing brackets pin the end of the list,
        // so an extra qualifier after it would fail the test.
        const char* recorded;  // after offset, tag and size
    } cases[] = {
        {"predefined", [](test::ByteWriter& w) { w.U8(1); }, {"DBG!.3@0:QoSDescriptor"}, "predefined=1]"},
        {"one qualifier",
         [](test::ByteWriter& w) {
             w.U8(0);
             Qualifier(w, 0x01, 1000);
         },
         {"DBG!.3@0:QoSDescriptor", "DBG!.3@3:QoSQualifier"},
         "predefined=0,mdeq=[qualifier_type=mdeq,QoS_tag=1,max_delay=1000]]"},
        {"every qualifier",
         [](test::ByteWriter& w) {
             w.U8(0);
             // The value equals the tag, so a qualifier recorded under the wrong name would show
             // the wrong number.
             for (uint8_t tag : {0x01, 0x02, 0x03, 0x04, 0x41, 0x42, 0x43})
                 Qualifier(w, tag, tag);
         },
         {"DBG!.3@0:QoSDescriptor", "DBG!.3@3:QoSQualifier", "DBG!.3@9:QoSQualifier", "DBG!.3@15:QoSQualifier",
          "DBG!.3@21:QoSQualifier", "DBG!.3@27:QoSQualifier", "DBG!.3@33:QoSQualifier", "DBG!.3@39:QoSQualifier"},
         "mdeq=[qualifier_type=mdeq,QoS_tag=1,max_delay=1],pmdq=[qualifier_type=pmdq,QoS_tag=2,"
         "preferred_max_delay=2],lprq=[qualifier_type=lprq,QoS_tag=3,loss_prob=3],gloq=[qualifier_type=gloq,"
         "QoS_tag=4,gap_loss=4],masq=[qualifier_type=masq,QoS_tag=65,max_au_size=65],aasq=[qualifier_type=aasq,"
         "QoS_tag=66,avg_au_size=66],marq=[qualifier_type=marq,QoS_tag=67,max_au_rate=67]]"},
        {"unknown qualifier ends the list",
         [](test::ByteWriter& w) {
             w.U8(0);
             Qualifier(w, 0x05, 1);
             // Valid in itself, but without a finding or a property: nothing is read after the
             // unknown tag 0x05.
             Qualifier(w, 0x01, 1);
         },
         {"DBG!.3@0:QoSDescriptor", "qsds.1@-:"},
         "predefined=0]"},
        // A qualifier's size longer than its value: the next one starts
        // where the size says.
        {"qualifier with more bytes",
         [](test::ByteWriter& w) {
             w.U8(0);
             // Size 6 with a value of 4 bytes. The next qualifier starts at 3 + 2 + 6 = 11, not at
             // 9, where the two spare bytes stand.
             test::Descriptor(w, 0x41, [&] { w.U32(7).U16(0xFFFF); });
             Qualifier(w, 0x43, 8);
         },
         {"DBG!.3@0:QoSDescriptor", "DBG!.3@3:QoSQualifier", "DBG!.3@11:QoSQualifier"},
         "predefined=0,masq=[qualifier_type=masq,QoS_tag=65,max_au_size=7],marq=[qualifier_type=marq,QoS_tag=67,"
         "max_au_rate=8]]"},
        // Ten size bytes: the value follows the last of them, and the next
        // qualifier starts where the size says.
        {"qualifier size of ten bytes",
         [](test::ByteWriter& w) {
             // Each size byte carries 7 bits, and its top bit says that another follows. Nine
             // times 0x80 adds only zeros and 0x04 ends the size, so it is 4. The tag is at 3, the
             // size at 4 to 13, the value at 14 to 17 and the next tag at 18.
             w.U8(0).U8(0x01);
             for (int i = 0; i < 9; ++i)
                 w.U8(0x80);
             w.U8(0x04).U32(1);
             Qualifier(w, 0x02, 2);
         },
         {"DBG!.3@0:QoSDescriptor", "DBG!.3@3:QoSQualifier",
          "DESC.2@7:[mdeq] sizeOfInstance is 10 bytes long, more than 9", "DBG!.3@18:QoSQualifier"},
         "predefined=0,mdeq=[qualifier_type=mdeq,QoS_tag=1,max_delay=1],pmdq=[qualifier_type=pmdq,QoS_tag=2,"
         "preferred_max_delay=2]]"},
        // Ten size bytes of a value beyond 64 bits: where the qualifier ends
        // is unknown, and nothing after it is read.
        {"qualifier size beyond 64 bits",
         [](test::ByteWriter& w) {
             // Ten groups of 7 bits make 70 bits, and the leading ones are set, so the size cannot
             // be held in 64. No max_delay is recorded either.
             w.U8(0).U8(0x01);
             for (int i = 0; i < 9; ++i)
                 w.U8(0xFF);
             w.U8(0x04).U32(1);
             Qualifier(w, 0x02, 2);
         },
         {"DBG!.3@0:QoSDescriptor", "DBG!.3@3:QoSQualifier",
          "DESC.2@7:[mdeq] sizeOfInstance is 10 bytes long, more than 9, and its value does not fit 64 bits; the "
          "rest of [QoSDescrTag] is taken as its content"},
         "predefined=0,mdeq=[qualifier_type=mdeq,QoS_tag=1]]"},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::Descriptor(w, 0x0C, [&] { c.body(w); });
        test::ParsedDescriptor d(w);
        EXPECT_EQ(d.Findings(), c.expected) << c.name;
        EXPECT_NE(d.Properties().find(c.recorded), std::string::npos) << c.name << ": " << d.Properties();
    }
}

TEST(QoSDescriptor, QualifiersStayInsideTheDescriptor)
{
    // The qualifier's size claims far more than the descriptor holds; the
    // descriptor after the QoS descriptor is not read as a qualifier.
    test::ByteWriter w;
    test::Descriptor(w, 0x03, [&] {
        test::EsFields(w);
        test::Descriptor(w, 0x0C, [&] {
            w.U8(0);
            // The size claims 4 + 100 = 104 bytes, while the QoS descriptor holds 7: one for
            // predefined and six for the qualifier.
            test::Descriptor(
                w, 0x01, [&] { w.U32(5); }, 1, 100);
        });
        // Tag 0x43 is also that of the 'marq' qualifier, so a reader that ran past the end would
        // take this language descriptor for one.
        test::Descriptor(w, 0x43, [&] { w.Str("eng"); });
    });
    test::ParsedDescriptor d(w);
    EXPECT_NE(d.Properties().find("QoSDescrTag=[offset=5,descriptor_tag=12,expandable_size=7,predefined=0,"
                                  "mdeq=[qualifier_type=mdeq,QoS_tag=1,max_delay=5]],LanguageDescrTag=[offset=14,"),
              std::string::npos)
        << d.Properties();
}

}  // namespace
