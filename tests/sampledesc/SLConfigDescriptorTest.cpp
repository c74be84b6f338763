/*
 * Checks how the SL configuration inside an 'esds' box is read and judged: the predefined forms,
 * the custom form with its bit-length limits, and start time stamps that are very wide or cut off.
 * EsdsWithSL wraps a body in the descriptors around it, and WriteCustom writes the fixed part of a
 * custom body from a Custom struct. The tests parse the box, compare the findings, look for the
 * recorded properties through RecordedSL and check that the reader stops at the end of the box.
 */
#include "sampledesc/SLConfigDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

// The fields of a custom SL configuration (predefined 0), in file order.
struct Custom {
    unsigned flags = 0x24;  // useRandomAccessPointFlag and useTimeStampsFlag
    uint32_t timeStampResolution = 90000;
    uint32_t ocrResolution = 0;
    unsigned timeStampLength = 32;
    unsigned ocrLength = 0;
    unsigned auLength = 0;
    unsigned instantBitrateLength = 0;
    unsigned degradationPriorityLength = 0;
    unsigned auSeqNumLength = 0;
    unsigned packetSeqNumLength = 0;
    unsigned reserved = 3;
};

void WriteCustom(test::ByteWriter& w, const Custom& c)
{
    w.U8(0).U8(c.flags).U32(c.timeStampResolution).U32(c.ocrResolution);
    w.U8(c.timeStampLength).U8(c.ocrLength).U8(c.auLength).U8(c.instantBitrateLength);
    // These four fields share two bytes: 4 + 5 + 5 + 2 = 16 bits, so the writer is back on a byte
    // boundary afterwards.
    w.Bits(c.degradationPriorityLength, 4).Bits(c.auSeqNumLength, 5).Bits(c.packetSeqNumLength, 5);
    w.Bits(c.reserved, 2);
}

// An ES descriptor with the AAC decoder configuration and the given SL
// configuration, which starts at byte 36 of the box (its body at 38).
test::ByteWriter EsdsWithSL(const std::function<void(test::ByteWriter&)>& body)
{
    // Byte 36 comes from 12 bytes of box header with version and flags, 2 + 3 for the ES
    // descriptor, 2 + 13 for the decoder configuration and 2 + 2 for the AAC configuration.
    test::ByteWriter w;
    w.FullBox("esds", 0, 0, [&] {
        test::Descriptor(w, 0x03, [&] {
            test::EsFields(w);
            test::Descriptor(w, 0x04, [&] {
                test::DecoderConfigFields(w);
                test::Descriptor(w, 0x05, [&] { test::AacConfig(w, 2, 3, 2); });
            });
            test::Descriptor(w, 0x06, [&] { body(w); });
        });
    });
    return w;
}

// Starts at the SL configuration, so that a match cannot come from another descriptor. Without one
// the whole tree is returned, which then shows in the failure message.
std::string RecordedSL(const test::ParsedDescriptorBox& esds)
{
    const std::string tree = esds.Tree();
    const size_t at = tree.find("SLConfigDescrTag=[");
    return at == std::string::npos ? tree : tree.substr(at);
}

