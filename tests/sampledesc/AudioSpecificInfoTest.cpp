/*
 * Builds descriptor boxes bit by bit, parses them and compares what the AudioSpecificConfig reader
 * reports, keeps and records. The main test runs a table: a row's writer fills the config inside
 * an esds box, an mp4a entry with the row's channel count parses it, and the findings, box
 * members, recorded text, printed text and end position are compared. Findings are compared as
 * whole ordered lists, so an extra or reordered one fails. Separate tests cover a config cut short
 * by the box end, one in a box other than esds, and the channel lookup tables.
 */
#include "sampledesc/AudioSpecificInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/ESDBox.h"
#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;

// The AudioSpecificConfig starts at byte 34 of the box; findings carry the
// reader's byte position after the field they test.
TEST(AudioSpecificInfo, Rules)
{
    using Writer = std::function<void(test::ByteWriter&)>;
    // The three zero bits are frame_length, depends_on_core and extension_flag, followed by
    // padding to a whole byte. Rows capture this writer by reference, so it has to be declared
    // before the table and outlive it.
    const Writer ga = [](test::ByteWriter& w) { w.Bits(0, 3).Align(); };
    const struct {
        const char* name;
        uint32_t channels;
        Writer asc;
        Strings expected;
        // The value the box keeps. It can differ from the recorded channel_config: a recorded 0 is
        // kept as 6.
        unsigned channelConfiguration;
        bool hasSbr;
        // Searched for as a substring. Offsets in it are 8 greater than the positions in findings:
        // the config at byte 34 shows up as offset=42.
        const char* fields;  // expected in the recorded AudioSpecificInfo
        const char* output;
    } cases[] = {
        {"AAC LC stereo",
         2,
         [](test::ByteWriter& w) { test::AacConfig(w, 2, 3, 2); },
         {},
         2,
         false,
         "AudioSpecificInfo=[offset=42,object_type=2,sampling_freq_idx=3,channel_config=2,GASpecificInfo=[",
         ""},
        {"HE-AAC, SBR signalled explicitly",
         2,
         [&](test::ByteWriter& w) {
             // 5+4+4+4+5 = 22 bits: type 5, core index 6, channel configuration 2, extension index
             // 3, then the object type again, now 2.
             w.Bits(5, 5).Bits(6, 4).Bits(2, 4).Bits(3, 4).Bits(2, 5);
             ga(w);
         },
         {},
         2,
         true,
         "object_type=5,sampling_freq_idx=6,channel_config=2,extension_object_type=5,extension_sampling_freq_idx=3,"
         "object_type=2,GASpecificInfo=[",
         ""},
        {"SBR with a 48 kHz core",
         2,
         [&](test::ByteWriter& w) {
             // Only the core index differs from the row before. It is judged after 5+4 = 9 bits,
             // hence at byte 34+1 = 35.
             w.Bits(5, 5).Bits(3, 4).Bits(2, 4).Bits(3, 4).Bits(2, 5);
             ga(w);
         },
         {"dsds.22@35:AudioSpecificConfig samplingFrequencyIndex=3"},
         2,
         true,
         "object_type=5,sampling_freq_idx=3,",
         ""},
        {"SBR and parametric stereo, then SBR again",
         2,
         [](test::ByteWriter& w) { w.Bits(29, 5).Bits(6, 4).Bits(2, 4).Bits(3, 4).Bits(5, 5).Align(); },
         {"dsds.1@36:audioObjectType was 5, expecting 2 when re-read within extension fields"},
         2,
         true,
         "extension_sampling_freq_idx=3,object_type=5]",
         "Unknown audioObjectType: 5\n"},
        {"re-read type with extension channels",
         2,
         [&](test::ByteWriter& w) {
             // Type 22 brings a 4-bit extension channel configuration before the GA bits. The
             // finding's byte 36 counts the 22 bits up to the re-read type, not these four.
             w.Bits(5, 5).Bits(6, 4).Bits(2, 4).Bits(3, 4).Bits(22, 5).Bits(2, 4);
             ga(w);
         },
         {"dsds.1@36:audioObjectType was 5, expecting 2 when re-read within extension fields"},
         2,
         true,
         "object_type=22,extension_channel_configuration=2,GASpecificInfo=[",
         ""},
        {"AAC main",
         2,
         [](test::ByteWriter& w) { test::AacConfig(w, 1, 3, 2); },
         {"dsds.1@34:"},
         2,
         false,
         "object_type=1,sampling_freq_idx=3,channel_config=2,GASpecificInfo=[",
         ""},
        // Object type 31 escapes to 32 plus 6 more bits: the fields after it
        // are read where they are.
        {"escaped object type",
         2,
         [](test::ByteWriter& w) { w.Bits(31, 5).Bits(4, 6).Bits(3, 4).Bits(2, 4).Align(); },
         {"dsds.1@35:"},
         2,
         false,
         "object_type=36,sampling_freq_idx=3,channel_config=2]",
         "Unknown audioObjectType: 36\n"},
        {"explicit 24-bit frequency",
         2,
         [&](test::ByteWriter& w) {
             // Index 15 means that a 24-bit frequency follows. The reader has then taken 5+4+24 =
             // 33 bits, so the finding lands on 34+4 = 38 instead of 35.
             w.Bits(2, 5).Bits(15, 4).Bits(48000, 24).Bits(2, 4);
             ga(w);
         },
         {"dsds.21@38:AudioSpecificConfig samplingFrequencyIndex=15"},
         2,
         false,
         "sampling_freq_idx=15,sampling_frequency=48000,channel_config=2,GASpecificInfo=[",
         ""},
        {"explicit 24-bit extension frequency",
         2,
         [&](test::ByteWriter& w) {
             // Here the 24-bit frequency belongs to the extension index, and the core index 6 is
             // accepted as in the first SBR row, so nothing is reported.
             w.Bits(5, 5).Bits(6, 4).Bits(2, 4).Bits(15, 4).Bits(48000, 24).Bits(2, 5);
             ga(w);
         },
         {},
         2,
         true,
         "extension_sampling_freq_idx=15,extension_sampling_frequency=48000,object_type=2,GASpecificInfo=[",
         ""},
        {"stereo configuration in a 5.1 entry",
         6,
         [](test::ByteWriter& w) { test::AacConfig(w, 2, 3, 2); },
         {"dsds.19@35:channelConfiguration=2, expecting channel count to be 2 but audio sample entry box channel "
          "count=6"},
         2,
         false,
         "channel_config=2,",
         ""},
        {"three channels",
         3,
         [](test::ByteWriter& w) { test::AacConfig(w, 2, 3, 3); },
         {"dsds.23@35:AudioSpecificConfig channelConfiguration=3"},
         3,
         false,
         "channel_config=3,",
         ""},
        {"22.2 channels",
         24,
         [](test::ByteWriter& w) { test::AacConfig(w, 2, 3, 13); },
         {"dsds.23@35:AudioSpecificConfig channelConfiguration=13"},
         13,
         false,
         "channel_config=13,",
         ""},
        {"7.1 channels",
         8,
         [](test::ByteWriter& w) { test::AacConfig(w, 2, 3, 7); },
         {},
         7,
         false,
         "channel_config=7,",
         ""},
        {"5.1 through a program config element",
         6,
         [](test::ByteWriter& w) {
             // 5+4+4+3 = 16 bits, so the program config element starts on a byte boundary.
             w.Bits(2, 5).Bits(3, 4).Bits(0, 4).Bits(0, 3);
             test::ProgramConfig(w, test::ProgramConfigFields());
         },
         {},
         6,
         false,
         "channel_config=0,GASpecificInfo=[offset=43,frame_length=0,depends_on_core=0,extension_flag=0,"
         "ProgramConfigElem=[",
         ""},
        {"program config element in a stereo entry",
         2,
         [](test::ByteWriter& w) {
             // The same bits as in the row above: only the entry's channel count, 2 instead of 6,
             // brings the finding. The box keeps 6 all the same.
             w.Bits(2, 5).Bits(3, 4).Bits(0, 4).Bits(0, 3);
             test::ProgramConfig(w, test::ProgramConfigFields());
         },
         {"dsds.23@35:channelConfiguration=0 only allowed for 5.1-channel streams (channel count = 6); audio sample "
          "entry box channel count=2"},
         6,
         false,
         "ProgramConfigElem=[",
         ""},
    };
    for (const auto& c : cases) {
        test::ByteWriter w;
        test::WriteEsds(w, [&] { c.asc(w); });
        test::ParsedDescriptorBox esds(w, "mp4a", c.channels);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        const ESDBox* box = esds.As<ESDBox>();
        // The lines below dereference the box, so a null one ends the test here, while the other
        // checks let the remaining rows run.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->m_ChannelConfiguration, c.channelConfiguration) << c.name;
        EXPECT_EQ(box->m_HasSbr, c.hasSbr) << c.name;
        EXPECT_NE(esds.Tree().find(c.fields), std::string::npos) << c.name << ": " << esds.Tree();
        // Only the two rows that end in an unknown object type, 5 and 36, print a line.
        EXPECT_EQ(esds.Stdout(), c.output) << c.name;
        // The reader has to end at the box end even where an unknown object type leaves bits of
        // the config unread.
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << c.name;
    }
}

