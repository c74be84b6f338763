/*
 * Checks how an 'ftyp' box becomes properties on the box, entries in the global FileProperties
 * registry and findings from the brand rules. Each test builds its bytes in memory, parses them
 * through a ParsedFile and inspects the resulting box. The brand findings depend on the brands in
 * the box, the file kind handed to ParsedFile and the process-wide delivery targets, which the
 * tests set before they build the ParsedFile. The later tests cover boxes whose size does not fit
 * their fields, and a box in the wrong place.
 */
#include "boxes/FiletypeBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ConfigOptions.h"
#include "core/FileProperties.h"
#include "support/BoxFindings.h"
#include "support/ByteWriter.h"
#include "support/ParsedFile.h"

namespace {

// Keeps the global delivery targets from leaking between tests: they are emptied before each test,
// in case something else left a value, and again afterwards. A test that sets no targets therefore
// runs with none.
class FiletypeBoxTest : public testing::Test {
protected:
    void SetUp() override { ConfigOptions::GlobalConfigOptions().m_DeliveryTargets.clear(); }
    void TearDown() override { ConfigOptions::GlobalConfigOptions().m_DeliveryTargets.clear(); }

    // Builds a file consisting of a single 'ftyp'. Its size is 16 bytes plus 4 per brand: 8 of
    // header, 4 of major brand and 4 of minor version. An empty brand list is valid and gives a
    // 16-byte box.
    static test::ByteWriter Ftyp(const char* major, uint32_t minor, const std::vector<const char*>& brands)
    {
        test::ByteWriter w;
        w.Box("ftyp", [&] {
            w.FourCC(major).U32(minor);
            for (const char* brand : brands)
                w.FourCC(brand);
        });
        return w;
    }
};

TEST_F(FiletypeBoxTest, RecordsTheBrandsInTheBoxAndTheRegistry)
{
    // Without this target, the 'cfd1' in the brand list would itself produce a finding, and the
    // test expects none.
    ConfigOptions::GlobalConfigOptions().m_DeliveryTargets = "cfd1";
    test::ParsedFile file(Ftyp("ccff", 210, {"ccff", "uvvu", "cfd1", "uvvu"}));
    Box* ftyp = file.Path("ftyp");
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(file.Findings(), std::vector<std::string>{});
    // The box's own properties keep the duplicate 'uvvu', so the count is 4 and the size 16 + 4 *
    // 4 = 32, whereas the registry checked below holds three brands.
    EXPECT_EQ(test::PropertyTexts(*ftyp),
              (std::vector<std::string>{"offset=0", "size=32", "type=ftyp", "major_brand=ccff", "minor_version=210",
                                        "num_compatible_brands=4",
                                        "brands=[brand[0]=ccff,brand[1]=uvvu,brand[2]=cfd1,brand[3]=uvvu]"}));
    const FileProperties& registry = FileProperties::GlobalFileProperties();
    EXPECT_EQ(registry.m_MajorBrand, fourCC('c', 'c', 'f', 'f'));
    EXPECT_EQ(registry.m_MinorVersion, 210u);
    // A brand listed twice is registered once.
    EXPECT_EQ(registry.m_CompatibleBrands, (std::vector<std::string>{"ccff", "uvvu", "cfd1"}));
    // The cast confirms that the parser created the specific class for this type, and gives access
    // to the typed getters.
    auto* box = dynamic_cast<FiletypeBox*>(ftyp);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->MajorBrand(), fourCC('c', 'c', 'f', 'f'));
    EXPECT_EQ(box->MinorVersion(), 210u);
}