TEST(SLConfigDescriptor, Rules)
{
    using Writer = std::function<void(test::ByteWriter&)>;
    auto custom = [](std::function<void(Custom&)> change) -> Writer {
        // The change is captured by value because the returned writer is run later, in the loop,
        // when the parameter is long gone.
        return [change](test::ByteWriter& w) {
            Custom c;
            change(c);
            WriteCustom(w, c);
        };
    };
    const struct {
        const char* name;
        Writer body;
        // A predefined value other than 2 gives slds.1. The length limits are inclusive: 64 bits
        // for time stamps and OCR, 32 for the AU length and 16 for the two sequence numbers, so
        // each case stands one above its limit.
        Strings expected;
        const char* recorded;  // the SL configuration's properties after the header
    } cases[] = {
        {"predefined 2", [](test::ByteWriter& w) { w.U8(2); }, {}, "predefined=2,default_use_timestamps_flag=1]]"},
        {"predefined 1 reads two 32-bit start time stamps",
         [](test::ByteWriter& w) { w.U8(1).U32(7).U32(9); },
         {"slds.1@-:"},
         "predefined=1,default_timestamp_resolution=1000,default_timestamp_length=32,start_decode_timestamp=7,"
         "start_composition_timestamp=9]]"},
        {"predefined 3 reads nothing more", [](test::ByteWriter& w) { w.U8(3); }, {"slds.1@-:"}, "predefined=3]]"},
        {"custom",
         custom([](Custom&) {}),
         {"slds.1@-:"},
         "predefined=0,use_access_unit_start_flag=0,use_access_unit_end_flag=0,random_access_point_flag=1,"
         "has_random_access_units_only_flag=0,ruse_padding_flag=0,use_timestamps_flag=1,duration_flag=0,"
         "timestamp_resolution=90000,ocr_resolution=0,timestamp_length=32,OCR_length=0,AU_length=0,"
         "instant_bitrate_length=0,degradation_priority_length=0,AU_seq_num_length=0,packet_seq_num_length=0,"
         "bits_reserved=3]]"},
        {"time stamps of 65 bits",
         custom([](Custom& c) { c.timeStampLength = 65; }),
         {"slds.1@-:", "slds.2@-:"},
         "timestamp_length=65,"},
        {"OCR of 65 bits", custom([](Custom& c) { c.ocrLength = 65; }), {"slds.1@-:", "slds.3@-:"}, "OCR_length=65,"},
        {"AU length of 33 bits",
         custom([](Custom& c) { c.auLength = 33; }),
         {"slds.1@-:", "slds.4@-:"},
         "AU_length=33,"},
        {"AU sequence number of 17 bits",
         custom([](Custom& c) { c.auSeqNumLength = 17; }),
         {"slds.1@-:", "slds.5@-:"},
         "AU_seq_num_length=17,"},
        {"packet sequence number of 17 bits",
         custom([](Custom& c) { c.packetSeqNumLength = 17; }),
         {"slds.1@-:", "slds.6@-:"},
         "packet_seq_num_length=17,"},
        {"reserved bits", custom([](Custom& c) { c.reserved = 0; }), {"slds.1@-:", "slds.7@-:"}, "bits_reserved=0]]"},
        {"durations",
         [](test::ByteWriter& w) {
             Custom c;
             // Sets the duration flag beside the default ones, which makes three more fields
             // follow: a 32-bit time scale and two 16-bit durations.
             c.flags |= 0x01;
             WriteCustom(w, c);
             w.U32(48000).U16(1024).U16(1024);
         },
         {"slds.1@-:"},
         "bits_reserved=3,timescale=48000,access_unit_duration=1024,composition_unit_duration=1024]]"},
        {"two bytes more than the fields",
         [](test::ByteWriter& w) { w.U8(2).U16(0); },
         {"slds.8@39:skipped 2 bytes"},
         "predefined=2,default_use_timestamps_flag=1]]"},
    };
    for (const auto& c : cases) {
        const test::ByteWriter w = EsdsWithSL(c.body);
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        EXPECT_NE(RecordedSL(esds).find(c.recorded), std::string::npos) << c.name << ": " << RecordedSL(esds);
        // Holds for the case with two spare bytes as well: they are reported from byte 39, right
        // after the predefined byte, and skipped.
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << c.name;
    }
}

TEST(SLConfigDescriptor, TimeStampsWiderThan64BitsAreReadWhole)
{
    // timeStampLength is an 8-bit field: a start time stamp may be up to 255
    // bits long. Both are read in full, their low 64 bits kept, and the
    // descriptor ends where its size says.
    for (const unsigned bits : {64u, 65u, 200u, 255u}) {
        const test::ByteWriter w = EsdsWithSL([&](test::ByteWriter& w) {
            Custom c;
            // With the flag clear, two start stamps of timeStampLength bits each follow the fixed
            // fields.
            c.flags = 0x00;  // no useTimeStampsFlag: the start stamps follow
            c.timeStampLength = bits;
            WriteCustom(w, c);
            // The bits above the low 64, written in pieces the writer takes.
            auto high = [&](uint64_t fill) {
                // For 200 bits, 136 are left above the low 64 and go out as 64, 64 and 8. For 64
                // bits the loop does not run.
                for (unsigned left = bits - 64; left > 0; left -= std::min(left, 64u))
                    w.Bits(fill, std::min(left, 64u));
            };
            high(0);
            w.Bits(0x0123456789ABCDEFu, 64);
            // Ones here, zeros in the first stamp: if high bits got into the kept value, or the
            // second stamp were read from the wrong bit, the expected numbers would not come out.
            high(~uint64_t(0));
            // Two stamps of 65 bits make 130, so the last byte is padded to end the descriptor on
            // a whole byte.
            w.Bits(0xFEDCBA9876543210u, 64).Align();
        });
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        Strings expected = {"slds.1@-:"};
        // 64 bits are still allowed; the finding starts at 65.
        if (bits > 64)
            expected.push_back("slds.2@-:");
        EXPECT_EQ(esds.Findings(), expected) << bits;
        EXPECT_NE(RecordedSL(esds).find("start_decode_timestamp=81985529216486895,"
                                        "start_composition_timestamp=18364758544493064720]]"),
                  std::string::npos)
            << bits << ": " << RecordedSL(esds);
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << bits;
    }
}

TEST(SLConfigDescriptor, TimeStampsCutOffByTheBoxEnd)
{
    // Predefined 1 announces two 32-bit stamps that the box does not hold:
    // nothing after the box is read for them.
    const test::ByteWriter w = EsdsWithSL([](test::ByteWriter& w) { w.U8(1).U16(0); });
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    // The first stamp would start at byte 39 and needs 4 bytes, but 2 are left. One finding stands
    // for both stamps, and both are recorded as 0.
    EXPECT_EQ(esds.Findings(),
              (Strings{"slds.1@-:",
                       "BOX .4@39:[esds] box ends before the startDecodingTimeStamp field of SLConfigDescrTag"}));
    EXPECT_EQ(esds.ReaderEnd(), w.Size());
    EXPECT_NE(RecordedSL(esds).find("start_decode_timestamp=0,start_composition_timestamp=0]]"), std::string::npos);
}

}  // namespace
