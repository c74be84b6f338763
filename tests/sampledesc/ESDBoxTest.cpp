/*
 * Checks how an esds box is parsed, recorded and judged under different sample entries and with
 * damaged content. Most tests write the bytes with a ByteWriter, parse them through
 * ParsedDescriptorBox with a parent type and a channel count, then compare the findings, the
 * recorded tree, the reader's end or the fields of the ESDBox. One test runs whole track files
 * through the demuxer instead, and another parses the box at the top level of a file. Findings
 * give offsets from the start of the box, while the recorded tree gives offsets eight higher, as
 * the box itself is recorded at 8.
 */
#include "sampledesc/ESDBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/AacTrackFile.h"
#include "support/DemuxRun.h"
#include "support/DescriptorWriter.h"
#include "support/ParsedFile.h"

namespace {

using Strings = std::vector<std::string>;

// Offsets in the box of the AAC track's esds that test::WriteEsds writes with
// 1-byte sizes: the ES descriptor at 12, the decoder configuration at 17, the
// decoder specific information at 32 (its AudioSpecificConfig at 34), the SL
// configuration at 36; the box is 39 bytes long.
TEST(ESDBox, AacLcStereoIsRecordedWhole)
{
    test::ByteWriter w;
    test::WriteEsds(w, [&] { test::AacConfig(w, 2, 3, 2); });
    // The last two arguments are the type of the sample entry above the box and its channel count.
    // The count 2 agrees with channel configuration 2, so no finding is expected.
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    ASSERT_TRUE(esds.Parsed());
    EXPECT_EQ(esds.Findings(), Strings());
    EXPECT_EQ(esds.ReaderEnd(), 39u);
    // The ES descriptor at 12 shows as 20 in the tree, and the decoder configuration at 17 as 25.
    // GASpecificInfo shows 43 because its flags start 13 bits into the configuration at 34, which
    // is in byte 35. The ES size of 25 is made of 3 bytes of fields, 19 of decoder configuration
    // and 3 of SL configuration.
    EXPECT_EQ(test::PropertyTexts(*esds.Get()),
              (Strings{"offset=8", "size=39", "type=esds", "version=0", "flags=00 00 00",
                       "ESDescrTag=[offset=20,descriptor_tag=3,expandable_size=25,ES_ID=0,stream_depend_flag=0,"
                       "url_flag=0,ocr_stream_flag=0,stream_priority=0,"
                       "DecoderConfigDescrTag=[offset=25,descriptor_tag=4,expandable_size=17,"
                       "object_type_indication=64,stream_type=5,upstream=0,reserved=1,buffer_size_db=6144,"
                       "max_bitrate=128000,avg_bitrate=128000,"
                       "DecSpecificInfoTag=[offset=40,descriptor_tag=5,expandable_size=2,"
                       "AudioSpecificInfo=[offset=42,object_type=2,sampling_freq_idx=3,channel_config=2,"
                       "GASpecificInfo=[offset=43,frame_length=0,depends_on_core=0,extension_flag=0]]]],"
                       "SLConfigDescrTag=[offset=44,descriptor_tag=6,expandable_size=1,predefined=2,"
                       "default_use_timestamps_flag=1]]"}));
    const ESDBox* box = esds.As<ESDBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_ChannelConfiguration, 2u);
    EXPECT_FALSE(box->m_HasSbr);
    EXPECT_EQ(box->m_SamplingFrequencyIndex, 3u);
}

