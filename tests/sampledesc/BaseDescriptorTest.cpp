/*
 * Tests how descriptors are framed: the tag byte, the variable-length size, the class chosen for a
 * tag, and what happens when sizes are wrong or nesting runs deep. The first tests build
 * descriptors directly on a BitReader; the later ones write a whole esds box, parse it inside an
 * mp4a entry and require the reader to end at the box end, whatever the sizes inside claim.
 * Expected positions and sizes follow from the byte counts of the writing helpers, so a change to
 * a helper shifts the numbers in the tables.
 */
#include "sampledesc/BaseDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/BitReader.h"
#include "sampledesc/ContentClassificationDescriptor.h"
#include "sampledesc/ContentIdentficationDescriptor.h"
#include "sampledesc/DecoderConfigDescriptor.h"
#include "sampledesc/DecoderSpecificInfo.h"
#include "sampledesc/ESDescriptor.h"
#include "sampledesc/ExtensionDescriptor.h"
#include "sampledesc/IPIDescrPointer.h"
#include "sampledesc/IPMPDescrPointer.h"
#include "sampledesc/KeyWordDescriptor.h"
#include "sampledesc/LanguageDescriptor.h"
#include "sampledesc/QoSDescriptor.h"
#include "sampledesc/RatingDescriptor.h"
#include "sampledesc/RegistrationDescriptor.h"
#include "sampledesc/SLConfigDescriptor.h"
#include "sampledesc/SupplContentIdentificationDescriptor.h"
#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

