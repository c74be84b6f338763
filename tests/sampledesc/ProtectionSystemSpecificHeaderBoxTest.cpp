/*
 * Writes 'pssh' boxes byte by byte, parses them and checks three things: the fields recorded as
 * properties and members, the findings for a wrong system, size or version, and the running total
 * of 'pssh' sizes. The fixture's Parse wraps one box in a 'moov' and Pssh fetches it; tests with
 * several boxes or other parents build the file themselves. Two pieces of process-wide state are
 * involved: the configured system UUID, which the fixture sets before each test, and the size
 * total in FileProperties, which the tests expect to cover just the file parsed last.
 */
#include "sampledesc/ProtectionSystemSpecificHeaderBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

// The same UUID as text and, below, as bytes. The two must stay in step: a difference would add
// the finding pssh.2 to cases that expect none.
const char* const SYSTEM_ID = "9A04F07998404286AB92E65BE0885F95";
const std::vector<uint8_t> SYSTEM_ID_BYTES = {0x9A, 0x04, 0xF0, 0x79, 0x98, 0x40, 0x42, 0x86,
                                              0xAB, 0x92, 0xE6, 0x5B, 0xE0, 0x88, 0x5F, 0x95};
// Sixteen consecutive byte values: Kid(0x00) gives 00 to 0F and Kid(0xF0) gives F0 to FF, so two
// KIDs in one box can be told apart and a shifted read shows up.
std::vector<uint8_t> Kid(uint8_t first)
{
    std::vector<uint8_t> kid;
    for (int i = 0; i < 16; ++i)
        kid.push_back(uint8_t(first + i));
    return kid;
}

// The configured system UUID is process-wide: each test sets it and puts the
// old value back.
class ProtectionSystemSpecificHeaderBoxTest : public testing::Test {
protected:
    // The comma operator fixes the order: the old value is saved first, then overwritten.
    void SetUp() override { m_Saved = Options().m_SystemUUID, Options().m_SystemUUID = SYSTEM_ID; }
    // Runs even when an ASSERT has ended the test early, so a failure does not leak the setting
    // into later tests.
    void TearDown() override { Options().m_SystemUUID = m_Saved; }
    static ConfigOptions& Options() { return ConfigOptions::GlobalConfigOptions(); }

    // A movie box holding the 'pssh' that `pssh` writes.
    static std::unique_ptr<test::ParsedFile> Parse(const std::function<void(test::ByteWriter&)>& pssh)
    {
        test::ByteWriter w;
        w.Box("moov", [&] { pssh(w); });
        return std::unique_ptr<test::ParsedFile>(new test::ParsedFile(w));
    }
    // Null when the box was not read as this class, hence the ASSERT_NE before each use.
    static ProtectionSystemSpecificHeaderBox* Pssh(const test::ParsedFile& file)
    {
        return dynamic_cast<ProtectionSystemSpecificHeaderBox*>(file.Path("moov.pssh"));
    }

private:
    std::string m_Saved;
};

TEST_F(ProtectionSystemSpecificHeaderBoxTest, ValidVersion0Box)
{
    // Size 32: 8 bytes of header, 4 of version and flags, 16 of SystemID and 4 of DataSize.
    auto file = Parse([](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0); }); });
    ProtectionSystemSpecificHeaderBox* pssh = Pssh(*file);
    ASSERT_NE(pssh, nullptr);
    EXPECT_EQ(test::OwnFindings(pssh), std::vector<std::string>());
    // Offset 8 is the first byte after the header of the 'moov'. Version 0 has no KID_count field,
    // so neither KID_count nor KIDs is recorded.
    EXPECT_EQ(test::PropertyTexts(*pssh),
              (std::vector<std::string>{"offset=8", "size=32", "type=pssh", "version=0", "flags=00 00 00",
                                        std::string("system_uuid=") + SYSTEM_ID, "data_size=0"}));
    std::string text;
    pssh->FormatSystemIdString(text);
    EXPECT_EQ(text, SYSTEM_ID);
    EXPECT_EQ(pssh->m_KidCount, 0u);
    EXPECT_TRUE(pssh->m_Kids.empty());
    EXPECT_EQ(pssh->m_DataSize, 0u);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_PsshTotalSize, 32u);
}