TEST(ESDBox, FourByteSizesAsMuxersWriteThem)
{
    // 0x80 0x80 0x80 0x22: size 34 in a 4-byte field.
    test::ByteWriter w;
    w.FullBox("esds", 0, 0, [&] {
        test::EsDescriptor(
            w, [&] { test::AacConfig(w, 2, 3, 2); }, 4);
    });
    // Looks at the tag and size field at box offset 12, so that the test fails here if the writer
    // did not make a four-byte field. The size is 34 and not 25 because each of the three nested
    // descriptors has grown by three bytes: 25 + 9 = 34.
    EXPECT_EQ(std::vector<uint8_t>(w.Vector().begin() + 12, w.Vector().begin() + 17),
              (std::vector<uint8_t>{0x03, 0x80, 0x80, 0x80, 0x22}));
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    EXPECT_EQ(esds.Findings(), Strings());
    EXPECT_EQ(esds.ReaderEnd(), w.Size());
    EXPECT_NE(esds.Tree().find("ESDescrTag=[offset=20,descriptor_tag=3,expandable_size=34,"), std::string::npos);
    EXPECT_EQ(esds.As<ESDBox>()->m_ChannelConfiguration, 2u);
}

// A size field may take more than 9 bytes (continuation bytes of 0x80 ahead
// of the value): DESC 2, and the descriptor is read on from where its field
// really ends, so that nothing else follows from it.
TEST(ESDBox, OverlongSizeFieldsAreReadToTheirEnd)
{
    const struct {
        const char* name;
        // Lengths of the four size fields, in the order ES descriptor, decoder configuration,
        // decoder specific information, SL configuration.
        test::EsSizeBytes sizes;
        // Each expected offset is four past the descriptor's first byte. In the case "both", the
        // ES descriptor at 12 gives 16; its 11 bytes of tag and size and 3 bytes of fields put the
        // decoder configuration at 26, which gives 30.
        Strings expected;
    } cases[] = {
        {"ES descriptor", {10, 1, 1, 1}, {"DESC.2@16:[ESDescrTag] sizeOfInstance is 10 bytes long, more than 9"}},
        {"decoder configuration",
         {1, 10, 1, 1},
         {"DESC.2@21:[DecoderConfigDescrTag] sizeOfInstance is 10 bytes long, more than 9"}},
        {"both",
         {10, 10, 1, 1},
         {"DESC.2@16:[ESDescrTag] sizeOfInstance is 10 bytes long, more than 9",
          "DESC.2@30:[DecoderConfigDescrTag] sizeOfInstance is 10 bytes long, more than 9"}},
        {"decoder specific information",
         {1, 1, 10, 1},
         {"DESC.2@36:[DecSpecificInfoTag] sizeOfInstance is 10 bytes long, more than 9"}},
        {"SL configuration",
         {1, 1, 1, 10},
         {"DESC.2@40:[SLConfigDescrTag] sizeOfInstance is 10 bytes long, more than 9"}},
        {"every descriptor, twelve bytes each",
         {12, 12, 12, 12},
         {"DESC.2@16:[ESDescrTag] sizeOfInstance is 12 bytes long, more than 9",
          "DESC.2@32:[DecoderConfigDescrTag] sizeOfInstance is 12 bytes long, more than 9",
          "DESC.2@58:[DecSpecificInfoTag] sizeOfInstance is 12 bytes long, more than 9",
          "DESC.2@73:[SLConfigDescrTag] sizeOfInstance is 12 bytes long, more than 9"}},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        w.FullBox("esds", 0, 0, [&] { test::EsDescriptor(w, [&] { test::AacConfig(w, 2, 3, 2); }, c.sizes); });
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        // Ending at the box's size with no skipped bytes reported shows that the descriptor ends
        // were worked out from the byte after the long field.
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << c.name;
        const ESDBox* box = esds.As<ESDBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->m_ObjectTypeIndication, 0x40) << c.name;
        EXPECT_TRUE(box->CarriesAac()) << c.name;
        EXPECT_EQ(box->m_ChannelConfiguration, 2u) << c.name;
        EXPECT_EQ(box->m_SamplingFrequencyIndex, 3u) << c.name;
        // Values from each descriptor are looked up in the tree, because a reader that stopped
        // after nine size bytes would take the rest of the field for content and shift the values
        // behind it.
        const std::string tree = esds.Tree();
        EXPECT_NE(tree.find("ES_ID=0,stream_depend_flag=0,url_flag=0,ocr_stream_flag=0,stream_priority=0,"),
                  std::string::npos)
            << c.name << ": " << tree;
        EXPECT_NE(tree.find("object_type_indication=64,stream_type=5,upstream=0,reserved=1,buffer_size_db=6144,"),
                  std::string::npos)
            << c.name << ": " << tree;
        EXPECT_NE(tree.find(",object_type=2,sampling_freq_idx=3,channel_config=2,"), std::string::npos)
            << c.name << ": " << tree;
        EXPECT_NE(tree.find(",predefined=2,default_use_timestamps_flag=1]"), std::string::npos)
            << c.name << ": " << tree;
    }
}

