/*
 * Checks how a 'saio' box, which points to the IVs in a 'senc', is parsed and validated. A set of
 * fields is written into a small file, the file is parsed, and the box is found again in the tree,
 * where its findings and properties are compared with expected text. The right offset depends on
 * the layout of the very file that holds it, so Parse builds each fragment twice: once with zero
 * offsets to measure, then with the real ones.
 */
#include "sampledesc/SampleAuxiliaryInformationOffsetsBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/SampleEncryptionFixture.h"
#include "support/BoxFindings.h"

namespace {

// The defaults describe a valid box, so a test case changes just the field it is about.
struct SaioFields {
    unsigned version = 0;
    uint32_t flags = 1;
    const char* auxInfoType = "cenc";
    std::optional<uint32_t> entryCount;  // the number of offsets unless set
    // Offsets as distances from the 'senc' first IV, which the test turns
    // into what the box holds once the layout is known.
    std::vector<int64_t> fromFirstIv = {0};
};

void WriteSaio(test::ByteWriter& w, const SaioFields& f, const std::vector<uint64_t>& offsets)
{
    w.FullBox("saio", f.version, f.flags, [&] {
        // Bit 0 alone decides whether the type and its parameter are written: flags 3 keeps these
        // 8 bytes, while flags 0 moves entry_count from byte 20 to byte 12.
        if (f.flags & 1)
            w.FourCC(f.auxInfoType).U32(0);
        // entryCount replaces the number written but not the offsets that follow, which lets the
        // count and the payload disagree.
        w.U32(f.entryCount ? *f.entryCount : uint32_t(offsets.size()));
        for (uint64_t offset : offsets) {
            // A version other than 0 gets 8-byte offsets, so the version 2 case has the layout the
            // parser is expected to assume for it.
            if (f.version == 0)
                w.U32(offset);
            else
                w.U64(offset);
        }
    });
}

// saio points into the tree held by file, so use it only while file lives. Returning the struct
// keeps the pointer valid, because the ParsedFile itself does not move.
struct Parsed {
    std::unique_ptr<test::ParsedFile> file;
    SampleAuxiliaryInformationOffsetsBox* saio = nullptr;
};

// A fragment whose 'traf' holds the 'saio' and then, unless told otherwise,
// a 'senc'. The file is written twice: the first time tells where the
// 'senc' and the 'moof' lie, so that the offsets can be set relative to them.
Parsed Parse(const SaioFields& fields, bool withSenc = true)
{
    auto build = [&](const std::vector<uint64_t>& offsets) {
        test::EncryptedFile f;
        f.fragments[0].more = [=](test::ByteWriter& w) {
            WriteSaio(w, fields, offsets);
            if (withSenc)
                test::WriteSenc(w, 2,
                                {{test::Iv8(1), {{20, 80}}}, {test::Iv8(2), {{20, 80}}}, {test::Iv8(3), {{20, 80}}}});
        };
        Parsed p;
        p.file = f.Parse();
        p.saio = dynamic_cast<SampleAuxiliaryInformationOffsetsBox*>(test::TrafChild(*p.file, "saio"));
        return p;
    };
    // The placeholders are as many and as wide as the final offsets, so both builds have the same
    // layout and the positions measured in the first hold in the second.
    std::vector<uint64_t> offsets(fields.fromFirstIv.size(), 0);
    Parsed first = build(offsets);
    const Box* senc = test::SencOf(*first.file);
    const Box* moof = first.saio ? first.saio->FirstAncestorOfType(fourCC('m', 'o', 'o', 'f')) : nullptr;
    // Without a 'senc' or a 'moof' there is nothing to measure, and the second build repeats the
    // zero offsets.
    if (senc && moof) {
        // The offset counts from the first byte of the 'moof'. The first IV lies 16 bytes into the
        // 'senc': 12 bytes of header with version and flags, then the 4-byte sample count.
        for (size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = uint64_t(int64_t(senc->ByteOffset() + 16 - moof->ByteOffset()) + fields.fromFirstIv[i]);
    }
    return build(offsets);
}

TEST(SampleAuxiliaryInformationOffsetsBox, OffsetOfTheFirstIvRecordsTheFields)
{
    Parsed p = Parse(SaioFields());
    ASSERT_NE(p.saio, nullptr);
    EXPECT_EQ(test::OwnFindings(p.saio), std::vector<std::string>());
    const Box* moof = p.saio->FirstAncestorOfType(fourCC('m', 'o', 'o', 'f'));
    const uint64_t offset = test::SencOf(*p.file)->ByteOffset() + 16 - moof->ByteOffset();
    // Size 28 is 12 bytes of header with version and flags, 8 of type and parameter, 4 of
    // entry_count and one 4-byte offset.
    EXPECT_EQ(test::PropertyTexts(*p.saio),
              (std::vector<std::string>{"offset=" + std::to_string(p.saio->ByteOffset()), "size=28", "type=saio",
                                        "version=0", "flags=00 00 01", "aux_info_type=cenc",
                                        "aux_info_type_parameter=0", "entry_count=1",
                                        "offset0=" + std::to_string(offset)}));
    EXPECT_EQ(p.saio->m_Offsets, std::vector<uint64_t>{offset});
}

TEST(SampleAuxiliaryInformationOffsetsBox, Rules)
{
    // Offsets from the first byte of the 'saio'; "@M" stands for the byte
    // offset of the 'moof' and "@I" for the first IV in the details.
    const struct {
        const char* name;
        std::function<void(SaioFields&)> change;
        // The whole list is compared, so a case also shows which findings stay away: with two
        // entries the second offset is 7 bytes off, yet the count alone is reported. The huge
        // count claims 4294967295 * 4 = 17179869180 bytes where one 4-byte offset is present.
        std::vector<std::string> expected;
        bool withSenc;
    } cases[] = {
        {"flags 3 name the type like flags 1", [](SaioFields& f) { f.flags = 3; }, {}, true},
        {"version 1 with a 64-bit offset", [](SaioFields& f) { f.version = 1; }, {}, true},
        {"version 2 is read as version 1", [](SaioFields& f) { f.version = 2; },
         {"BOX .5@0:[saio] box version is 2, expected 0 or 1"}, true},
        {"flags 0", [](SaioFields& f) { f.flags = 0; },
         {"saio.2@9:flags found: 00 00 00", "saio.4@8:expected 'cenc', but found 'XXXX'"}, true},
        {"another type", [](SaioFields& f) { f.auxInfoType = "cbcs"; },
         {"saio.4@8:expected 'cenc', but found 'cbcs'"}, true},
        {"one byte past the first IV", [](SaioFields& f) { f.fromFirstIv = {1}; },
         {"saio.5@0:offset=F+1, [moof] offset=M, [senc] first IV offset=I"}, true},
        {"a far offset", [](SaioFields& f) { f.version = 1, f.fromFirstIv = {1000000000000}; },
         {"saio.5@0:offset=F+1000000000000, [moof] offset=M, [senc] first IV offset=I"}, true},
        {"two entries: only the first is compared", [](SaioFields& f) { f.fromFirstIv = {0, 7}; },
         {"saio.3@20:found 2"}, true},
        {"no entries", [](SaioFields& f) { f.fromFirstIv = {}; }, {"saio.3@20:found 0"}, true},
        {"a huge count with one offset",
         [](SaioFields& f) { f.entryCount = 0xFFFFFFFFu; },
         {"saio.3@20:found 4294967295",
          "BOX .4@20:[saio] box, entry_count 4294967295 needs 17179869180 bytes, only 4 left in the box"},
         true},
        {"no 'senc' beside it", [](SaioFields&) {}, {"saio.6@0:"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaioFields fields;
        c.change(fields);
        Parsed p = Parse(fields, c.withSenc);
        ASSERT_NE(p.saio, nullptr);
        const Box* moof = p.saio->FirstAncestorOfType(fourCC('m', 'o', 'o', 'f'));
        std::vector<std::string> expected;
        for (std::string e : c.expected) {
            // The numbers can be filled in only now, because they depend on where the boxes lie in
            // the parsed file.
            if (c.withSenc) {
                const uint64_t firstIv = test::SencOf(*p.file)->ByteOffset() + 16;
                const uint64_t relative = firstIv - moof->ByteOffset();
                const size_t f = e.find("=F+");
                if (f != std::string::npos) {
                    // The digits between '+' and the comma are the distance from the first IV. If
                    // that IV lies 500 bytes into the 'moof', "=F+1," becomes "=501,".
                    const size_t comma = e.find(',', f);
                    const uint64_t plus = std::stoull(e.substr(f + 3, comma - f - 3));
                    e = e.substr(0, f + 1) + std::to_string(relative + plus) + e.substr(comma);
                }
                const size_t m = e.find("=M,");
                if (m != std::string::npos)
                    e = e.substr(0, m + 1) + std::to_string(moof->ByteOffset()) + e.substr(m + 2);
                // "=I" ends the text, so nothing behind it is kept. Unlike the offset, this
                // position counts from the start of the file.
                const size_t i = e.find("=I");
                if (i != std::string::npos)
                    e = e.substr(0, i + 1) + std::to_string(firstIv);
            }
            expected.push_back(e);
        }
        EXPECT_EQ(test::OwnFindings(p.saio), test::AtBox(p.saio, expected));
    }
}

TEST(SampleAuxiliaryInformationOffsetsBox, WithoutAFragment)
{
    test::ByteWriter w;
    // Directly in a 'moov' there is neither a 'moof' to count from nor a 'senc' to compare with.
    // The zero offset therefore raises no saio.5, just the parent finding and the saio.6 of a
    // fragment without 'senc'.
    w.Box("moov", [&] { WriteSaio(w, SaioFields(), {0}); });
    test::ParsedFile file(w);
    Box* saio = file.Path("moov.saio");
    ASSERT_NE(saio, nullptr);
    EXPECT_EQ(test::OwnFindings(saio), test::AtBox(saio, {"saio.1@0:found parent [moov]", "saio.6@0:"}));
}

}  // namespace
