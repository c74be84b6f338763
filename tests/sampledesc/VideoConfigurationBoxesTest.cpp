// The small boxes of a visual sample entry and the AVC NAL unit storage box:
// avcC and avcn with their records, hvcC with its record, clap, pasp, stsl
// and btrt.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "sampledesc/AVCConfigurationBox.h"
#include "sampledesc/SampleEntryFixture.h"
#include "support/AvcWriter.h"
#include "support/BoxFindings.h"
#include "video/AVCDecoderConfigurationRecord.h"

namespace {

using Texts = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// A valid record for the tests that are about the box around it rather than the content of the
// record.
const Bytes RECORD = test::AvcCPayload(test::AvcCFields());

// A file whose one sample entry of `type` holds what `children` writes.
std::unique_ptr<test::ParsedFile> EntryWith(const std::string& type,
                                            const std::function<void(test::ByteWriter&)>& children,
                                            const std::vector<test::EntryFile::Fragment>& fragments = {})
{
    // The type picks the layout: mp4a gets the fixed fields of an audio entry, any other type
    // those of a visual one. The lambda holds type and children by reference, so it must run
    // before this function returns; the parse at the end takes care of that.
    test::EntryFile f;
    f.entries = [&](test::ByteWriter& w) {
        if (type == "mp4a") {
            w.Box("mp4a", [&] {
                // These are the 28 bytes of an audio entry: 6 reserved, data reference index 1, 8
                // reserved, 2 channels, 16 bits, 4 zero bytes and the sample rate. The rate is
                // 16.16 fixed point, and 48000 << 16 does not fit a signed 32-bit int, hence the u
                // suffix.
                w.Zeros(6).U16(1).Zeros(8).U16(2).U16(16).U32(0).U32(48000u << 16);
                children(w);
            });
            return;
        }
        test::VisualEntry e;
        e.type = type;
        // Clearing the default children leaves the entry with just what the test writes, which a
        // lookup by position such as Children()[1] relies on.
        e.children = {};
        e.moreChildren = children;
        test::WriteVisualEntry(w, e);
    };
    f.fragments = fragments;
    return test::ParseEntryFile(f);
}

Box* Child(test::ParsedFile& file, const std::string& entry, const std::string& child)
{
    return file.Path(test::EntryPath(entry) + "." + child);
}

// The box's own findings but those of the video stream checks, which the
// record's parameter sets raise against this fixture's track (its track
// header has no size).
Texts BoxFindings(const Box* box)
{
    Texts findings;
    // rfind with position 0 can match only at the start, so this tests for a prefix; a text that
    // mentions AVCE further on is kept.
    for (const std::string& f : test::OwnFindings(box))
        if (f.rfind("AVCE.", 0) != 0)
            findings.push_back(f);
    return findings;
}

TEST(AVCConfigurationBox, RecordGoesToTheRegistryAndItsPropertiesToTheBox)
{
    auto file = EntryWith("avc1", [](test::ByteWriter& w) { w.Box("avcC", [&] { w.Bytes(RECORD); }); });
    Box* avcC = Child(*file, "avc1", "avcC");
    ASSERT_NE(avcC, nullptr);
    EXPECT_EQ(BoxFindings(avcC), Texts{});
    const AVCDecoderConfigurationRecord* record = FileProperties::GlobalFileProperties().m_AvcConfigRecord;
    ASSERT_NE(record, nullptr);
    // The record points back to its box, so the parsed file has to stay alive while the record is
    // examined.
    EXPECT_EQ(record->m_OwnerBox, avcC);
    EXPECT_EQ(record->m_SeqParamSets.size(), 1u);
    const Property& list = avcC->Find("avcDecoderConfigRecord");
    ASSERT_EQ(list.Type(), Property::LIST);
    // Index 8 is the entry of the first parameter set, behind eight others of the record. Both
    // numbers are the size of the whole NAL unit, since all of its bytes count as ignored here.
    EXPECT_EQ(test::PropertyText(list.ListValue()[8]),
              "seqParamSet[0]=[length=" + std::to_string(test::SpsNalUnit(test::SpsFields()).size()) +
                  ",seqNALUnit_bytes_ignored=" + std::to_string(test::SpsNalUnit(test::SpsFields()).size()) + "]");
}

TEST(AVCConfigurationBox, BytesLeftAfterTheRecordAreReported)
{
    auto file = EntryWith("avc3", [](test::ByteWriter& w) {
        w.Box("avcC", [&] { w.Bytes(RECORD).Zeros(3); });
    });
    Box* avcC = Child(*file, "avc3", "avcC");
    // The finding gives the start of the box and not the place where the three extra bytes begin.
    EXPECT_EQ(BoxFindings(avcC), (Texts{"avcC.1@" + std::to_string(avcC->ByteOffset()) + ":bytes skipped 3"}));
}

TEST(AVCConfigurationBox, TheLastRecordOfTheFileIsKept)
{
    test::AvcCFields second;
    test::SpsFields sps;
    // The id 7 is what identifies the second record in the registry below.
    sps.id = 7;
    second.sps = {test::SpsNalUnit(sps)};
    const Bytes secondRecord = test::AvcCPayload(second);
    auto file = EntryWith("avc1", [&](test::ByteWriter& w) {
        w.Box("avcC", [&] { w.Bytes(RECORD); });
        w.Box("avcC", [&] { w.Bytes(secondRecord); });
    });
    const AVCDecoderConfigurationRecord* record = FileProperties::GlobalFileProperties().m_AvcConfigRecord;
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->m_SeqParamSets.size(), 1u);
    EXPECT_EQ(record->m_SeqParamSets[0]->seq_parameter_set_id, 7u);
    // The owner is checked besides the id, because new content that still pointed to the first box
    // would pass the id check.
    EXPECT_EQ(record->m_OwnerBox, file->Path(test::EntryPath("avc1"))->Children()[1]);
}

