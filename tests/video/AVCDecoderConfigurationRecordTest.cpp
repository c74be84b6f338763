/*
 * Checks how an avcC record is read: how far it reads, which properties it lists, which findings
 * it reports and which parameter sets it keeps. The tests share one path: settings are created,
 * fields or raw bytes become a payload, and a test::AvcRecord parses it and gives back the
 * findings, the end position and the record. The settings are not passed along, so the parser gets
 * them through shared state and they must exist before the record is built. Several payloads are
 * followed by bytes of another box, to show that reading stops at the record's own end.
 */
#include "video/AVCDecoderConfigurationRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/AvcWriter.h"
#include "video/AvcFixture.h"

namespace {

using test::Texts;
using Bytes = std::vector<uint8_t>;

// The first bytes of the box that follows the record in the file: a record
// that read on would take them for its fields.
const Bytes NEXT_BOX = {0x00, 0x00, 0x00, 0x10, 'b', 't', 'r', 't', 0xFF, 0xFF, 0xFF, 0xFF};

// Works on a copy, so the payload that several cases share stays whole. A size above the current
// one would pad with zeros instead of cutting.
Bytes Cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST(AVCDecoderConfigurationRecord, ReadsFieldsAndParameterSetsIntoProperties)
{
    test::AvcSettings settings;
    test::AvcCFields fields;
    // The default fields already bring one SPS. A higher id tells this one apart in the lookups
    // and keeps the ids in ascending order.
    test::SpsFields second;
    second.id = 1;
    fields.sps.push_back(test::SpsNalUnit(second));
    const Bytes payload = test::AvcCPayload(fields);
    test::AvcRecord parsed(payload, NEXT_BOX);
    AVCDecoderConfigurationRecord& record = parsed.Record();

    EXPECT_EQ(parsed.Findings(), Texts{});
    EXPECT_EQ(parsed.End(), payload.size());
    // The field holds the size less one, so 3 means that NAL unit lengths take four bytes.
    EXPECT_EQ(record.m_LengthSizeMinusOne, 3u);
    ASSERT_EQ(record.m_SeqParamSets.size(), 2u);
    ASSERT_EQ(record.m_PicParamSets.size(), 1u);
    // The total covers SPS and PPS bytes together, without the two-byte length in front of each
    // set.
    EXPECT_EQ(record.m_ParamSetBytes, fields.sps[0].size() + fields.sps[1].size() + fields.pps[0].size());
    // An id of -1 asks for no particular set and gives the first. An id that no set has, such as 2
    // below, gives nullptr.
    EXPECT_EQ(record.FindSeqParamSet(-1), record.m_SeqParamSets[0]);
    EXPECT_EQ(record.FindSeqParamSet(1), record.m_SeqParamSets[1]);
    EXPECT_EQ(record.FindSeqParamSet(2), nullptr);
    EXPECT_EQ(record.FindPicParamSet(0), record.m_PicParamSets[0]);

    Texts names;
    for (const Property& p : record.Properties())
        names.push_back(p.Name());
    // Properties come in the order of the record's bytes. With no extension entries, the list ends
    // at their count.
    EXPECT_EQ(names, (Texts{"config_version", "profile_indication", "profile_compatibility", "avc_level_indication",
                            "reserved1", "length_size_minus_one", "reserved2", "num_seq_param_sets", "seqParamSet[0]",
                            "seqParamSet[1]", "num_pic_param_sets", "picParamSet[0]", "reserved3", "chroma_format",
                            "reserved4", "bit_depth_luma_minus_8", "reserved5", "bit_depth_chroma_minus_8",
                            "num_seq_param_ext_sets"}));
    const Property& entry = record.Find("seqParamSet[1]");
    // Type and size are asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(entry.Type(), Property::LIST);
    ASSERT_EQ(entry.ListValue().size(), 2u);
    EXPECT_EQ(entry.ListValue()[0].Name(), "length");
    EXPECT_EQ(entry.ListValue()[0].IntValue(), fields.sps[1].size());
    EXPECT_EQ(entry.ListValue()[1].Name(), "seqNALUnit_bytes_ignored");
}

// Every record the box cuts short, or whose counts run past the box: one
// finding, and nothing read from the box that follows.
TEST(AVCDecoderConfigurationRecord, RecordCutShortIsReportedAndNeverReadPastTheBox)
{
    test::AvcCFields main;
    main.profile = 77;
    main.highProfileFields = false;
    const Bytes high = test::AvcCPayload(test::AvcCFields());
    const Bytes mainPayload = test::AvcCPayload(main);
    const size_t ppsEnd = high.size() - 4;  // the four bytes of the profile-100 fields follow the PPS

    struct Case {
        const char* name;
        Bytes payload;
        Texts findings;
    };
    // Six header bytes come before the first SPS length, which takes two. So 7 bytes leave half a
    // length field, and 20 leave 12 bytes of the SPS. In 0xE0 the top three bits are reserved and
    // the low five are the SPS count, here 0. The last case clears both reserved fields with 0x03
    // and 0x00 and gets a finding for each.
    const Case cases[] = {
        {"5 bytes", Cut(high, 5), {"AVCD.1: end of box expected after 5 bytes"}},
        {"6 bytes, no parameter sets: the PPS count is missing", {1, 100, 0, 40, 0xFF, 0xE0},
         {"AVCD.6: end of box expected after 6 bytes, attempting to read 1 bytes"}},
        {"SPS length field cut", Cut(high, 7),
         {"AVCD.5: end of box expected after 7 bytes, attempting to read 2 bytes"}},
        {"SPS runs past the box", Cut(high, 20),
         {"AVCD.5: end of box expected after 20 bytes, attempting to read " +
          std::to_string(test::SpsNalUnit(test::SpsFields()).size()) + " bytes"}},
        {"PPS runs past the box", Cut(high, ppsEnd - 1),
         {"AVCD.6: end of box expected after " + std::to_string(ppsEnd - 1) + " bytes, attempting to read " +
          std::to_string(test::PpsNalUnit(test::PpsFields()).size()) + " bytes"}},
        {"profile 100 ends after the PPS", Cut(high, ppsEnd), {"AVCD.10: AVCProfileIndication=100"}},
        {"profile 100 with one of the four bytes", Cut(high, ppsEnd + 1), {"AVCD.10: AVCProfileIndication=100"}},
        {"profile 100 with three of the four bytes", Cut(high, ppsEnd + 3), {"AVCD.10: AVCProfileIndication=100"}},
        {"profile 77 ends after the PPS", mainPayload, {}},
        {"version 2", {2, 100, 0, 40, 0xFF, 0xE0, 0}, {"AVCD.2: "}},
        {"reserved bits", {1, 77, 0, 40, 0x03, 0x00, 0}, {"AVCD.3: ", "AVCD.4: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AvcSettings settings;
        // The 3 sets the payload in from the start of the data, as the bound below reflects. The
        // texts still say 5, 6 or 7 bytes, so the parser must measure from the start of the
        // record.
        test::AvcRecord parsed(c.payload, NEXT_BOX, 3);
        EXPECT_EQ(parsed.Findings(), c.findings);
        // A record that fails may stop early, so this is an upper bound. An end beyond it would
        // mean that bytes of NEXT_BOX were taken.
        EXPECT_LE(parsed.End(), 3 + c.payload.size());
    }
}

TEST(AVCDecoderConfigurationRecord, ExtensionEntriesAreSkippedWithinTheBox)
{
    test::AvcSettings settings;
    test::AvcCFields fields;
    // One entry of three bytes and one of a single byte. That byte is the payload's last, so
    // cutting it leaves the second entry's length whole and its content missing.
    fields.spsExt = {{0x6D, 0x01, 0x02}, {0x6D}};
    const Bytes payload = test::AvcCPayload(fields);
    test::AvcRecord whole(payload, NEXT_BOX);
    EXPECT_EQ(whole.Findings(), Texts{});
    EXPECT_EQ(whole.End(), payload.size());
    EXPECT_EQ(whole.Record().Find("seqExtParamSet[1]").ListValue().size(), 2u);

    test::AvcRecord cut(Cut(payload, payload.size() - 1), NEXT_BOX);
    EXPECT_EQ(cut.Findings(), (Texts{"AVCD.9: end of box expected after " + std::to_string(payload.size() - 1) +
                                     " bytes, attempting to read 1 bytes"}));
    EXPECT_EQ(cut.Record().Find("seqExtParamSet[1]").ListValue().size(), 1u) << "only the length is recorded";
}

TEST(AVCDecoderConfigurationRecord, ParameterSetThatFailsIsCountedButNotKept)
{
    test::AvcSettings settings;
    test::AvcCFields fields;
    test::SpsFields broken;
    broken.tailPresent = true;
    Bytes sps = test::SpsNalUnit(broken);
    sps.resize(12);  // ends inside the VUI
    // The length field written for this set says 12 as well, so the framing stays intact: the SPS
    // fails, but the PPS behind it is still read and counted.
    fields.sps = {sps};
    test::AvcRecord parsed(test::AvcCPayload(fields));
    EXPECT_EQ(parsed.Findings(), (Texts{"AVCD.1: Parsing of sequence parameter set 0, length 12, failed"}));
    // Positions in m_SeqParamSets can therefore differ from those in the property names:
    // seqParamSet[0] is listed although the vector is empty.
    EXPECT_TRUE(parsed.Record().m_SeqParamSets.empty());
    EXPECT_EQ(parsed.Record().m_ParamSetBytes, 12u + fields.pps[0].size());
    EXPECT_EQ(parsed.Record().Find("seqParamSet[0]").ListValue().size(), 2u);
}

TEST(AVCDecoderConfigurationRecord, ParameterSetIdentifiersMustAscend)
{
    test::AvcSettings settings;
    struct Case {
        std::vector<uint64_t> spsIds;
        Texts findings;
    };
    // Equal ids pass, since 0 after 0 is not less; 0 after 1 is reported.
    const Case cases[] = {
        {{0, 0}, {}},
        {{0, 1}, {}},
        {{1, 0}, {"AVCE.16: New SPS ID 0 is less than existing SPS ID 1"}},
    };
    for (const Case& c : cases) {
        test::AvcCFields fields;
        fields.sps.clear();
        for (uint64_t id : c.spsIds) {
            test::SpsFields sps;
            sps.id = id;
            fields.sps.push_back(test::SpsNalUnit(sps));
        }
        test::AvcRecord parsed(test::AvcCPayload(fields));
        Texts found;
        // Other rules may report on these sets too, so the comparison is held to the order rule's
        // code.
        for (const std::string& f : parsed.Findings())
            if (f.rfind("AVCE.16", 0) == 0)
                found.push_back(f);
        EXPECT_EQ(found, c.findings);
    }
}

}  // namespace