TEST_F(ProtectionSystemSpecificHeaderBoxTest, Version1RecordsItsKids)
{
    auto file = Parse([](test::ByteWriter& w) {
        // Size 68: the 32 bytes of a version 0 box, 4 of KID_count and two KIDs of 16 bytes each.
        w.FullBox("pssh", 1, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(2).Bytes(Kid(0x00)).Bytes(Kid(0xF0)).U32(0); });
    });
    ProtectionSystemSpecificHeaderBox* pssh = Pssh(*file);
    ASSERT_NE(pssh, nullptr);
    EXPECT_EQ(test::OwnFindings(pssh), std::vector<std::string>());
    EXPECT_EQ(test::PropertyTexts(*pssh),
              (std::vector<std::string>{"offset=8", "size=68", "type=pssh", "version=1", "flags=00 00 00",
                                        std::string("system_uuid=") + SYSTEM_ID, "KID_count=2",
                                        "KIDs=[KID[0]=000102030405060708090A0B0C0D0E0F,"
                                        "KID[1]=F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF]",
                                        "data_size=0"}));
    // Fatal, because the next line indexes the second KID.
    ASSERT_EQ(pssh->m_Kids.size(), 2u);
    EXPECT_EQ(pssh->m_Kids[1].ToString(), "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    EXPECT_EQ(pssh->m_KidCount, 2u);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_PsshTotalSize, 68u);
}

// DataSize is at byte 36 in version 0, 16 bytes after the SystemID. A DataSize above 0 gives
// pssh.4 there. It is also compared with the bytes left in the box: with 10 announced and 6
// present, pssh.1 says "expected 6, found 10". The two are independent, so DataSize 0 with 4 bytes
// left gives pssh.1 alone.
TEST_F(ProtectionSystemSpecificHeaderBoxTest, Rules)
{
    // The 'pssh' stands at byte 8, its SystemID at 20; findings with their severity.
    const struct {
        const char* name;
        // Compared with the SystemID as upper-case text, so the same UUID in lower case counts as
        // another system (pssh.2). An empty setting gives pssh.3 instead, without a comparison.
        const char* setting;
        std::function<void(test::ByteWriter&)> write;
        std::vector<std::string> expected;
    } cases[] = {
        {"no system_uuid setting",
         "",
         [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0); }); },
         {"W pssh.3@0: "}},
        {"setting in lower case",
         "9a04f07998404286ab92e65be0885f95",
         [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0); }); },
         {"W pssh.2@20: "}},
        {"another system",
         SYSTEM_ID,
         [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(Kid(0)).U32(0); }); },
         {"W pssh.2@20: "}},
        {"DataSize 10 with 10 bytes",
         SYSTEM_ID,
         [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(10).Zeros(10); }); },
         {"E pssh.4@36: "}},
        {"DataSize 10 with 6 bytes",
         SYSTEM_ID,
         [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(10).Zeros(6); }); },
         {"E pssh.4@36: ", "E pssh.1@8:  expected 6, found 10"}},
        {"DataSize 0 with 4 bytes",
         SYSTEM_ID,
         [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0).U32(7); }); },
         {"E pssh.1@8:  expected 4, found 0"}},
        {"DataSize far larger than the box",
         SYSTEM_ID,
         [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0xFFFFFFFF); }); },
         {"E pssh.4@36: ", "E pssh.1@8:  expected 0, found 4294967295"}},
        {"version 1 with no KIDs",
         SYSTEM_ID,
         [](test::ByteWriter& w) { w.FullBox("pssh", 1, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0).U32(0); }); },
         {}},
        {"version 2 is read like version 1",
         SYSTEM_ID,
         [](test::ByteWriter& w) {
             // The version is reported, yet the KID list is still read. If it were skipped, the
             // KID count of 1 would be taken for DataSize and bring findings of its own.
             w.FullBox("pssh", 2, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(1).Bytes(Kid(0)).U32(0); });
         },
         {"E BOX .5@8: [pssh] box version is 2, expected 0"}},
        {"version 255",
         SYSTEM_ID,
         [](test::ByteWriter& w) { w.FullBox("pssh", 255, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0).U32(0); }); },
         {"E BOX .5@8: [pssh] box version is 255, expected 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the value from SetUp and has to come before Parse. No restore is needed here,
        // as TearDown puts back what SetUp saved.
        Options().m_SystemUUID = c.setting;
        auto file = Parse(c.write);
        ProtectionSystemSpecificHeaderBox* pssh = Pssh(*file);
        ASSERT_NE(pssh, nullptr);
        EXPECT_EQ(test::MarkedFindings(*pssh), c.expected);
        // The whole box counts, whatever it holds.
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_PsshTotalSize, pssh->Size());
    }
}