TEST(VideoConfigurationBoxes, ParentsAndFields)
{
    struct Case {
        const char* name;
        std::string entry;
        std::function<void(test::ByteWriter&)> children;
        std::string child;
        Texts findings;     // of the child, offsets left out
        Texts properties;   // of the child after its header properties
    };
    // A wrong parent is reported but does not keep the fields from being read, as "clap in hev1"
    // shows. The hvcC rows differ in where the record stops: of 40 zero bytes one is read as the
    // version and 39 are skipped, while a box of 4 bytes is given up before any field is recorded,
    // so all 4 are skipped and the list stays empty.
    const Case cases[] = {
        {"avcC under hev1", "hev1", [](test::ByteWriter& w) { w.Box("avcC", [&] { w.Bytes(RECORD); }); }, "avcC",
         {"FILE.10:[avcC] box expects [avc1], [avc3], or [encv] as parent, found [hev1]"}, {}},
        {"btrt in avc1", "avc1", [](test::ByteWriter& w) { w.Box("btrt", [&] { w.U32(1).U32(2).U32(3); }); }, "btrt",
         {}, {"buffer_size_db=1", "max_bitrate=2", "avg_bitrate=3"}},
        {"btrt in mp4a", "mp4a", [](test::ByteWriter& w) { w.Box("btrt", [&] { w.U32(1).U32(2).U32(3); }); }, "btrt",
         {"btrt.1:[btrt] box expects [acv1], [avc3], [hev1], [hvc1], or [encv] as parent, found [mp4a]"},
         {"buffer_size_db=1", "max_bitrate=2", "avg_bitrate=3"}},
        {"pasp in avc1", "avc1", [](test::ByteWriter& w) { w.Box("pasp", [&] { w.U32(4).U32(3); }); }, "pasp", {},
         {"horizontal_spacing=4", "vertical_spacing=3"}},
        {"clap in hev1: reported and read", "hev1",
         [](test::ByteWriter& w) { w.Box("clap", [&] { for (uint32_t v = 1; v <= 8; ++v) w.U32(v); }); }, "clap",
         {"FILE.10:[clap] box expects [avc1] or [encv] as parent, found [hev1]"},
         {"clean_ap_width_num=1", "clean_ap_width_den=2", "clean_ap_height_num=3", "clean_ap_height_den=4",
          "clean_ap_horizOff_num=5", "clean_ap_horizOff_den=6", "clean_ap_vertOff_num=7", "clean_ap_vertOff_den=8"}},
        {"stsl in avc1", "avc1", [](test::ByteWriter& w) { w.FullBox("stsl", 0, 0, [&] { w.Zeros(6); }); }, "stsl",
         {"stsl.1:"}, {}},
        // The record stops at its version; the box steps over the rest.
        {"hvcC of version 0", "hev1", [](test::ByteWriter& w) { w.Box("hvcC", [&] { w.Zeros(40); }); }, "hvcC",
         {"HDCR.2:", "hvcC.1:bytes skipped: 39"}, {"hevcDecoderConfigRecord=[configurationVersion=0]"}},
        {"hvcC under avc3", "avc3", [](test::ByteWriter& w) { w.Box("hvcC", [&] { w.Zeros(4); }); }, "hvcC",
         {"FILE.10:[hvcC] box expects [hvc1], [hev1], or [encv] as parent, found [avc3]",
          "HDCR.1:end of box occurred at 4 bytes", "hvcC.1:bytes skipped: 4"},
         {"hevcDecoderConfigRecord=[]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = EntryWith(c.entry, c.children);
        Box* child = Child(*file, c.entry, c.child);
        ASSERT_NE(child, nullptr);
        Texts findings;
        // The texts are put together without the position, which depends on the entry around the
        // child. AVCE findings are left out for the same reason as in BoxFindings.
        for (const Error& e : child->Errors())
            if (e.SourceToStr() != "AVCE")
                findings.push_back(e.SourceToStr() + "." + std::to_string(e.Id()) + ":" + e.AdditionalInfo());
        EXPECT_EQ(findings, c.findings);
        if (c.child == "avcC")
            continue;  // its one property is the record's list
        Texts properties = test::PropertyTexts(*child);
        const size_t header = c.child == "stsl" ? 5 : 3;  // offset, size, type (and version, flags)
        // min keeps the erase inside the list when a box has fewer properties than its header
        // should give.
        properties.erase(properties.begin(), properties.begin() + long(std::min(header, properties.size())));
        EXPECT_EQ(properties, c.properties);
    }
}

TEST(AVCNALUnitStorageBox, RecordIsParsedAndDropped)
{
    // Starting from an empty registry, the record found at the end must come from this file.
    FileProperties::GlobalFileProperties().Reset();
    // The fragment is parsed after the sample entry, so a record kept from 'avcn' would replace
    // the one from 'avcC', just as a second 'avcC' does.
    auto file = EntryWith("avc3", [](test::ByteWriter& w) { w.Box("avcC", [&] { w.Bytes(RECORD); }); },
                          {{1, [](test::ByteWriter& w) { w.Box("avcn", [&] { w.Bytes(RECORD).Zeros(2); }); }}});
    Box* avcn = file->Path("moof.traf.avcn");
    ASSERT_NE(avcn, nullptr);
    EXPECT_EQ(BoxFindings(avcn), (Texts{"avcn.1@" + std::to_string(avcn->ByteOffset()) + ": bytes skipped 2"}));
    // The properties of the record stay on the box even though the record itself is not kept.
    EXPECT_EQ(avcn->Find("avcDecoderConfigRecord").Type(), Property::LIST);
    const AVCDecoderConfigurationRecord* record = FileProperties::GlobalFileProperties().m_AvcConfigRecord;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_OwnerBox, Child(*file, "avc3", "avcC")) << "the registry keeps the avcC record";
}

}  // namespace
