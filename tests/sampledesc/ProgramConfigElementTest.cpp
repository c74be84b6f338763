/*
 * Embeds program config elements in the audio configuration of an 'esds' box and checks what is
 * recorded, which channel counts reach the box and which findings are raised. The default fields
 * describe a 5.1 layout that passes without findings, and the table rows start from it and change
 * what their rule is about. EsdsWith builds the data and RecordedElement cuts the element's text
 * out of the printed tree. The expected offsets follow from the bit layout, so a change to the
 * fields ahead of the element moves them.
 */
#include "sampledesc/ProgramConfigElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/ESDBox.h"
#include "support/DescriptorWriter.h"

namespace {

using Strings = std::vector<std::string>;
using Fields = test::ProgramConfigFields;

// An AudioSpecificConfig of channel configuration 0 (16 bits) holding the
// element, which starts at byte 36 of the box (44 in the data): the header's counts end in
// byte 37 (front), 38 (side, back), 39 (LFE, associated data, CC) and the
// mixdown flags in byte 40. Findings carry the reader's byte after the field.
test::ByteWriter EsdsWith(const Fields& fields)
{
    test::ByteWriter w;
    test::WriteEsds(w, [&] {
        // Object type 2, frequency index 3 and channel configuration 0 take 5, 4 and 4 bits. The 3
        // zero bits after them fill up two bytes, so the element starts on a byte boundary.
        // Configuration 0 is what tells an MPEG-4 parser to expect the element.
        w.Bits(2, 5).Bits(3, 4).Bits(0, 4).Bits(0, 3);
        test::ProgramConfig(w, fields);
    });
    return w;
}

std::string RecordedElement(const test::ParsedDescriptorBox& esds)
{
    const std::string tree = esds.Tree();
    const size_t at = tree.find("ProgramConfigElem=[");
    // The element holds nested brackets, so its end is the first ']' after "comment_field=", not
    // after its start. A comment with a ']' in it would cut the text short. Without an element the
    // whole tree is returned, which then shows up in the failure message.
    return at == std::string::npos ? tree : tree.substr(at, tree.find(']', tree.find("comment_field=", at)) + 1 - at);
}

TEST(ProgramConfigElement, FivePointOneIsRecordedWhole)
{
    test::ParsedDescriptorBox esds(EsdsWith(Fields()), "mp4a", 6);
    EXPECT_EQ(esds.Findings(), Strings());
    EXPECT_EQ(RecordedElement(esds),
              "ProgramConfigElem=[offset=44,element_instance_tag=0,object_type=1,sampling_freq_idx=3,"
              "num_front_chan_elements=2,num_side_chan_elements=0,num_back_chan_elements=1,num_lfe_chan_elements=1,"
              "num_assoc_data_elements=0,num_valid_cc_elements=0,mono_mixdown_present=0,stereo_mixdown_present=0,"
              "front_elements=[front_element[0]=[is_Cpe=0,tag_select=0],front_element[1]=[is_Cpe=1,tag_select=0]],"
              "side_elements=[],back_elements=[back element[0]=[is_Cpe=1,tag_select=1]],"
              "lfe_elements=[lfe_element[0]=[tag_select=0]],assoc_data_elements=[],Valid_CCE_elements=[],"
              "comment_bytes=0,comment_field=]");
    // The configuration written to the stream is 0; 6 is what the box holds after parsing.
    EXPECT_EQ(esds.As<ESDBox>()->m_ChannelConfiguration, 6u);
}

TEST(ProgramConfigElement, ChannelsOfTheLayoutGoToTheBox)
{
    // A single element counts 1 channel, a pair 2 and an LFE 1, and channels includes the LFEs.
    // The default has 1 + 2 in front, 2 at the back and 1 LFE, which makes 6.
    const struct {
        const char* name;
        std::function<void(Fields&)> change;
        unsigned channels;
        unsigned lfe;
    } cases[] = {
        {"5.1", [](Fields&) {}, 6, 1},
        {"one channel pair", [](Fields& f) {
             f.front = {{1, 0}};
             f.back.clear();
             f.lfe.clear();
         }, 2, 0},
        {"7.1 with side and back pairs", [](Fields& f) { f.side = {{1, 2}}; }, 8, 1},
        {"two LFE, back single channel", [](Fields& f) {
             // Still 6 channels: 3 in front, 1 at the back and 2 LFEs.
             f.back = {{0, 1}};
             f.lfe = {{0, 0}, {0, 1}};
         }, 6, 2},
        {"data and coupling elements carry no channel", [](Fields& f) {
             f.assoc = {{0, 3}};
             f.cc = {{1, 4}};
         }, 6, 1},
    };
    for (const auto& c : cases) {
        Fields fields;
        c.change(fields);
        test::ParsedDescriptorBox esds(EsdsWith(fields), "mp4a", 6);
        EXPECT_EQ(esds.As<ESDBox>()->m_ProgramChannels, c.channels) << c.name;
        EXPECT_EQ(esds.As<ESDBox>()->m_ProgramLfeChannels, c.lfe) << c.name;
    }
    // An element cut off by the end of its configuration lays out nothing:
    // the configuration ends after the element's header.
    test::ByteWriter w;
    test::WriteEsds(w, [&] {
        w.Bits(2, 5).Bits(3, 4).Bits(0, 4).Bits(0, 3);
        // These 24 bits stop after the LFE count, ahead of the remaining counts and the element
        // lists. The counts announce 5.1, yet the total must stay 0, so counts without their
        // elements are not used.
        w.Bits(0, 4).Bits(1, 2).Bits(3, 4).Bits(2, 4).Bits(0, 4).Bits(1, 4).Bits(1, 2);
    });
    test::ParsedDescriptorBox cut(w, "mp4a", 6);
    EXPECT_EQ(cut.As<ESDBox>()->m_ProgramChannels, 0u) << cut.Tree();
}

TEST(ProgramConfigElement, Rules)
{
    // The header takes 31 bits, the three mixdown flags 3 and a front or back element 5, its
    // is_Cpe flag first. In the row with a single back element the flag is bit 44, after two front
    // elements, so the reader is at bit 45 and the finding at byte 36 + 45 / 8 = 41.
    const struct {
        const char* name;
        std::function<void(Fields&)> change;
        Strings expected;
        const char* recorded;  // expected in the recorded element
    } cases[] = {
        {"element instance tag",
         [](Fields& f) { f.elementInstanceTag = 1; },
         {"dsds.6@36:"},
         "element_instance_tag=1,"},
        {"AAC main", [](Fields& f) { f.objectType = 0; }, {"dsds.7@36:"}, "object_type=0,"},
        {"three front elements",
         [](Fields& f) {
             // Two findings: one for the count of 3 and one for the added element.
             f.front.push_back({1, 2});
         },
         {"dsds.8@37:", "dsds.17@41:"},
         "front_element[2]=[is_Cpe=1,tag_select=2]]"},
        {"front elements swapped",
         [](Fields& f) {
             // Both elements are of the wrong kind now, so each has its own finding. The count of
             // 2 is still accepted.
             f.front = {{1, 0}, {0, 1}};
         },
         {"dsds.17@40:", "dsds.17@41:"},
         "front_element[0]=[is_Cpe=1,"},
        {"side element",
         [](Fields& f) {
             f.side = {{1, 3}};
         },
         {"dsds.9@38:"},
         "side_elements=[side element[0]=[is_Cpe=1,tag_select=3]]"},
        {"no back element", [](Fields& f) { f.back.clear(); }, {"dsds.10@38:"}, "back_elements=[],"},
        {"back single channel element",
         [](Fields& f) {
             f.back = {{0, 1}};
         },
         {"dsds.18@41:"},
         "back element[0]=[is_Cpe=0,tag_select=1]"},
        {"no LFE", [](Fields& f) { f.lfe.clear(); }, {"dsds.11@39:"}, "lfe_elements=[],"},
        {"associated data",
         [](Fields& f) {
             f.assoc = {{0, 5}};
         },
         {"dsds.12@39:"},
         "assoc_data_elements=[assoc_data_element[0]=[tag_select=5]]"},
        {"coupling channel",
         [](Fields& f) {
             f.cc = {{1, 6}};
         },
         {"dsds.13@39:"},
         "Valid_CCE_elements=[valid_CCE_element[0]=[is_ind_sw=1,tag_select=6]]"},
        {"mono mixdown",
         [](Fields& f) { f.monoMixdown = 9; },
         {"dsds.14@40:"},
         "mono_mixdown_present=1,mono_mixdown_elem_num=9,stereo_mixdown_present=0,"},
        {"stereo mixdown",
         [](Fields& f) { f.stereoMixdown = 3; },
         {"dsds.15@40:"},
         "stereo_mixdown_present=1,stereo_mixdown_elem_num=3,"},
        {"matrix mixdown is allowed",
         [](Fields& f) { f.matrixMixdown = 2; },
         {},
         "stereo_mixdown_present=0,matrx_mixdown_idx=2,pseudo_surround_enable=1,"},
        {"comment", [](Fields& f) { f.comment = "DECE"; }, {}, "comment_bytes=4,comment_field=DECE]"},
    };
    for (const auto& c : cases) {
        Fields fields;
        c.change(fields);
        const test::ByteWriter w = EsdsWith(fields);
        test::ParsedDescriptorBox esds(w, "mp4a", 6);
        EXPECT_EQ(esds.Findings(), c.expected) << c.name;
        // A substring is enough here, so a row names just the fields it changed.
        EXPECT_NE(RecordedElement(esds).find(c.recorded), std::string::npos) << c.name << ": " << esds.Tree();
        // Optional fields and extra elements lengthen the data, and the reader must still end
        // exactly at its end.
        EXPECT_EQ(esds.ReaderEnd(), w.Size()) << c.name;
    }
}

}  // namespace