TEST(AudioSpecificInfo, ConfigurationCutOffByTheBoxEnd)
{
    // The box ends after the first byte of 0x11 0x90, with every size
    // claiming the second: the frequency index is cut off, and nothing is
    // held against the fields that were never read.
    test::ByteWriter w;
    w.FullBox("esds", 0, 0, [&] {
        test::Descriptor(
            w, 0x03,
            [&] {
                test::EsFields(w);
                test::Descriptor(
                    w, 0x04,
                    [&] {
                        test::DecoderConfigFields(w);
                        // 0x11 is 00010 001: object type 2 and three of the four index bits. One
                        // is added to each true size, giving 1+1 = 2 here and 16+1 = 17 and 21+1 =
                        // 22 around it.
                        test::Descriptor(
                            w, 0x05, [&] { w.U8(0x11); }, 1, 1);
                    },
                    1, 1);
            },
            1, 1);
    });
    test::ParsedDescriptorBox esds(w, "mp4a", 2);
    // The outermost descriptor reports first. Each one is measured against what holds it, so the
    // same missing byte is reported three times.
    EXPECT_EQ(esds.Findings(),
              (Strings{"DESC.2@12:[ESDescrTag] size 22 runs 1 bytes past the end of [esds]",
                       "esds.8@12:found 0 slConfigDescriptors", "esds.6@12:",
                       "DESC.2@17:[DecoderConfigDescrTag] size 17 runs 1 bytes past the end of [ESDescrTag]",
                       "DESC.2@32:[DecSpecificInfoTag] size 2 runs 1 bytes past the end of [DecoderConfigDescrTag]",
                       "BOX .4@34:[esds] box ends before the samplingFrequencyIndex field of AudioSpecificInfo"}));
    EXPECT_EQ(esds.ReaderEnd(), w.Size());
    EXPECT_EQ(esds.As<ESDBox>()->m_ChannelConfiguration, 0u);
    // Three index bits were there to read, but a partial field is not kept: the member holds its
    // constant for no value.
    EXPECT_EQ(esds.As<ESDBox>()->m_SamplingFrequencyIndex, ESDBox::NO_SAMPLING_FREQUENCY_INDEX);
    EXPECT_EQ(esds.Stdout(), "");
}

