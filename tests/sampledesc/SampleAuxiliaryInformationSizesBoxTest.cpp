/*
 * Checks how a 'saiz' box is parsed and how its sizes are compared with the records of the 'senc'
 * beside it. The tests write both boxes into one track fragment and look at the findings of each,
 * because the comparison reports on two sides: a differing sample count on the 'saiz', a differing
 * record length on the 'senc'. The 'senc' keeps the same three valid records, so the differences
 * come from the 'saiz' fields alone.
 */
#include "sampledesc/SampleAuxiliaryInformationSizesBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/SampleEncryptionFixture.h"
#include "support/BoxFindings.h"

namespace {

// By default each record is said to be 16 bytes long, which is what ThreeSamples() produces: 8
// bytes of IV, 2 of subsample_count and 6 for one subsample entry.
struct SaizFields {
    unsigned version = 0;
    uint32_t flags = 1;
    const char* auxInfoType = "cenc";
    uint8_t defaultSize = 16;
    std::optional<uint32_t> sampleCount;  // the number of sizes unless set
    std::vector<uint8_t> sizes;           // written only with default size 0
};

void WriteSaiz(test::ByteWriter& w, const SaizFields& f)
{
    w.FullBox("saiz", f.version, f.flags, [&] {
        if (f.flags & 1)
            w.FourCC(f.auxInfoType).U32(0);
        // An explicit sampleCount wins, whatever is written behind it. Otherwise a nonzero default
        // size claims 3 samples, the number in ThreeSamples(), and default size 0 claims as many
        // as there are sizes.
        w.U8(f.defaultSize).U32(f.sampleCount ? *f.sampleCount : (f.defaultSize ? 3 : uint32_t(f.sizes.size())));
        if (f.defaultSize == 0)
            w.Bytes(f.sizes);
    });
}

std::vector<test::SencSample> ThreeSamples()
{
    // Each entry adds up to the 100 bytes of a sample and the IVs count up by one, so the 'senc'
    // has no findings of its own to mix with those of the comparison. A change in the number of
    // samples must be followed in WriteSaiz.
    return {{test::Iv8(1), {{20, 80}}}, {test::Iv8(2), {{20, 80}}}, {test::Iv8(3), {{20, 80}}}};
}

// Both box pointers lead into the tree that file owns and must not outlive it.
struct Parsed {
    std::unique_ptr<test::ParsedFile> file;
    SampleAuxiliaryInformationSizesBox* saiz = nullptr;
    SampleEncryptionBox* senc = nullptr;
};

// A fragment of three 100-byte video samples with the 'saiz' and, unless
// told otherwise, a 'senc' of one subsample per sample behind 8-byte IVs.
Parsed Parse(const SaizFields& fields, bool withSenc = true)
{
    test::EncryptedFile f;
    f.fragments[0].more = [=](test::ByteWriter& w) {
        WriteSaiz(w, fields);
        if (withSenc)
            test::WriteSenc(w, 2, ThreeSamples());
    };
    Parsed p;
    p.file = f.Parse();
    p.saiz = dynamic_cast<SampleAuxiliaryInformationSizesBox*>(test::TrafChild(*p.file, "saiz"));
    p.senc = test::SencOf(*p.file);
    return p;
}

TEST(SampleAuxiliaryInformationSizesBox, MatchingSizesRecordTheFields)
{
    SaizFields fields;
    // Default size 0 switches to the table of one byte per sample. The box is then 12 bytes of
    // header with version and flags, 8 of type and parameter, 1 of default size, 4 of count and 3
    // sizes: 28 in all.
    fields.defaultSize = 0;
    fields.sizes = {16, 16, 16};
    Parsed p = Parse(fields);
    ASSERT_NE(p.saiz, nullptr);
    EXPECT_EQ(test::OwnFindings(p.saiz), std::vector<std::string>());
    EXPECT_EQ(test::OwnFindings(p.senc), std::vector<std::string>());
    EXPECT_EQ(test::PropertyTexts(*p.saiz),
              (std::vector<std::string>{"offset=" + std::to_string(p.saiz->ByteOffset()), "size=28", "type=saiz",
                                        "version=0", "flags=00 00 01", "aux_info_type=cenc",
                                        "aux_info_type_parameter=0", "default_sample_info_size=0", "sample_count=3",
                                        "sample_info_size0=16", "sample_info_size1=16", "sample_info_size2=16"}));
    EXPECT_EQ(p.saiz->m_AuxInfoType, fourCC('c', 'e', 'n', 'c'));
    EXPECT_EQ(p.saiz->m_SampleInfoSizes, (std::vector<uint8_t>{16, 16, 16}));
    // Beside a 'saiz', the 'senc' records what it compared.
    const std::vector<std::string> senc = test::PropertyTexts(*p.senc);
    // Two properties for each of three samples make the last 6 entries. Counting from the end
    // keeps the check independent of the properties in front of them.
    EXPECT_EQ(std::vector<std::string>(senc.end() - 6, senc.end()),
              (std::vector<std::string>{"sample0.IVSize=8", "sample0.subsample_count=1", "sample1.IVSize=8",
                                        "sample1.subsample_count=1", "sample2.IVSize=8", "sample2.subsample_count=1"}));
    ASSERT_NE(p.senc->m_SampleInfo, nullptr);
}

TEST(SampleAuxiliaryInformationSizesBox, Rules)
{
    // Offsets from the first byte of the 'saiz'; the comparison of each
    // record's length is raised on the 'senc'.
    const struct {
        const char* name;
        std::function<void(SaizFields&)> change;
        // The table is judged by the bytes left behind the count: 2 sizes for a count of 3 are 1
        // too few, 4 sizes are 1 extra, and a count of 4294967295 with no sizes is short by that
        // whole number.
        std::vector<std::string> saiz;
        // One finding for each record whose length differs. With sizes {16, 17} against three
        // records, index 0 agrees, index 1 is reported as 17 against 16, and index 2 has no size
        // to compare, so just the count finding on the 'saiz' tells of it.
        std::vector<std::string> senc;
        bool withSenc;
    } cases[] = {
        {"default size matching every record", [](SaizFields&) {}, {}, {}, true},
        {"flags 0: no type, flags finding and type finding",
         [](SaizFields& f) { f.flags = 0; },
         {"saiz.2@9:flags found: 00 00 00", "saiz.4@8:expected 'cenc', but found 'XXXX'"}, {}, true},
        {"version 1", [](SaizFields& f) { f.version = 1; }, {"BOX .5@0:[saiz] box version is 1, expected 0"}, {}, true},
        {"another type", [](SaizFields& f) { f.auxInfoType = "cbcs"; },
         {"saiz.4@8:expected 'cenc', but found 'cbcs'"}, {}, true},
        {"default size 8 against records of 16",
         [](SaizFields& f) { f.defaultSize = 8; },
         {},
         {"saiz.5@0:[saiz] default_sample_info_size is 8, [senc] SampleEncryptionInfo[0] length is 16",
          "saiz.5@0:[saiz] default_sample_info_size is 8, [senc] SampleEncryptionInfo[1] length is 16",
          "saiz.5@0:[saiz] default_sample_info_size is 8, [senc] SampleEncryptionInfo[2] length is 16"},
         true},
        {"one size that differs",
         [](SaizFields& f) { f.defaultSize = 0, f.sizes = {16, 17, 16}; },
         {},
         {"saiz.5@0:[saiz] sample_info_size[1] is 17, [senc] SampleEncryptionInfo[1] length is 16"}, true},
        {"fewer sizes than records: the rest are not compared",
         [](SaizFields& f) { f.defaultSize = 0, f.sizes = {16, 17}; },
         {"saiz.5@0:[saiz] sampleCount is 2, [senc] sampleCount is 3"},
         {"saiz.5@0:[saiz] sample_info_size[1] is 17, [senc] SampleEncryptionInfo[1] length is 16"}, true},
        {"sizes past the end of the box",
         [](SaizFields& f) { f.defaultSize = 0, f.sizes = {16, 16}, f.sampleCount = 3; },
         {"BOX .4@0:[saiz] default_sample_info_sizes is 0, found 1 too few bytes of data"}, {}, true},
        {"a huge count with no sizes",
         [](SaizFields& f) { f.defaultSize = 0, f.sizes = {}, f.sampleCount = 0xFFFFFFFFu; },
         {"BOX .4@0:[saiz] default_sample_info_sizes is 0, found 4294967295 too few bytes of data",
          "saiz.5@0:[saiz] sampleCount is 4294967295, [senc] sampleCount is 3"},
         {}, true},
        {"bytes after the count",
         [](SaizFields& f) { f.defaultSize = 0, f.sizes = {16, 16, 16, 16}, f.sampleCount = 3; },
         {"BOX .4@0:[saiz] default_sample_info_sizes is 0, found 1 extra bytes of data"}, {}, true},
        {"no 'senc' beside it", [](SaizFields&) {}, {"saiz.6@0:"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaizFields fields;
        c.change(fields);
        Parsed p = Parse(fields, c.withSenc);
        // A missing box ends the whole test here, since the checks below follow the pointer.
        ASSERT_NE(p.saiz, nullptr);
        EXPECT_EQ(test::OwnFindings(p.saiz), test::AtBox(p.saiz, c.saiz));
        if (c.withSenc) {
            ASSERT_NE(p.senc, nullptr);
            // These findings are raised on the 'senc' but located at the first byte of the 'saiz',
            // hence p.saiz as the base here too.
            EXPECT_EQ(test::OwnFindings(p.senc), test::AtBox(p.saiz, c.senc));
        }
    }
}

TEST(SampleAuxiliaryInformationSizesBox, OutsideATrackFragment)
{
    test::ByteWriter w;
    // The default box claims three samples of 16 bytes, but without a 'senc' no size is compared:
    // what remains is the parent finding and the saiz.6 of a fragment that lacks its 'senc'.
    w.Box("moov", [&] { WriteSaiz(w, SaizFields()); });
    test::ParsedFile file(w);
    Box* saiz = file.Path("moov.saiz");
    ASSERT_NE(saiz, nullptr);
    EXPECT_EQ(test::OwnFindings(saiz), test::AtBox(saiz, {"saiz.1@0:found parent [moov]", "saiz.6@0:"}));
}

}  // namespace