TEST(ESDBox, OverlongSizeFieldsLeaveTheStreamChecksAsTheyAre)
{
    // The object type is read after the whole field, so the samples go to
    // the AAC checks just as with sizes of one byte.
    const std::vector<std::vector<uint8_t>> units = test::StereoLcUnits(4);
    // The two files differ only in the last argument, the length of the size fields, so a
    // difference in findings can only come from that.
    const test::DemuxRun usual(test::BuildAacTrackFile(test::LcConfig(2), 2, units, 48000, 48000, 8, 1));
    const test::DemuxRun overlong(test::BuildAacTrackFile(test::LcConfig(2), 2, units, 48000, 48000, 8, 10));
    EXPECT_EQ(overlong.Findings(), usual.Findings());
    // Equal findings would also pass if both runs reported ASEB.9, so its absence is checked
    // separately.
    for (const std::string& f : overlong.Findings())
        EXPECT_EQ(f.rfind("ASEB.9", 0), std::string::npos) << f;
}

TEST(ESDBox, Rules)
{
    // Some payload lambdas in the table capture this by reference and call it in the loop, so it
    // has to be declared before the table and live as long.
    const std::function<void(test::ByteWriter&)> validEs = [](test::ByteWriter& w) {
        test::EsDescriptor(w, [&] { test::AacConfig(w, 2, 3, 2); });
    };
    const struct {
        const char* name;
        const char* parent;
        unsigned version;
        std::function<void(test::ByteWriter&)> payload;
        // The whole list is compared, so the order counts and an extra finding fails the case.
        // "@-" stands in a finding that carries no offset.
        Strings expected;
        const char* tree;  // start of the recorded tree
    } cases[] = {
        {"enca parent", "enca", 0, validEs, {}, "ESDescrTag=[offset=20,"},
        {"version 1 is still read",
         "mp4a",
         1,
         validEs,
         {"BOX .5@0:[esds] box version is 1, expected 0"},
         "ESDescrTag=[offset=20,"},
        {"parent",
         "mp4v",
         0,
         validEs,
         {"FILE.10@0:[esds] box expects [mp4a] or [enca] as parent, found [mp4v]",
          "dsds.19@35:channelConfiguration=2, expecting channel count to be 2 but audio sample entry box channel "
          "count=0"},
         "ESDescrTag=[offset=20,"},
        {"decoder configuration on top",
         "mp4a",
         0,
         [](test::ByteWriter& w) {
             // A decoder configuration in first place is still read and recorded, but edsd.1 is
             // expected because no ES descriptor was found on top.
             test::Descriptor(w, 0x04, [&] {
                 test::DecoderConfigFields(w);
                 test::Descriptor(w, 0x05, [&] { test::AacConfig(w, 2, 3, 2); });
             });
         },
         {"edsd.1@-:"},
         "DecoderConfigDescrTag=[offset=20,descriptor_tag=4,"},
        {"tag without class on top",
         "mp4a",
         0,
         [](test::ByteWriter& w) { test::Descriptor(w, 0x0B, [&] { w.U32(0); }); },
         {"DESC.2@0: bytes skipped 6"},
         "(no descriptor)"},
        {"no descriptor at all", "mp4a", 0, [](test::ByteWriter&) {}, {"edsd.1@-:"}, "(no descriptor)"},
        {"bytes after the ES descriptor",
         "mp4a",
         0,
         [&](test::ByteWriter& w) {
             // The box reads one top descriptor; the three bytes behind it are counted as skipped.
             validEs(w);
             w.U8(0).U8(0).U8(0);
         },
         {"DESC.2@0: bytes skipped 3"},
         "ESDescrTag=[offset=20,"},
        {"second ES descriptor is not read",
         "mp4a",
         0,
         [&](test::ByteWriter& w) {
             // The second copy is treated as left-over bytes: 2 of tag and size plus 25 of content
             // make the 27 skipped.
             validEs(w);
             validEs(w);
         },
         {"DESC.2@0: bytes skipped 27"},
         "ESDescrTag=[offset=20,"},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        w.FullBox("esds", c.version, 0, [&] { c.payload(w); });
        test::ParsedDescriptorBox esds(w, c.parent, 2);
        EXPECT_TRUE(esds.Parsed()) << c.name;
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the rest of the tree open.
        EXPECT_EQ(esds.Tree().rfind(c.tree, 0), 0u) << c.name << ": " << esds.Tree();
        // Whatever was left unread, the reader has to stand at the end of the box, or the next box
        // would be read from the wrong place.
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << c.name;
    }
}

