/*
 * Writes sound movies whose sample entry holds a 'dec3' box, parses them and checks the fields,
 * substream records and findings. ParsedDec3 wraps a given payload in the box and finds it again
 * after parsing, and Payload makes such a payload from a list of substreams. The announced number
 * of independent substreams is one less than the number of records, so 0 stands for one record.
 * Later tests cut the payload short at different points, and the last one checks the global list
 * of entries that the box adds to.
 */
#include "sampledesc/EC3SpecificBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FileProperties.h"
#include "sampledesc/SampleEntryBox.h"
#include "support/AudioEntryWriter.h"
#include "support/BoxFindings.h"
#include "support/ParsedFile.h"

namespace {

struct ParsedDec3 {
    // The callback writes only the payload; the box header is added here, so its size fits
    // whatever was written.
    explicit ParsedDec3(const std::function<void(test::ByteWriter&)>& payload, const char* entry = "ec-3")
    {
        test::WriteSoundMovie(w, [&] {
            test::WriteAudioEntry(w, entry, test::AudioEntryFields(), [&] { w.Box("dec3", [&] { payload(w); }); });
        });
        file.reset(new test::ParsedFile(w));
        const Box* stsd = test::SampleDescriptionOf(*file);
        const Box* e = stsd ? stsd->FirstChildOfType(Box::StringToBoxType(entry)) : nullptr;
        // The cast also gives null if the parser made some other class for this type, so the
        // ASSERT_NE in each test covers both a missing box and a wrong class.
        box = e ? dynamic_cast<const EC3SpecificBox*>(e->FirstChildOfType(fourCC('d', 'e', 'c', '3'))) : nullptr;
    }
    test::ByteWriter w;
    std::unique_ptr<test::ParsedFile> file;
    const EC3SpecificBox* box = nullptr;
};

std::function<void(test::ByteWriter&)> Payload(unsigned numIndSub, const std::vector<test::Dec3Substream>& subs,
                                                unsigned dataRate = 640)
{
    // Captures by copy, because the returned function runs later, after the substream list passed
    // by the caller may be gone. The case tables below keep such functions past the expression
    // that made them.
    return [=](test::ByteWriter& w) { test::WriteDec3Payload(w, dataRate, numIndSub, subs); };
}

TEST(EC3SpecificBox, ValidBoxRecordsEveryField)
{
    test::Dec3Substream s;
    s.bsmod = 2;
    ParsedDec3 p(Payload(0, {s}));
    ASSERT_NE(p.box, nullptr);
    EXPECT_EQ(test::OwnFindings(p.box), std::vector<std::string>());
    // The size of 13 is the 8-byte header, 2 bytes for data rate (13 bits) and substream count (3
    // bits), and one 3-byte record.
    EXPECT_EQ(test::PropertyTexts(*p.box),
              (std::vector<std::string>{
                  "offset=" + std::to_string(p.box->ByteOffset()), "size=13", "type=dec3", "data_rate=640",
                  "num_independent_substreams=0",
                  "substream[0]=[fscod=0,bsid=16,reserved1=0,asvc=0,bsmod=2,acmod=7,lfeon=1,reserved=0,numDepSub=0,"
                  "reserved2=0]"}));
    EXPECT_EQ(p.box->m_DataRate, 640u);
    EXPECT_EQ(p.box->m_NumIndSub, 0u);
    ASSERT_EQ(p.box->m_Substreams.size(), 1u);
    EXPECT_EQ(p.box->m_Substreams[0].bsid, 16u);
    EXPECT_EQ(p.box->m_Substreams[0].bsmod, 2u);
    EXPECT_EQ(p.box->m_Substreams[0].acmod, 7u);
    EXPECT_EQ(p.box->m_Substreams[0].lfeon, 1u);
    EXPECT_EQ(p.box->m_ChanLoc, 0u);
    // Nothing of the box is left for the entry's walk to report.
    EXPECT_EQ(test::OwnFindings(p.box->FirstAncestorOfType(fourCC('e', 'c', '-', '3'))), std::vector<std::string>());
}

TEST(EC3SpecificBox, BitStreamModeIsKeptApartFromTheAssociatedServiceFlag)
{
    // The syncframes carry the 3-bit bsmod: an associated service (asvc 1)
    // must not change the value that is compared with them.
    test::Dec3Substream s;
    s.asvc = 1;
    // The flag sits directly before these 3 bits. If both were taken as one 4-bit value, the
    // result would be 8 + 7 = 15 instead of 7.
    s.bsmod = 7;
    ParsedDec3 p(Payload(0, {s}));
    ASSERT_NE(p.box, nullptr);
    EXPECT_EQ(test::OwnFindings(p.box), std::vector<std::string>());
    ASSERT_EQ(p.box->m_Substreams.size(), 1u);
    EXPECT_EQ(p.box->m_Substreams[0].bsmod, 7u);
    EXPECT_EQ(p.box->m_Substreams[0].asvc, 1u);
    EXPECT_EQ(p.box->m_Substreams[0].reserved1, 0u);
    EXPECT_EQ(p.box->m_Substreams[0].acmod, 7u);
    EXPECT_EQ(test::PropertyText(p.box->Find("substream[0]")),
              "substream[0]=[fscod=0,bsid=16,reserved1=0,asvc=1,bsmod=7,acmod=7,lfeon=1,reserved=0,numDepSub=0,"
              "reserved2=0]");
}

TEST(EC3SpecificBox, DependentSubstreamsCarryAChannelLocation)
{
    test::Dec3Substream s;
    s.numDepSub = 1;
    // Sets all 9 bits of the location, recorded as 511. With a dependent substream these 9 bits
    // replace the single reserved2 bit, so the record grows from 24 to 32 bits.
    s.chanLoc = 0x1FF;
    ParsedDec3 p(Payload(0, {s}));
    ASSERT_NE(p.box, nullptr);
    EXPECT_EQ(test::OwnFindings(p.box), std::vector<std::string>());
    // The location is kept on the box, not in the substream record.
    EXPECT_EQ(p.box->m_ChanLoc, 0x1FFu);
    EXPECT_EQ(p.box->m_Substreams[0].num_dep_sub, 1u);
    EXPECT_EQ(test::PropertyText(p.box->Find("substream[0]")),
              "substream[0]=[fscod=0,bsid=16,reserved1=0,asvc=0,bsmod=0,acmod=7,lfeon=1,reserved=0,numDepSub=1,"
              "channel_loc=511]");
}

TEST(EC3SpecificBox, Rules)
{
    // Returns a default substream with one change applied, so that a row names only the fields it
    // is about.
    auto sub = [](const std::function<void(test::Dec3Substream&)>& change) {
        test::Dec3Substream s;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        unsigned numIndSub;
        std::vector<test::Dec3Substream> subs;
        std::vector<std::string> expected;
        // Records expected after parsing, which is numIndSub + 1 in each row.
        size_t records;
    } cases[] = {
        {"bsid 15", 0, {sub([](test::Dec3Substream& s) { s.bsid = 15; })}, {"dec3.4@0:found 15"}, 1},
        {"fscod 2", 0, {sub([](test::Dec3Substream& s) { s.fscod = 2; })}, {"dec3.5@0:found 2"}, 1},
        {"dual mono", 0, {sub([](test::Dec3Substream& s) { s.acmod = 0; })}, {"dec3.6@0:found 0 (dual mono)"}, 1},
        {"3-bit reserved", 0, {sub([](test::Dec3Substream& s) { s.reserved = 5; })},
         {"dec3.7@0:3-bit reserved field=5 for substream 0"}, 1},
        {"1-bit reserved", 0, {sub([](test::Dec3Substream& s) { s.reserved2 = 1; })},
         {"dec3.7@0:1-bit reserved field=1 for substream 0"}, 1},
        {"two dependent substreams", 0,
         {sub([](test::Dec3Substream& s) {
             // One dependent substream is accepted, as the test above shows; 2 is reported. The
             // location is written as well, since the count is not 0.
             s.numDepSub = 2;
             s.chanLoc = 3;
         })},
         {"dec3.3@0:found 2 for substream 0 of 0"}, 1},
        {"two independent substreams, only the first tested for bsid, fscod, acmod", 1,
         {test::Dec3Substream(), sub([](test::Dec3Substream& s) {
              // These three values would each be reported in the first record. In the second only
              // the reserved field is, besides the finding for more than one independent
              // substream.
              s.bsid = 0;
              s.fscod = 3;
              s.acmod = 0;
              s.reserved = 1;
          })},
         {"dec3.2@0:found 1", "dec3.7@0:3-bit reserved field=1 for substream 1"}, 2},
        {"in reading order", 1,
         {sub([](test::Dec3Substream& s) {
              // Findings about reserved fields and dependent substreams appear record by record.
              // The bsid, fscod and acmod of the first record are judged only after the last
              // record has been read, so they come at the end.
              s.bsid = 0;
              s.fscod = 1;
              s.acmod = 0;
              s.reserved = 2;
              s.numDepSub = 3;
          }),
          sub([](test::Dec3Substream& s) { s.reserved2 = 1; })},
         {"dec3.2@0:found 1", "dec3.7@0:3-bit reserved field=2 for substream 0",
          "dec3.3@0:found 3 for substream 0 of 1", "dec3.7@0:1-bit reserved field=1 for substream 1",
          "dec3.4@0:found 0", "dec3.5@0:found 1", "dec3.6@0:found 0 (dual mono)"},
         2},
    };
    for (const auto& c : cases) {
        ParsedDec3 p(Payload(c.numIndSub, c.subs));
        ASSERT_NE(p.box, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(p.box), test::AtBox(p.box, c.expected)) << c.name;
        EXPECT_EQ(p.box->m_Substreams.size(), c.records) << c.name;
        EXPECT_EQ(p.box->Find("substream[" + std::to_string(c.records - 1) + "]").Type(), uint32_t(Property::LIST))
            << c.name;
        // One index past the last record has to be absent, so a record too many fails as well as
        // one too few.
        EXPECT_EQ(p.box->Find("substream[" + std::to_string(c.records) + "]").Type(), uint32_t(Property::BAD))
            << c.name;
    }
}

TEST(EC3SpecificBox, ParentMustBeTheEC3OrProtectedEntry)
{
    ParsedDec3 enca(Payload(0, {test::Dec3Substream()}), "enca");
    ASSERT_NE(enca.box, nullptr);
    EXPECT_EQ(test::OwnFindings(enca.box), std::vector<std::string>());

    ParsedDec3 ac3(Payload(0, {test::Dec3Substream()}), "ac-3");
    ASSERT_NE(ac3.box, nullptr);
    EXPECT_EQ(test::OwnFindings(ac3.box),
              test::AtBox(ac3.box, {"FILE.10@0:[dec3] box expects [ec-3] or [enca] as parent, found [ac-3]"}));
    // The wrong parent is reported, but the substreams are read all the same.
    EXPECT_EQ(ac3.box->m_Substreams.size(), 1u);
}

TEST(EC3SpecificBox, BadInputIsReportedAndNeverReadPastTheBox)
{
    // Offsets from the box start: num_ind_sub is in byte 9, the first record
    // starts at 10.
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> payload;
        std::vector<std::string> expected;
        // Size of the record list, which follows the announced count and not the number of records
        // read: 8 in the row that holds only one. It stays 0 when the two leading bytes are
        // incomplete.
        size_t records;
        const char* lastProperty;  // the last property recorded
    } cases[] = {
        {"empty", [](test::ByteWriter&) {}, {"BOX .4@0:[dec3] box, found 2 too few bytes"}, 0, "type"},
        {"one byte", [](test::ByteWriter& w) { w.U8(0x50); }, {"BOX .4@0:[dec3] box, found 1 too few bytes"}, 0,
         "type"},
        {"no substream record", [](test::ByteWriter& w) { w.Bits(640, 13).Bits(0, 3); },
         {"BOX .4@9:[dec3] box, substream count 1 needs 3 bytes, only 0 left in the box"}, 1,
         "num_independent_substreams"},
        {"seven more substreams announced than held", Payload(7, {test::Dec3Substream()}),
         {"dec3.2@0:found 7", "BOX .4@9:[dec3] box, substream count 8 needs 24 bytes, only 3 left in the box"}, 8,
         "num_independent_substreams"},
        {"record cut before its chan_loc",
         [](test::ByteWriter& w) {
             // The first line fills the 2 leading bytes. The record then has 23 bits up to the
             // dependent substream count of 1 and a single bit more, where the location would need
             // 9. That bit lies in byte 12, the offset of the finding.
             w.Bits(640, 13).Bits(0, 3);
             w.Bits(0, 2).Bits(16, 5).Bits(0, 1).Bits(0, 1).Bits(0, 3).Bits(7, 3).Bits(1, 1).Bits(0, 3).Bits(1, 4);
             w.Bits(1, 1);
         },
         {"BOX .4@12:[dec3] box ends before its chan_loc field"}, 1, "substream[0]"},
        {"second record cut after a chan_loc",
         [](test::ByteWriter& w) {
             test::Dec3Substream first;
             first.numDepSub = 1;
             first.chanLoc = 2;
             // Announces two records but writes one, which takes 4 bytes because of its location.
             // With the 2 bytes added below, the payload holds the 2 * 3 = 6 bytes required up
             // front, so the shortage shows only at the second record, at 10 + 4 = 14.
             test::WriteDec3Payload(w, 640, 1, {first});
             w.U16(0);
         },
         {"dec3.2@0:found 1", "BOX .4@14:[dec3] box ends before its substream field"}, 2, "substream[0]"},
    };
    for (const auto& c : cases) {
        ParsedDec3 p(c.payload);
        ASSERT_NE(p.box, nullptr) << c.name;
        EXPECT_EQ(test::OwnFindings(p.box), test::AtBox(p.box, c.expected)) << c.name;
        EXPECT_EQ(p.box->m_Substreams.size(), c.records) << c.name;
        // Shows how far the reading got: a record is listed only once its fields have been read,
        // even though the list already has its full size.
        EXPECT_EQ(p.box->Properties().back().Name(), c.lastProperty) << c.name;
        // The reader stopped at the box's end: the entry's walk has nothing to add.
        EXPECT_EQ(test::OwnFindings(p.box->FirstAncestorOfType(fourCC('e', 'c', '-', '3'))),
                  std::vector<std::string>())
            << c.name;
    }
}

TEST(EC3SpecificBox, RegistersItsSampleEntryForTheStreamPreprocessing)
{
    test::ByteWriter w;
    test::WriteSoundMovie(w, [&] {
        test::WriteAudioEntry(w, "ec-3", test::AudioEntryFields(), [&] {
            w.Box("dec3", [&] { test::WriteDec3Payload(w, 640, 0, {test::Dec3Substream()}); });
        });
    });
    // Has to outlive the checks below, since the map holds plain pointers to entries in this
    // file's tree.
    test::ParsedFile file(w);
    const std::map<uint32_t, SampleEntryBox*>& entries =
        FileProperties::GlobalFileProperties().m_StreamPreprocessEntries;
    // The map belongs to a global object, so this also requires that no entry from a file parsed
    // earlier in the same process remains.
    ASSERT_EQ(entries.size(), 1u);
    // Compares addresses: the registered entry must be the very box in the tree, not an equal one.
    // The cast to Box gives both sides a common type.
    EXPECT_EQ(static_cast<Box*>(entries.at(100)),
              test::SampleDescriptionOf(file)->FirstChildOfType(fourCC('e', 'c', '-', '3')));
}

}  // namespace