// A KID takes 16 bytes, so the count 4294967295 needs 68719476720, which takes 64-bit arithmetic
// to get right. With count 2 and one KID, 32 bytes are needed and 16 + 4 = 20 are left. In both
// cases no KID is stored, not even the one that is there.
TEST_F(ProtectionSystemSpecificHeaderBoxTest, CountsThatDoNotFitAreNotRead)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> write;
        std::string expected;  // the last finding; the 'pssh' stands at byte 8
        const char* kidCount;  // the "KID_count" property; null for none
    } cases[] = {
        {"KID_count 0xFFFFFFFF",
         [](test::ByteWriter& w) { w.FullBox("pssh", 1, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0xFFFFFFFF).U32(0); }); },
         "BOX .4@36:[pssh] box, KID_count 4294967295 needs 68719476720 bytes, only 4 left in the box", "4294967295"},
        {"KID_count 2 with one KID",
         [](test::ByteWriter& w) {
             w.FullBox("pssh", 1, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(2).Bytes(Kid(0)).U32(0); });
         },
         "BOX .4@36:[pssh] box, KID_count 2 needs 32 bytes, only 20 left in the box", "2"},
        {"no KID_count", [](test::ByteWriter& w) { w.FullBox("pssh", 1, 0, [&] { w.Bytes(SYSTEM_ID_BYTES); }); },
         "BOX .4@36:[pssh] box ends before its KID_count field", nullptr},
        {"no DataSize", [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U16(0); }); },
         "BOX .4@36:[pssh] box ends before its DataSize field", nullptr},
        {"half a SystemID", [](test::ByteWriter& w) { w.FullBox("pssh", 0, 0, [&] { w.Zeros(8); }); },
         "BOX .4@20:[pssh] box ends before its SystemID field", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = Parse(c.write);
        ProtectionSystemSpecificHeaderBox* pssh = Pssh(*file);
        ASSERT_NE(pssh, nullptr);
        // Other findings may come first; the one about the field that does not fit must be the
        // last, since reading stops there.
        const std::vector<std::string> own = test::OwnFindings(pssh);
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(own.back(), c.expected);
        // A count that was read is recorded even if its KIDs do not fit; one that could not be
        // read leaves no property.
        if (c.kidCount) {
            EXPECT_EQ(pssh->Find("KID_count").StringValue(), c.kidCount);
        } else {
            EXPECT_EQ(pssh->Find("KID_count").Type(), uint32_t(Property::BAD));
        }
        // Find answers with a property of type BAD when there is none of that name. Reading
        // stopped before these two in each case.
        EXPECT_EQ(pssh->Find("KIDs").Type(), uint32_t(Property::BAD));
        EXPECT_EQ(pssh->Find("data_size").Type(), uint32_t(Property::BAD));
        EXPECT_TRUE(pssh->m_Kids.empty());
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_PsshTotalSize, pssh->Size());
        // The box is left at its end: the movie box finds no fault in its layout.
        for (const std::string& f : test::OwnFindings(file->Path("moov")))
            EXPECT_NE(f.substr(0, 4), "BOX ") << f;
    }
}

TEST_F(ProtectionSystemSpecificHeaderBoxTest, BoxTooSmallForVersionAndFlagsIsLeftToItsParent)
{
    // An 8-byte 'pssh' followed by bytes that would read as version 2: nothing
    // beyond the header is judged or read, and its 8 bytes still count.
    auto file = Parse([](test::ByteWriter& w) {
        w.Box("pssh");
        w.U32(0x02000000);
    });
    ProtectionSystemSpecificHeaderBox* pssh = Pssh(*file);
    ASSERT_NE(pssh, nullptr);
    EXPECT_EQ(test::OwnFindings(pssh), std::vector<std::string>());
    EXPECT_EQ(pssh->Find("system_uuid").Type(), uint32_t(Property::BAD));
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_PsshTotalSize, 8u);
    const std::vector<std::string> moov = test::OwnFindings(file->Path("moov"));
    ASSERT_FALSE(moov.empty());
    // Version and flags would make the box 12 bytes long, but its size says 8, which leaves 4 too
    // few.
    EXPECT_EQ(moov.at(0), "BOX .4@8:[pssh] box, found 4 too few bytes");
}