TEST(ESDBox, ChannelCountComesFromTheAudioSampleEntry)
{
    // Stereo configuration: the entry's count decides whether it matches.
    test::ByteWriter w;
    test::WriteEsds(w, [&] { test::AacConfig(w, 2, 3, 2); });
    // The configuration says 2 and the entry says 6, which gives one mismatch. Offset 35 is the
    // byte with the channel configuration: it follows 5 + 4 bits and so lies in the second byte of
    // the configuration at 34.
    EXPECT_EQ(test::ParsedDescriptorBox(w, "mp4a", 6).Findings(),
              (Strings{"dsds.19@35:channelConfiguration=2, expecting channel count to be 2 but audio sample entry "
                       "box channel count=6"}));
    // An enca entry hands its count down in the same way as mp4a; here only the number of findings
    // is checked.
    EXPECT_EQ(test::ParsedDescriptorBox(w, "enca", 6).Findings().size(), 1u);
    // An entry of another kind hands no channel count down.
    EXPECT_EQ(test::ParsedDescriptorBox(w, "avc1", 2).Findings(),
              (Strings{"FILE.10@0:[esds] box expects [mp4a] or [enca] as parent, found [avc1]",
                       "dsds.19@35:channelConfiguration=2, expecting channel count to be 2 but audio sample entry "
                       "box channel count=0"}));
}

TEST(ESDBox, ObjectTypeTellsWhetherTheSamplesAreAac)
{
    // 0x40 and the run from 0x66 to 0x68 count as AAC. 0x69 lies just past the run and tests its
    // upper edge.
    const struct {
        uint8_t objectType;
        bool aac;
    } cases[] = {
        {0x40, true},  {0x66, true},  {0x67, true},  {0x68, true},  {0x69, false},
        {0x6B, false}, {0xA5, false}, {0xA9, false}, {0x20, false}, {0xFF, false},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        // The same AAC configuration is written for each object type, so a different answer from
        // CarriesAac can only come from the type.
        test::WriteEsds(w, [&] { test::AacConfig(w, 2, 3, 2); }, 0, c.objectType);
        test::ParsedDescriptorBox esds(w, "mp4a", 2);
        // The cast makes a failure message show a number, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(esds.As<ESDBox>()->m_ObjectTypeIndication, c.objectType) << int(c.objectType);
        EXPECT_EQ(esds.As<ESDBox>()->CarriesAac(), c.aac) << int(c.objectType);
    }
    // No decoder configuration says otherwise: the samples are taken as AAC.
    test::ByteWriter none;
    // The ES descriptor holds only its own fields, so no object type is ever read. The findings
    // this causes are not checked here.
    none.FullBox("esds", 0, 0, [&] { test::Descriptor(none, 0x03, [&] { test::EsFields(none); }); });
    test::ParsedDescriptorBox esds(none, "mp4a", 2);
    EXPECT_EQ(esds.As<ESDBox>()->m_ObjectTypeIndication, ESDBox::NO_OBJECT_TYPE_INDICATION);
    EXPECT_TRUE(esds.As<ESDBox>()->CarriesAac());
}