TEST(AudioSpecificInfo, IsCheckedInAnM4dsBoxToo)
{
    // There the box is no 'esds' to keep the values, and no audio sample
    // entry gives a channel count.
    test::ByteWriter w;
    // An 8-byte box header plus tag and size put the config at byte 10. The index ends after 9
    // bits and the channel configuration after 13, both in byte 11.
    w.Box("m4ds", [&] { test::Descriptor(w, 0x05, [&] { test::AacConfig(w, 2, 6, 2); }); });
    test::ParsedDescriptorBox m4ds(w, "avc1", 2);
    EXPECT_EQ(m4ds.Findings(),
              (Strings{"dsds.21@11:AudioSpecificConfig samplingFrequencyIndex=6",
                       "dsds.19@11:channelConfiguration=2, expecting channel count to be 2 but "
                       "audio sample entry box channel count=0"}));
    EXPECT_EQ(m4ds.ReaderEnd(), w.Size());
}

TEST(AudioSpecificInfo, ChannelTables)
{
    // Indexed by channel configuration: 7 stands for 8 channels and 13 for 24. The 6 at index 0
    // agrees with the rule that allows configuration 0 only for 5.1.
    const uint8_t counts[16] = {6, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(AudioSpecificInfo::channelConfigToCountMap[i], counts[i]) << i;
        // Bit i stands for configuration i, so one comparison covers all 16 flags.
        mask |= unsigned(AudioSpecificInfo::channelConfigValid[i] != 0) << i;
    }
    // Bits 0, 1, 2, 5, 6, 7, 11, 12 and 14 are set. Bits 3 and 13 are clear, as the rows reporting
    // dsds.23 for those configurations need, and bit 7 is set for the 7.1 row without findings.
    EXPECT_EQ(mask, 0x58E7u);
}

}  // namespace
