/*
 * Checks that an 'imif' box is passed over with no findings or properties of its own, while the
 * enclosing 'sinf' does the judging. Each row writes an 'imif' between the 'frma' and the 'schm'
 * of a protected video entry, parses the movie and looks the box up again through the 'sinf'. The
 * boxes written after it matter too, since finding 'schi' shows that the parent went on at the
 * right byte. The second test declares sizes too small for the header and expects the complaint
 * from the parent.
 */
#include "sampledesc/IPMPInfoBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sampledesc/ProtectionFixture.h"
#include "support/BoxFindings.h"

namespace {

Box* SinfOf(const test::ParsedFile& file)
{
    Box* entry = test::ProtectedEntryOf(file);
    return entry ? entry->FirstChildOfType(fourCC('s', 'i', 'n', 'f')) : nullptr;
}

void WriteSinfWith(test::ByteWriter& w, const std::function<void(test::ByteWriter&)>& imif)
{
    test::WriteProtectedMovie(w, {{test::VideoTrack(1), [&](test::ByteWriter& e) {
                                       e.Box("sinf", [&] {
                                           e.Box("frma", [&] { e.FourCC("avc1"); });
                                           imif(e);
                                           test::WriteSchm(e);
                                           e.Box("schi", [&] { test::WriteTenc(e, test::TencFields()); });
                                       });
                                   }}});
}

TEST(IPMPInfoBox, PayloadIsSkippedWithoutAWord)
{
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> imif;
        // Counts the header too: 12 bytes of full box header, 5 zeros and "ipmp" with its NUL make
        // 22, while the 16-byte header of a 64-bit size and two words make 24.
        uint64_t size;
    } cases[] = {
        {"with a payload", [](test::ByteWriter& w) { w.FullBox("imif", 0, 0, [&] { w.Zeros(5).StrZ("ipmp"); }); }, 22},
        {"header only", [](test::ByteWriter& w) { w.FullBox("imif", 7, 0xFFFFFF); }, 12},
        {"empty", [](test::ByteWriter& w) { w.Box("imif"); }, 8},
        {"64-bit size", [](test::ByteWriter& w) { w.BeginBox("imif", true).U32(0).U32(0xABCDEF01).EndBox(); }, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        WriteSinfWith(w, c.imif);
        test::ParsedFile file(w);
        Box* sinf = SinfOf(file);
        ASSERT_NE(sinf, nullptr);
        Box* imif = sinf->FirstChildOfType(fourCC('i', 'm', 'i', 'f'));
        // dynamic_cast yields null for a null pointer as well as for another class, so a missing
        // box fails here too.
        ASSERT_NE(dynamic_cast<IPMPInfoBox*>(imif), nullptr);
        EXPECT_EQ(imif->Size(), c.size);
        EXPECT_EQ(test::OwnFindings(imif), std::vector<std::string>());
        EXPECT_EQ(test::PropertyTexts(*imif), std::vector<std::string>());
        // The enclosing box judges it, and finds the boxes that follow in place.
        EXPECT_EQ(
            test::MarkedFindings(*sinf),
            (std::vector<std::string>{"W sinf.7@" + std::to_string(sinf->ByteOffset()) + ": Found 1 [imif] boxes"}));
        EXPECT_NE(sinf->FirstChildOfType(fourCC('s', 'c', 'h', 'i')), nullptr);
    }
}

TEST(IPMPInfoBox, SizeInsideItsOwnHeaderIsReported)
{
    // A declared size that ends inside the header: the parent reports it as
    // it would for any box.
    const struct {
        const char* name;
        std::function<void(test::ByteWriter&)> imif;
    } cases[] = {
        {"size 4", [](test::ByteWriter& e) { e.U32(4).FourCC("imif"); }},
        // The parent goes on at the declared end, inside the 64-bit size,
        // where its low word and the next bytes read as a 12-byte box.
        {"64-bit size 12", [](test::ByteWriter& e) { e.U32(1).FourCC("imif").U64(12).FourCC("free").U32(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteWriter w;
        WriteSinfWith(w, c.imif);
        test::ParsedFile file(w);
        Box* sinf = SinfOf(file);
        ASSERT_NE(sinf, nullptr);
        Box* imif = sinf->FirstChildOfType(fourCC('i', 'm', 'i', 'f'));
        ASSERT_NE(imif, nullptr);
        // at(0) would throw on an empty list, so the test stops here instead. Findings after the
        // first are not compared.
        ASSERT_FALSE(test::OwnFindings(sinf).empty());
        // Both rows are 4 bytes short: a size of 4 against the 8-byte header, and 12 against the
        // 16 bytes of a header with a 64-bit size.
        EXPECT_EQ(test::OwnFindings(sinf).at(0),
                  "BOX .4" + test::AtOffset(imif) + "[imif] box, found 4 too few bytes");
    }
}

}  // namespace