TEST_F(FiletypeBoxTest, BrandRules)
{
    // Offsets: major_brand ends at 12, minor_version at 16, each brand adds 4.
    struct Case {
        const char* name;
        // Selects which brand rules apply. A FILE_KIND_UVU file needs both 'uvvu' and 'cfd1'; for
        // the single-track kinds a 'cfd1' is a finding even when targeted. The FILE_KIND_OTHER
        // cases get findings about the major brand and minor version but none about missing
        // brands.
        uint32_t kind;
        // Matched as plain text, so spaces, commas or stray letters around a brand make no
        // difference. On single-track files the comparison works both ways: a targeted brand that
        // is absent and a present 'cfd2', 'cfd3' or 'cfd4' that is not targeted are both findings.
        const char* targets;
        const char* major;
        // Also decides whether a 'uvvu' major brand stands in for the compatible brand: with 200
        // it does, with 5 it does not, and the missing brand is then reported as well.
        uint32_t minor;
        std::vector<const char*> brands;
        // Brand findings carry the offset where the brand list ends, not that of the brand
        // concerned: three brands give 16 + 3 * 4 = 28. Findings on the major brand sit at 12 and
        // those on the minor version at 16.
        std::vector<std::string> findings;
    } const cases[] = {
        {"multi-track file with cfd1 targeted", FILE_KIND_UVU, "cfd1", "ccff", 210, {"ccff", "uvvu", "cfd1"}, {}},
        {"multi-track file, cfd1 not targeted", FILE_KIND_UVU, "", "ccff", 210, {"ccff", "uvvu", "cfd1"},
         {"E ftyp.7@28: 'cfd1' found, but not specified as a delivery target"}},
        {"multi-track file without cfd1 or uvvu", FILE_KIND_UVU, "cfd1", "ccff", 200, {"ccff"},
         {"E ftyp.6@20: 'uvvu' brand not found", "E ftyp.7@20: 'cfd1' brand not found for multi-track DCC"}},
        {"single-track file with cfd2 not targeted", FILE_KIND_UVV, "", "ccff", 210, {"uvvu", "cfd2"},
         {"E ftyp.8@24: 'cfd2' found, but not specified as a delivery target"}},
        {"single-track file with cfd1", FILE_KIND_UVA, "cfd1", "ccff", 210, {"uvvu", "cfd1"},
         {"E ftyp.7@24: 'cfd1' found on single track DCC"}},
        {"single-track file missing targeted brands", FILE_KIND_UVT, "cfd1 cfd3", "ccff", 210, {"uvvu"},
         {"E ftyp.7@20: 'cfd1' not found, but was specified as a delivery target",
          "E ftyp.9@20: 'cfd3' not found, but was specified as a delivery target"}},
        {"single-track file, every brand targeted", FILE_KIND_UVA, "cfd2,cfd3,cfd4", "ccff", 210,
         {"uvvu", "cfd2", "cfd3", "cfd4"}, {}},
        {"single-track file with cfd3 and cfd4 not targeted", FILE_KIND_UVV, "cfd2", "ccff", 210,
         {"uvvu", "cfd2", "cfd3", "cfd4"},
         {"E ftyp.9@32: 'cfd3' found, but not specified as a delivery target",
          "E ftyp.10@32: 'cfd4' found, but not specified as a delivery target"}},
        {"the targets text is searched as a whole", FILE_KIND_UVA, "xcfd2x", "ccff", 210, {"uvvu", "cfd2"}, {}},
        {"uvvu major brand with a CFF minor version counts as the brand", FILE_KIND_UVU, "cfd1", "uvvu", 200,
         {"cfd1"}, {}},
        {"uvvu major brand with another minor version", FILE_KIND_UVU, "cfd1", "uvvu", 5, {"cfd1"},
         {"E ftyp.3@16: Found 5", "E ftyp.6@20: 'uvvu' brand not found"}},
        {"ccff with another minor version", FILE_KIND_OTHER, "", "ccff", 100, {}, {"E ftyp.2@16: Found 100"}},
        {"ccff with the largest minor version", FILE_KIND_OTHER, "", "ccff", 0xFFFFFFFF, {},
         {"E ftyp.2@16: Found 4294967295"}},
        {"other major brand, other file", FILE_KIND_OTHER, "", "isom", 512, {"isom", "iso2"},
         {"E ftyp.1@12: Found \"isom\""}},
        {"unprintable major brand", FILE_KIND_OTHER, "", "\x01\x02\x03\x04", 0, {}, {"E ftyp.1@12: Found \"XXXX\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned for every case, including the empty text, so that no case inherits the targets
        // of the one before.
        ConfigOptions::GlobalConfigOptions().m_DeliveryTargets = c.targets;
        test::ParsedFile file(Ftyp(c.major, c.minor, c.brands), c.kind);
        Box* ftyp = file.Path("ftyp");
        ASSERT_NE(ftyp, nullptr);
        EXPECT_EQ(test::MarkedFindings(*ftyp), c.findings);
        EXPECT_EQ(file.Findings().size(), c.findings.size());  // nothing else in the file
    }
}

TEST_F(FiletypeBoxTest, BoxTooShortForItsFieldsReadsNoBrands)
{
    // 8 to 15 bytes: no room for major_brand and minor_version, hence no
    // brands at all; the brand rules still see a file without them.
    struct Case {
        // Number of bytes after the 8-byte header. The brand findings land at the end of the box,
        // 8 + payload, so 7 bytes give offset 15.
        size_t payload;
        std::vector<std::string> findings;
    } const cases[] = {
        {0,
         {"E BOX .4@0: [ftyp] box, found 0 bytes after the header, too few for major_brand and minor_version",
          "E ftyp.6@8: 'uvvu' brand not found", "E ftyp.7@8: 'cfd1' brand not found for multi-track DCC"}},
        {4,
         {"E BOX .4@0: [ftyp] box, found 4 bytes after the header, too few for major_brand and minor_version",
          "E ftyp.6@12: 'uvvu' brand not found", "E ftyp.7@12: 'cfd1' brand not found for multi-track DCC"}},
        {7,
         {"E BOX .4@0: [ftyp] box, found 7 bytes after the header, too few for major_brand and minor_version",
          "E ftyp.6@15: 'uvvu' brand not found", "E ftyp.7@15: 'cfd1' brand not found for multi-track DCC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        test::ByteWriter w;
        // Takes a prefix of the two fields. With 4 bytes a whole major brand is there, yet neither
        // field is recorded, because the two are read together or not at all.
        w.Box("ftyp", [&] { w.Str(std::string("ccffuvvu").substr(0, c.payload)); });
        // Puts more bytes directly behind the short box, so a read past its end would pick up this
        // header as field data.
        w.Box("skip");
        // Neither a kind nor a target is given, and the expected findings are those of a
        // multi-track file; its missing 'cfd1' is reported even though nothing targets it.
        test::ParsedFile file(w);
        Box* ftyp = file.Path("ftyp");
        ASSERT_NE(ftyp, nullptr);
        EXPECT_EQ(test::MarkedFindings(*ftyp), c.findings);
        EXPECT_EQ(file.Findings().size(), c.findings.size());  // the box was left at its declared end
        EXPECT_EQ(test::PropertyTexts(*ftyp),
                  (std::vector<std::string>{"offset=0", "size=" + std::to_string(8 + c.payload), "type=ftyp",
                                            "num_compatible_brands=0", "brands=[]"}));
        EXPECT_TRUE(FileProperties::GlobalFileProperties().m_CompatibleBrands.empty());
        EXPECT_NE(file.Path("skip"), nullptr);
    }
}

TEST_F(FiletypeBoxTest, PartialBrandAtTheEndIsLeftToTheSizeCheck)
{
    test::ByteWriter w;
    // After the two fixed fields 6 bytes remain, enough for one whole brand with 2 bytes left
    // over.
    w.Box("ftyp", [&] { w.FourCC("ccff").U32(210).FourCC("uvvu").U16(0x6366); });
    // This kind keeps the missing-brand rules quiet, so the size finding is the only one to
    // expect.
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* ftyp = file.Path("ftyp");
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(ftyp->Find("num_compatible_brands").IntValue(), 1u);
    EXPECT_EQ(file.Details(), (std::vector<std::string>{"BOX .4: [ftyp] box, found 2 extra bytes"}));
}

TEST_F(FiletypeBoxTest, SizeBeyondTheDataReadsOnlyTheBrandsThere)
{
    // Declared sizes far beyond the 24 bytes present, as a 32-bit size and as a
    // 64-bit largesize: the brand count follows the data, not the declaration.
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large);
        test::ByteWriter w;
        // The largesize form has a 16-byte header instead of 8, so the data ends at 32 rather than
        // 24. The size is patched after EndBox, once the box is complete: at byte 8 for the 64-bit
        // field, at byte 0 for the 32-bit one.
        w.BeginBox("ftyp", large).FourCC("ccff").U32(210).FourCC("uvvu").FourCC("cfd1").EndBox();
        if (large)
            w.Patch(8, 0xFFFFFFFFFFFFull, 8);
        else
            w.Patch(0, 0xFFFFFFFF, 4);
        test::ParsedFile file(w);
        Box* ftyp = file.Path("ftyp");
        ASSERT_NE(ftyp, nullptr);
        // Dividing the declared 32-bit size into brands would give over a billion entries; the
        // count must stay at the two that exist.
        EXPECT_EQ(ftyp->Find("num_compatible_brands").IntValue(), 2u);
        EXPECT_EQ(FileProperties::GlobalFileProperties().m_CompatibleBrands,
                  (std::vector<std::string>{"uvvu", "cfd1"}));
        // Just the box's own findings are compared here, not the total for the file as in the
        // tests above.
        EXPECT_EQ(test::MarkedFindings(*ftyp),
                  (std::vector<std::string>{"E ftyp.7@" + std::string(large ? "32" : "24") +
                                            ": 'cfd1' found, but not specified as a delivery target"}));
    }
}

TEST_F(FiletypeBoxTest, OnlyAtTheTopLevel)
{
    test::ByteWriter w;
    // The inner box has an accepted major brand and minor version and no compatible brands.
    // Together with FILE_KIND_OTHER this leaves the wrong parent as the one finding, at offset 8
    // behind the 'moov' header.
    w.Box("moov", [&] { w.Box("ftyp", [&] { w.FourCC("ccff").U32(210); }); });
    test::ParsedFile file(w, FILE_KIND_OTHER);
    Box* ftyp = file.Path("moov.ftyp");
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(test::MarkedFindings(*ftyp),
              (std::vector<std::string>{"E FILE.10@8: [ftyp] box expects (file) as parent, found [moov]"}));
}

}  // namespace