TEST(ESDBox, BoxTooShortForVersionAndFlagsIsLeftToItsParent)
{
    test::ByteWriter w;
    // The payload has two bytes where version and flags take four, so there is no room for a
    // descriptor either.
    w.Box("esds", [&] { w.U8(0).U8(0); });
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    EXPECT_TRUE(esds.Parsed());
    EXPECT_EQ(esds.Findings(), Strings());
    EXPECT_EQ(esds.Tree(), "(no descriptor)");
}

TEST(ESDBox, DamagedBoxesAreReadInsideTheirBounds)
{
    // Every byte of a valid box changed in turn, then many at once: whatever
    // the sizes and tags say, the parse ends at the box's end and no read
    // reaches the box after it (a failing read would be counted by the
    // reader, and the tenth would end the process).
    test::ByteWriter valid;
    valid.FullBox("esds", 0, 0, [&] {
        test::EsDescriptor(valid, [&] {
            // Channel configuration 0, the third value, means that the channel layout follows in a
            // program config. The damage therefore also hits fields that a stereo configuration
            // does not have.
            valid.Bits(5, 5).Bits(6, 4).Bits(0, 4).Bits(3, 4).Bits(2, 5).Bits(0, 3);
            test::ProgramConfig(valid, test::ProgramConfigFields());
        });
    });
    // The fixed seed gives the same damage in each run, so a failing round can be found again by
    // its number. Unsigned arithmetic wraps at 32 bits by definition, and the shift drops the low
    // bits, which are the least random in this kind of generator.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    // What the parser prints about damaged input is captured here and dropped after the loop.
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = valid.Vector();
        // The first rounds each damage one byte from offset 12 on. Size, type, version and flags
        // stay intact, so the box keeps its length. The XOR value lies between 1 and 255 and is
        // never 0, so the byte always changes.
        if (round < int(bytes.size()) - 12) {
            bytes[12 + round] ^= uint8_t(1 + next() % 255);
        } else {
            // The remaining rounds overwrite one to six bytes. A position can come up twice, and a
            // byte can get its old value again.
            for (int n = 1 + next() % 6; n > 0; --n)
                bytes[12 + next() % (bytes.size() - 12)] = uint8_t(next());
        }
        test::ByteWriter w;
        w.Bytes(bytes);
        test::ParsedDescriptorBox esds(w, "mp4a", 6);
        ASSERT_TRUE(esds.Parsed()) << round;
        ASSERT_EQ(esds.ReaderEnd(), bytes.size()) << round;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(BitReader::PartialFailures(), 0);
}

TEST(ESDBox, IsCreatedByTheFactory)
{
    // At the top level the box has no sample entry above it.
    test::ByteWriter w;
    test::WriteEsds(w, [&] { test::AacConfig(w, 2, 3, 2); });
    test::ParsedFile file(w);
    // The cast gives null if the file parser made an object of another class for this box type.
    const ESDBox* esds = dynamic_cast<const ESDBox*>(file.Path("esds"));
    ASSERT_NE(esds, nullptr);
    // With no entry above it, the parent is shown as XXXX and the channel count is 0, so the
    // stereo configuration counts as a mismatch as well.
    EXPECT_EQ(test::OwnFindings(esds),
              (Strings{"FILE.10@0:[esds] box expects [mp4a] or [enca] as parent, found [XXXX]",
                       "dsds.19@35:channelConfiguration=2, expecting channel count to be 2 but audio sample entry "
                       "box channel count=0"}));
}

}  // namespace