TEST_F(ProtectionSystemSpecificHeaderBoxTest, SizesOfAllBoxesAddUp)
{
    // Every box counts in full, its 64-bit size header included, whatever it holds.
    test::ByteWriter w;
    w.Box("moov", [&] {
        // 32 bytes, then 32 + 3 = 35 for the next box with its three data bytes.
        w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0); });
        w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(3).Zeros(3); });
        // The last argument asks for the 64-bit size header, 16 bytes instead of 8: 16 + 4 + 16 +
        // 4 + 16 + 4 = 60.
        w.BeginFullBox("pssh", 1, 0, true).Bytes(SYSTEM_ID_BYTES).U32(1).Bytes(Kid(0)).U32(0).EndBox();
        // The 1000 KIDs do not fit, but the box still adds its own 32 bytes.
        w.FullBox("pssh", 1, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(1000); });
    });
    test::ParsedFile file(w);
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_PsshTotalSize, 32u + 35u + 60u + 32u);
}

// A 'pssh' at the top level is read like any other and reported for its place; [XXXX] is the
// parent type shown when there is no enclosing box.
TEST_F(ProtectionSystemSpecificHeaderBoxTest, OutsideTheMovieBox)
{
    test::ByteWriter w;
    w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0); });
    w.Box("moov", [&] { w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(0); }); });
    test::ParsedFile file(w);
    Box* top = file.Path("pssh");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(test::OwnFindings(top),
              (std::vector<std::string>{"FILE.10@0:[pssh] box expects [moov] as parent, found [XXXX]"}));
    EXPECT_EQ(test::OwnFindings(file.Path("moov.pssh")), std::vector<std::string>());
    // Both count.
    EXPECT_EQ(FileProperties::GlobalFileProperties().m_PsshTotalSize, 64u);
}

// 300 KiB are 307,200 bytes and the 'free' box has 300,000. With 7,199 bytes of 'pssh' the sum is
// 307,199, one short, and FILE.14 remains; with 10,000 it is 310,000 and passes. Without a 'pssh',
// FILE.34 comes as well.
TEST_F(ProtectionSystemSpecificHeaderBoxTest, SizesReachTheDccStateCheck)
{
    // A licensed uvu file needs 300 KiB of 'free' and DRM boxes together.
    const struct {
        const char* name;
        uint32_t dataBytes;  // DataSize and data bytes of the one 'pssh'; 0: no 'pssh'
        std::vector<std::string> expected;
    } cases[] = {
        {"no pssh", 0, {"FILE.34@0:DCC state is licensed", "FILE.14@0:DCC state is licensed"}},
        {"7,199 bytes of pssh", 7199 - 32, {"FILE.14@0:DCC state is licensed"}},
        {"10,000 bytes of pssh", 10000 - 32, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        w.Box("moov", [&] {
            if (c.dataBytes)
                w.FullBox("pssh", 0, 0, [&] { w.Bytes(SYSTEM_ID_BYTES).U32(c.dataBytes).Zeros(c.dataBytes); });
            // The 8 bytes taken off are the box header, so the whole box is 300,000 bytes long.
            w.Box("free", [&] { w.Zeros(300000 - 8); });
        });
        test::ParsedFile file(w);
        FileProperties::GlobalFileProperties().m_BaseLocation = "https://example.com/base";
        file.Analyzer().m_Options->m_DCCState = "licensed";
        // Called by hand once the size total and the settings are in place. Its findings belong to
        // the analyzer and not to a box, so they are read from there.
        file.Analyzer().ValidateDCCState();
        EXPECT_EQ(test::OwnFindings(&file.Analyzer()), c.expected);
    }
}

}  // namespace