TEST(BaseDescriptor, ReadsTheTagAndTheExpandableSize)
{
    // Each size byte carries 7 bits, and a set high bit means another follows: 0x81 and eight more
    // bytes make 1 << 56. A size that reaches past the data is reported and kept in Size(), while
    // EndByte() is held to the data's end.
    const struct {
        const char* name;
        Bytes bytes;
        // False when no usable size was read, because it was cut off or does not fit 64 bits.
        // Size() is then 0 and EndByte() is the end of the data.
        bool parsed;
        uint64_t size;
        // Counts the size bytes really read: 2 when the field is cut off after two, 10 when it is
        // longer than allowed.
        unsigned sizeFieldLength;
        // Tag, size field and content added up, 1+4+2 = 7 in the four-byte row, unless the data
        // ends first: 1+10+5 = 16 becomes 13 in the first ten-byte row.
        uint64_t endByte;
        Strings expected;
        const char* recordedSize;  // null: not recorded
    } cases[] = {
        {"one size byte", {0x43, 0x03, 'e', 'n', 'g'}, true, 3, 1, 5, {}, "3"},
        {"four size bytes", Bytes{0x43, 0x80, 0x80, 0x80, 0x02, 'e', 'n'}, true, 2, 4, 7, {}, "2"},
        {"five size bytes are read as written", {0x43, 0x80, 0x80, 0x80, 0x80, 0x01, 'e'}, true, 1, 5, 7, {}, "1"},
        {"size of 2^35-1 ends at the data's end",
         {0x43, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0},
         true,
         34359738367u,
         5,
         7,
         {"DESC.2@0:[test] size 34359738367 runs 34359738366 bytes past the end of [XXXX]"},
         "34359738367"},
        {"nine size bytes",
         {0x43, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
         true,
         uint64_t(1) << 56,
         9,
         10,
         {"DESC.2@0:[test] size 72057594037927936 runs 72057594037927936 bytes past the end of [XXXX]"},
         "72057594037927936"},
        // Longer than allowed, but read to its last byte: the size still
        // says where the descriptor ends.
        {"ten size bytes",
         {0x43, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x05, 0, 0},
         true,
         5,
         10,
         13,
         {"DESC.2@4:[test] sizeOfInstance is 10 bytes long, more than 9",
          "DESC.2@0:[test] size 5 runs 3 bytes past the end of [XXXX]"},
         "5"},
        {"ten size bytes of a value beyond 64 bits",
         {0x43, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0},
         false,
         0,
         10,
         13,
         {"DESC.2@4:[test] sizeOfInstance is 10 bytes long, more than 9, and its value does not fit 64 bits; the "
          "rest of [XXXX] is taken as its content"},
         nullptr},
        {"size cut off by the data's end",
         {0x43, 0x80, 0x80},
         false,
         0,
         2,
         3,
         {"BOX .4@3:[XXXX] box ends before the sizeOfInstance field of test"},
         nullptr},
    };
    for (const auto& c : cases) {
        BitReader reader(c.bytes.data(), c.bytes.size());
        // With null passed for the pointers, findings name the container as [XXXX].
        BaseDescriptor descriptor(&reader, "test", nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(descriptor.Parse(), c.parsed) << c.name;
        EXPECT_EQ(descriptor.Tag(), 0x43) << c.name;
        EXPECT_EQ(descriptor.Size(), c.size) << c.name;
        EXPECT_EQ(descriptor.SizeFieldLength(), c.sizeFieldLength) << c.name;
        EXPECT_EQ(descriptor.EndByte(), c.endByte) << c.name;
        EXPECT_EQ(test::RelativeFindings(&descriptor, 0), c.expected) << c.name;
        // Offset and tag are recorded even in the rows where Parse() fails. The tag is recorded in
        // decimal: 0x43 is 67.
        EXPECT_EQ(descriptor.Find("offset").StringValue(), "0") << c.name;
        EXPECT_EQ(descriptor.Find("descriptor_tag").StringValue(), "67") << c.name;
        // Looking up a property that is not there gives one of type BAD. The null rows are the two
        // where Parse() fails, so an unread size must not be recorded as 0.
        if (c.recordedSize)
            EXPECT_EQ(descriptor.Find("expandable_size").StringValue(), c.recordedSize) << c.name;
        else
            EXPECT_EQ(descriptor.Find("expandable_size").Type(), uint32_t(Property::BAD)) << c.name;
    }
}

TEST(BaseDescriptor, FactoryChoosesTheClassByTag)
{
    struct Row {
        // Both ends are included. The rows run from 0x00 to 0xFF without gap or overlap, so all
        // 256 tags are tried.
        unsigned first, last;
        const char* name;  // null: no class
    };
    const Row rows[] = {
        {0x00, 0x02, nullptr},
        {0x03, 0x03, "ESDescrTag"},
        {0x04, 0x04, "DecoderConfigDescrTag"},
        {0x05, 0x05, "DecSpecificInfoTag"},
        {0x06, 0x06, "SLConfigDescrTag"},
        {0x07, 0x07, "ContentIdentDescrTag"},
        {0x08, 0x08, "SupplContentIdentDescrTag"},
        {0x09, 0x09, "IPIDescrPointerTag"},
        {0x0A, 0x0A, "IPMPDescrPointerTag"},
        {0x0B, 0x0B, nullptr},
        {0x0C, 0x0C, "QoSDescrTag"},
        {0x0D, 0x0D, "RegistrationDescrTag"},
        {0x0E, 0x3F, nullptr},
        {0x40, 0x40, "ContentClassificationDescrTag"},
        {0x41, 0x41, "KeyWordDescrTag"},
        {0x42, 0x42, "RatingDescrTag"},
        {0x43, 0x43, "LanguageDescrTag"},
        {0x44, 0x5F, nullptr},
        {0x60, 0xFE, "ExtensionDescrTag"},
        {0xFF, 0xFF, nullptr},
    };
    for (const Row& row : rows) {
        // The counter has to be wider than a byte: a uint8_t would wrap from 0xFF to 0 in the last
        // row and never leave the loop.
        for (unsigned tag = row.first; tag <= row.last; ++tag) {
            const Bytes bytes = {0x00, uint8_t(tag), 0x00};
            BitReader reader(bytes.data(), bytes.size());
            // The tag is the second byte. A factory reading from the start of the data would see
            // 0x00 and return null for every row.
            reader.SetBitPosition(8);
            std::unique_ptr<BaseDescriptor> d(BaseDescriptor::Create(&reader, 2, nullptr, nullptr));
            // Create() only looks at the tag and leaves the position alone, because the descriptor
            // reads the tag itself when it is parsed.
            EXPECT_EQ(reader.BitPosition(), 8u) << tag;
            if (!row.name) {
                EXPECT_EQ(d, nullptr) << tag;
                continue;
            }
            ASSERT_NE(d, nullptr) << tag;
            EXPECT_EQ(d->Name(), row.name) << tag;
            EXPECT_STREQ(d->XmlNodeName(), "descriptor");
        }
    }
    // Nothing left to read: no descriptor.
    const Bytes one = {0x03};
    // 0x03 is a tag that has a class, so the null result comes from the position at the end of the
    // data, not from the tag.
    BitReader reader(one.data(), one.size());
    reader.SetBitPosition(8);
    EXPECT_EQ(BaseDescriptor::Create(&reader, 2, nullptr, nullptr), nullptr);
}

template <class T> BaseDescriptor* Construct(BitReader* reader)
{
    // A constructor's address cannot be taken, so this wrapper gives the table one plain function
    // pointer per class. The caller owns the new object.
    return new T(reader, nullptr, nullptr, 2, nullptr);
}

TEST(BaseDescriptor, EachClassTestsItsOwnTag)
{
    // The factory chooses the class by the tag, so only a class built
    // directly can meet a tag that is not its own (here 0x01).
    const struct {
        BaseDescriptor* (*construct)(BitReader*);
        // The leading findings, in order. Where a class tests a range as well as its own tag, the
        // range comes first, such as 0x7 to 0x8 and then 0x7.
        Strings expected;
    } cases[] = {
        {&Construct<ESDescriptor>, {"DESC.1@0:expected=0x3[EsDescrTag]"}},
        {&Construct<DecoderConfigDescriptor>, {"DESC.1@0:expected=0x4[DecoderConfigDescrTag]"}},
        {&Construct<DecoderSpecificInfo>, {"DESC.1@0:expected=0x5[DecSpecificInfoTag]"}},
        {&Construct<SLConfigDescriptor>, {"DESC.1@0:expected 0x6[SLConfigDescrTag]"}},
        {&Construct<ContentIdentficationDescriptor>,
         {"DESC.1@0:expected range is 0x7 to 0x8", "DESC.1@0:expected 0x7[ContentIdentDescrTag]"}},
        {&Construct<SupplContentIdentificationDescriptor>,
         {"DESC.1@0:expected range is 0x7 to 0x8", "DESC.1@0:expected 0x8[SupplContentIdentDescrTag]"}},
        {&Construct<IPIDescrPointer>, {"DESC.1@0:expected 0x9[IPIDescrPointerTag)]"}},
        {&Construct<IPMPDescrPointer>, {"DESC.1@0:expected 0xa[IPMPDescrPointerTag]"}},
        {&Construct<QoSDescriptor>, {"DESC.1@0:expected 0xc[QoSDescrTag]"}},
        {&Construct<RegistrationDescriptor>, {"DESC.1@0:expected 0xd[RegistrationDescrTag]"}},
        {&Construct<ContentClassificationDescriptor>,
         {"DESC.1@0:expected range is 0x40 to 0x5f", "DESC.1@0:expected 0x40[ContentClassificationDescrTag]"}},
        {&Construct<KeyWordDescriptor>,
         {"DESC.1@0:expected range is 0x40 to 0x5f", "DESC.1@0:expected 0x41[KeyWordDescrTag]"}},
        {&Construct<RatingDescriptor>,
         {"DESC.1@0:expected range is 0x40 to 0x5f", "DESC.1@0:expected 0x42[RatingDescrTag]"}},
        {&Construct<LanguageDescriptor>, {"DESC.1@0:expected 0x43[LanguageDescrTag]"}},
        {&Construct<ExtensionDescriptor>, {"DESC.1@0:expected range is 0x60 to 0xfe"}},
    };
    for (const auto& c : cases) {
        // Tag 0x01 with a size of 0: the fields a class expects are absent, which may add findings
        // after the ones listed.
        const Bytes bytes = {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        BitReader reader(bytes.data(), bytes.size());
        std::unique_ptr<BaseDescriptor> d(c.construct(&reader));
        // GoogleTest allows one capture of stdout at a time, so each round has to end its own,
        // even though the text is dropped.
        testing::internal::CaptureStdout();
        d->Parse();
        testing::internal::GetCapturedStdout();
        const Strings all = test::RelativeFindings(d.get(), 0);
        // Compares only as many findings as the row lists. The minimum keeps the end iterator in
        // range when fewer were reported; the comparison then fails instead of reading past the
        // vector.
        const Strings first(all.begin(), all.begin() + std::min(all.size(), c.expected.size()));
        EXPECT_EQ(first, c.expected) << d->Name();
    }
}

// The ES descriptor of test::EsDescriptor with something planted in it.
test::ByteWriter EsdsWith(const std::function<void(test::ByteWriter&)>& inside, int64_t esSizeAdjust = 0)
{
    test::ByteWriter w;
    // The full box header takes 12 bytes, so the ES descriptor starts at 12. Its tag, size and 3
    // bytes of fields put the first byte from inside() at 17. The adjustment changes only the size
    // that the ES descriptor claims, not its content.
    w.FullBox("esds", 0, 0, [&] {
        test::Descriptor(
            w, 0x03,
            [&] {
                test::EsFields(w);
                inside(w);
            },
            1, esSizeAdjust);
    });
    return w;
}

void ValidDecoderConfig(test::ByteWriter& w, int64_t sizeAdjust = 0)
{
    // 19 bytes in all: tag and size, 13 bytes of fields and a 4-byte descriptor holding the AAC
    // config. Written first, it covers bytes 17 to 35, and what follows starts at 36.
    test::Descriptor(
        w, 0x04,
        [&] {
            test::DecoderConfigFields(w);
            test::Descriptor(w, 0x05, [&] { test::AacConfig(w, 2, 3, 2); });
        },
        1, sizeAdjust);
}

void PredefinedSLConfig(test::ByteWriter& w)
{
    // 3 bytes in all, a length that the overrun figures below depend on.
    test::Descriptor(w, 0x06, [&] { w.U8(2); });
}

TEST(BaseDescriptor, SizesNeverReachPastWhatHoldsThem)
{
    const struct {
        const char* name;
        test::ByteWriter bytes;
        Strings expected;
    } cases[] = {
        {"ES descriptor longer than the box",
         EsdsWith(
             [](test::ByteWriter& w) {
                 // The ES content is 3+19+3 = 25 bytes, claimed as 125. Reading is held to the box
                 // end and both nested descriptors are still found, so the overrun is the only
                 // finding.
                 ValidDecoderConfig(w);
                 PredefinedSLConfig(w);
             },
             100),
         {"DESC.2@12:[ESDescrTag] size 125 runs 100 bytes past the end of [esds]"}},
        // The decoder configuration then takes in the SL configuration. The
        // box lists the findings of the tree in pre-order.
        {"decoder configuration longer than the ES descriptor",
         EsdsWith([](test::ByteWriter& w) {
             // The claim is 17+50 = 67 bytes. Only the 3 bytes of the SL configuration follow, so
             // 47 are past the end. Those 3 bytes now count as an unknown descriptor of the
             // decoder configuration, and the ES descriptor is left without an SL configuration.
             ValidDecoderConfig(w, 50);
             PredefinedSLConfig(w);
         }),
         {"esds.8@12:found 0 slConfigDescriptors",
          "esds.6@12:", "DESC.2@17:[DecoderConfigDescrTag] size 67 runs 47 bytes past the end of [ESDescrTag]",
          "dcds.7@17:found 1 unknown descriptors"}},
        // The box ends inside maxBitrate: nothing of the next box is read.
        {"box ends inside a field",
         EsdsWith([](test::ByteWriter& w) {
             // 7 bytes of content are written and 37 claimed. The first 5 end at byte 24, where
             // maxBitrate starts and finds only two bytes.
             test::Descriptor(
                 w, 0x04, [&] { w.U8(0x40).U8(0x15).U24(6144).U16(0xFFFF); }, 1, 30);
         }),
         {"esds.8@12:found 0 slConfigDescriptors",
          "esds.6@12:", "DESC.2@17:[DecoderConfigDescrTag] size 37 runs 30 bytes past the end of [ESDescrTag]",
          "BOX .4@24:[esds] box ends before the maxBitrate field of DecoderConfigDescrTag",
          "dcds.6@17:found 0 decoderSpecificInfoDescriptors"}},
    };
    for (const auto& c : cases) {
        test::ParsedDescriptorBox esds(c.bytes, "mp4a", 2);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        EXPECT_EQ(esds.ReaderEnd(), c.bytes.Size()) << c.name;
        // 4294967295 is 2^32-1, a 32-bit field of all ones. The last case holds just half of such
        // a field, and a field cut short must not be recorded as if it were whole.
        EXPECT_EQ(esds.Tree().find("4294967295"), std::string::npos) << c.name << ": " << esds.Tree();
    }
}

TEST(BaseDescriptor, NestedTagsWithoutClassAreSkippedBySize)
{
    const struct {
        const char* name;
        test::ByteWriter bytes;
        Strings expected;
    } cases[] = {
        {"between the decoder and SL configurations",
         EsdsWith([](test::ByteWriter& w) {
             ValidDecoderConfig(w);
             // 1+1+3 = 5 bytes are skipped from byte 36, so the next tag is read at 41.
             test::Descriptor(w, 0x0B, [&] { w.U24(0x0B0B0B); });
             PredefinedSLConfig(w);
         }),
         {"DESC.1@36:tag 0xb has no descriptor class; 5 bytes skipped", "esds.6@12:found 1 unknown descriptors",
          "esds.6@12:"}},
        {"with a size past the ES descriptor's end",
         EsdsWith([](test::ByteWriter& w) {
             ValidDecoderConfig(w);
             PredefinedSLConfig(w);
             // The size claims 41 bytes where one is left. The skip is held to the end of the ES
             // descriptor: 3 bytes, from 39 to 42.
             test::Descriptor(
                 w, 0x20, [&] { w.U8(0); }, 1, 40);
         }),
         {"DESC.1@39:tag 0x20 has no descriptor class; 3 bytes skipped", "esds.6@12:found 1 unknown descriptors",
          "esds.6@12:"}},
        {"inside the decoder configuration",
         EsdsWith([](test::ByteWriter& w) {
             test::Descriptor(w, 0x04, [&] {
                 test::DecoderConfigFields(w);
                 // Even with no content the descriptor takes 2 bytes. The skip goes from 32 to 34,
                 // where the 0x05 descriptor is then read, so no finding calls it missing.
                 test::Descriptor(w, 0x3F, [] {});
                 test::Descriptor(w, 0x05, [&] { test::AacConfig(w, 2, 3, 2); });
             });
             PredefinedSLConfig(w);
         }),
         {"DESC.1@32:tag 0x3f has no descriptor class; 2 bytes skipped", "dcds.7@17:found 1 unknown descriptors"}},
        // Skipped by the value of its ten-byte size field.
        {"with a size field of ten bytes",
         EsdsWith([](test::ByteWriter& w) {
             ValidDecoderConfig(w);
             // 1+10+3 = 14 bytes are skipped. The long size field is reported at 36+4 = 40, as far
             // from the tag as in the ten-byte rows of the size test.
             test::Descriptor(
                 w, 0x0B, [&] { w.U24(0x0B0B0B); }, 10);
             PredefinedSLConfig(w);
         }),
         {"DESC.2@40:[tag 0xb] sizeOfInstance is 10 bytes long, more than 9",
          "DESC.1@36:tag 0xb has no descriptor class; 14 bytes skipped", "esds.6@12:found 1 unknown descriptors",
          "esds.6@12:"}},
    };
    for (const auto& c : cases) {
        test::ParsedDescriptorBox esds(c.bytes, "mp4a", 2);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        EXPECT_EQ(esds.ReaderEnd(), c.bytes.Size()) << c.name;
    }
    // The SL configuration after the skipped descriptor is still read.
    test::ParsedDescriptorBox esds(cases[0].bytes, "mp4a", 2);
    // It starts at 36+5 = 41 in the box, and recorded offsets are 8 greater than box positions,
    // which gives 49.
    EXPECT_NE(esds.Tree().find("SLConfigDescrTag=[offset=49,"), std::string::npos) << esds.Tree();
}

TEST(BaseDescriptor, NestingIsBounded)
{
    // ES descriptors nested in each other far deeper than any stream does.
    for (const int depth : {BaseDescriptor::MAX_NESTING - 1, BaseDescriptor::MAX_NESTING, 5000}) {
        test::ByteWriter w;
        // A lambda cannot name itself, so it goes through a std::function captured by reference,
        // which stays alive for as long as the box is being written.
        std::function<void(int)> nest = [&](int level) {
            // A level takes 1+4+3 = 8 bytes, so 5000 levels make 40000, more than the 16383 that
            // two size bytes can express. Four bytes at each level fit every depth tried.
            test::Descriptor(
                w, 0x03,
                [&] {
                    test::EsFields(w);
                    // Levels count from 0, so exactly depth descriptors are written.
                    if (level + 1 < depth)
                        nest(level + 1);
                },
                4);
        };
        w.FullBox("esds", 0, 0, [&] { nest(0); });
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        EXPECT_TRUE(esds.Parsed()) << depth;
        // Descriptors left unopened below the limit still have to be passed over up to the box
        // end.
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << depth;
        int tooDeep = 0;
        for (const std::string& f : esds.Findings()) {
            // Searching backwards from position 0 is a test for the prefix. Other findings about
            // these nested descriptors are not checked here.
            if (f.rfind("FILE.5@", 0) == 0) {
                ++tooDeep;
                // Taking the text from the colon on leaves the byte position out of the
                // comparison.
                EXPECT_EQ(f.substr(f.find(':')),
                          ":[esds] box, descriptors nested more than 16 deep; the descriptors inside ESDescrTag "
                          "are skipped");
            }
        }
        // The limit itself is allowed: 15 and 16 levels give no such finding. 5000 levels give
        // just one, because nothing below the limit is opened to report it again.
        EXPECT_EQ(tooDeep, depth > BaseDescriptor::MAX_NESTING ? 1 : 0) << depth;
    }
}

}  // namespace
