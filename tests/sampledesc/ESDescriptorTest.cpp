/*
 * Checks which fields and nested descriptors an ES descriptor accepts, and how it reports content
 * that runs past its declared size. Each table case has one writer for the fields and one for the
 * nested descriptors; the loop wraps both in a tag 3 descriptor inside an esds box, parses it and
 * compares the findings and the reader's end. Two helpers write the usual nested pair, which the
 * cases repeat, reorder or leave out. The last test compares the recorded field values.
 */
#include "sampledesc/ESDescriptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;
using Writer = std::function<void(test::ByteWriter&)>;

// Writes 19 bytes: tag and size, 13 bytes of fields, and four bytes of decoder specific
// information. The offsets and sizes expected below depend on this length.
void DecoderConfig(test::ByteWriter& w)
{
    test::Descriptor(w, 0x04, [&] {
        test::DecoderConfigFields(w);
        test::Descriptor(w, 0x05, [&] { test::AacConfig(w, 2, 3, 2); });
    });
}

// Writes three bytes; the one content byte is the predefined value 2.
void SLConfig(test::ByteWriter& w)
{
    test::Descriptor(w, 0x06, [&] { w.U8(2); });
}

// The ES descriptor sits at byte 12 of the box; its findings carry that offset.
TEST(ESDescriptor, Rules)
{
    // One descriptor of each kind is the set that passes without findings.
    const Writer both = [](test::ByteWriter& w) {
        DecoderConfig(w);
        SLConfig(w);
    };
    const struct {
        const char* name;
        Writer fields;
        Writer nested;
        // A wrong set of nested descriptors gives two findings: the first names a kind and its
        // count, the second is esds.6. With nothing nested, only the decoder configurations are
        // named.
        Strings expected;
        // Added to the size written for the ES descriptor, while its content stays whole. With -1
        // and the usual pair, 25 bytes of content from offset 14 get the size 24: the descriptor
        // ends at 38, but its content runs to 39.
        int64_t sizeAdjust;
    } cases[] = {
        {"valid", [](test::ByteWriter& w) { test::EsFields(w); }, both, {}, 0},
        {"ES_ID and priority",
         [](test::ByteWriter& w) { test::EsFields(w, 1, 0, 0, 0, 3); },
         both,
         {"esds.1@12:", "esds.5@12:"},
         0},
        {"stream dependence", [](test::ByteWriter& w) { test::EsFields(w, 0, 1); }, both, {"esds.2@12:"}, 0},
        {"URL", [](test::ByteWriter& w) { test::EsFields(w, 0, 0, 1); }, both, {"esds.3@12:"}, 0},
        {"OCR stream", [](test::ByteWriter& w) { test::EsFields(w, 0, 0, 0, 1); }, both, {"esds.4@12:"}, 0},
        {"SL configuration first",
         [](test::ByteWriter& w) { test::EsFields(w); },
         [](test::ByteWriter& w) {
             // The order of the two is not judged, so the swapped pair gives no findings.
             SLConfig(w);
             DecoderConfig(w);
         },
         {},
         0},
        {"decoder configuration only",
         [](test::ByteWriter& w) { test::EsFields(w); },
         DecoderConfig,
         {"esds.8@12:found 0 slConfigDescriptors", "esds.6@12:"},
         0},
        {"nothing nested",
         [](test::ByteWriter& w) { test::EsFields(w); },
         [](test::ByteWriter&) {},
         {"esds.7@12:found 0 decoderConfigDescriptors", "esds.6@12:"},
         0},
        {"two decoder configurations",
         [](test::ByteWriter& w) { test::EsFields(w); },
         [&](test::ByteWriter& w) {
             DecoderConfig(w);
             both(w);
         },
         {"esds.7@12:found 2 decoderConfigDescriptors", "esds.6@12:"},
         0},
        {"two SL configurations",
         [](test::ByteWriter& w) { test::EsFields(w); },
         [&](test::ByteWriter& w) {
             both(w);
             SLConfig(w);
         },
         {"esds.8@12:found 2 slConfigDescriptors", "esds.6@12:"},
         0},
        {"language descriptor",
         [](test::ByteWriter& w) { test::EsFields(w); },
         [&](test::ByteWriter& w) {
             both(w);
             // Tag 0x43 is neither of the two expected kinds and is counted as unknown.
             test::Descriptor(w, 0x43, [&] { w.Str("eng"); });
         },
         {"esds.6@12:found 1 unknown descriptors", "esds.6@12:"},
         0},
        // The descriptor's size ends inside its own fields: they are read on,
        // and the reader goes back to where the size says it ends. The box
        // then steps over the byte left.
        {"fields longer than the descriptor",
         [](test::ByteWriter& w) { test::EsFields(w); },
         [](test::ByteWriter&) {},
         {"esds.7@12:found 0 decoderConfigDescriptors", "esds.6@12:",
          "esds.9@17:the content of [ESDescrTag] runs 1 bytes past its size; reading goes on at its end",
          "DESC.2@0: bytes skipped 1"},
         -1},
        // A nested descriptor whose content runs past the ES descriptor's end
        // is left to the ES descriptor's own end test, which says which way
        // it is off; the nested end test does not count bytes backwards.
        {"SL configuration cut by the ES descriptor's end",
         [](test::ByteWriter& w) { test::EsFields(w); },
         both,
         {"esds.9@39:the content of [ESDescrTag] runs 1 bytes past its size; reading goes on at its end",
          "DESC.2@36:[SLConfigDescrTag] size 1 runs 1 bytes past the end of [ESDescrTag]",
          "DESC.2@0: bytes skipped 1"},
         -1},
        {"decoder specific information cut by the ES descriptor's end",
         [](test::ByteWriter& w) { test::EsFields(w); },
         [](test::ByteWriter& w) {
             // With the decoder configuration last, the cut goes through two levels. It starts at
             // 20 and reaches 39, one byte past the ES descriptor's end at 38; the information
             // inside it starts at 35 and reaches 39 too. Each is reported against the descriptor
             // around it.
             SLConfig(w);
             DecoderConfig(w);
         },
         {"esds.9@39:the content of [ESDescrTag] runs 1 bytes past its size; reading goes on at its end",
          "DESC.2@20:[DecoderConfigDescrTag] size 17 runs 1 bytes past the end of [ESDescrTag]",
          "DESC.2@35:[DecSpecificInfoTag] size 2 runs 1 bytes past the end of [DecoderConfigDescrTag]",
          "DESC.2@0: bytes skipped 1"},
         -1},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        w.FullBox("esds", 0, 0, [&] {
            test::Descriptor(
                w, 0x03,
                [&] {
                    c.fields(w);
                    c.nested(w);
                },
                1, c.sizeAdjust);
        });
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        // This also holds for the shortened descriptors, where the box steps over the last byte.
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << c.name;
    }
}

TEST(ESDescriptor, RecordsItsFields)
{
    test::ByteWriter w;
    w.FullBox("esds", 0, 0, [&] {
        test::Descriptor(w, 0x03, [&] {
            test::EsFields(w, 0x1234, 1, 0, 1, 17);
            DecoderConfig(w);
            SLConfig(w);
        });
    });
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    // 0x1234 is recorded in decimal, as 4660. The tree is cut before the decoder configuration to
    // compare the ES fields alone; if that name were missing, find would return npos and the whole
    // tree would be compared.
    EXPECT_EQ(esds.Tree().substr(0, esds.Tree().find(",DecoderConfigDescrTag")),
              "ESDescrTag=[offset=20,descriptor_tag=3,expandable_size=25,ES_ID=4660,stream_depend_flag=1,url_flag=0,"
              "ocr_stream_flag=1,stream_priority=17");
}

}  // namespace
